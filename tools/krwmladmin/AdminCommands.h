#pragma once
// krwmladmin's commands, one function each; each returns the exit status (0 done, 1 failed
// after reporting why on standard error, 2 bad usage after printing the usage).
#include "tools/krwmladmin/AdminContext.h"

// Lays out the program directory (with context.newTree: a new one, copying the installation
// data; otherwise one that holds the program already), the share directory and the databases.
int Init(const AdminContext& context);
// Adds a user and prints its id.
int UserAdd(const char* login, const char* address, const char* name);
// Creates a session for a user and prints the value of the session cookie.
int Session(const char* userId, const char* password);
// Removes session directories older than `daysText` days (null: the installation's
// tempdelday) and abandoned private-database copies.
int Sweep(const char* daysText);
// Copies the SQLite files' data to the configured server.
int Migrate(const AdminContext& context);
// Widens the 32-bit integer columns of the server's stores to 64 bits.
int Widen();
// Examines the installation and prints one line per finding.
int Check(const AdminContext& context);

// Prints `problem` (when not null) and the usage on standard error; returns 2.
int Usage(const char* problem);
