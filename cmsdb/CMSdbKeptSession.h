#pragma once
// The database session a persistent (FastCGI) process keeps open from one request to the
// next: the handle of the common SQLite database file, or the connection to the database
// server, with what the backend knows of it (the server's: the stores seen to exist and the
// session settings). Every request still makes its own connection object (routing list,
// stores, transaction state, errors) and attaches its own user's store; the handle of a user's
// private store is never kept.
//
// A backend hands its handle in when its connection closes with no transaction and no
// statement left, and takes it back when a later request opens the same configured database
// (the key: backend, database file and its identity, or server, port, database and login);
// it checks the handle again before using it. One slot per process: a handle kept under
// another key is closed. Off at start, so a CGI process closes everything as before. One
// thread: nothing locks.
#include <string>

// Whether handles are kept (the persistent loop turns it on).
void CMSdbKeepSessions(bool on);
bool CMSdbKeepingSessions();

// Closes a handle of the kind it was kept with.
using CMSdbCloseHandle = void (*)(void* handle);

// Keeps `handle` under `key`, closing any handle kept before; closes `handle` at once when
// keeping is off.
void CMSdbKeepSession(const std::string& key, void* handle, CMSdbCloseHandle close);

// Tells whether a kept handle can serve a request as it is (no transaction, no statement).
using CMSdbIsIdle = bool (*)(void* handle);

// The handle kept under exactly `key` when `isIdle` says it can serve, handed over to the
// caller (who then owns it); null when there is none or `key` is empty. A handle kept under
// another key (the configured database changed) or not idle is closed.
void* CMSdbTakeSession(const std::string& key, CMSdbIsIdle isIdle);

// Closes the kept handle, if any (the end of the persistent loop).
void CMSdbCloseKeptSession();
