#pragma once
// Logging in to the PostgreSQL server, for the backend's connection and for the tools alike,
// with the parameters of cmsdb/pgsql/CMSdbPgConnParams.h.
//
// String literals. The suite writes values into its statements with single quotes doubled.
// That is safe only while the session reads a backslash in a literal as an ordinary character
// (standard_conforming_strings on, the server's default). A database or role may still turn it
// off; the login then turns it on for the session with a plain SET (which a pooler in session
// mode passes on, where a startup option would be refused), and a session that still reads
// backslashes as escapes is refused.
#include <string>

#include "cmsdb/pgsql/CMSdbPgsql.h"

// Connects to the server of `login`. The open connection, or null with the reason (libpq's,
// with the setting to correct for a certificate that did not verify, or the refusal above) in
// *error. The password goes to libpq only. May throw std::bad_alloc.
PGconn* PgLogIn(const CMSdbPgsql::Login& login, std::string* error);

// Whether the session of `conn` reads backslashes in string literals as ordinary characters,
// as the server last reported it.
bool PgStringsAreStandard(const PGconn* conn);
