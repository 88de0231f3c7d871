#pragma once
// The steps every command takes on an installation before its own work, each reporting its
// failure for the operator (AdminReport.h) and returning 1 then, 0 when all is well.
#include <memory>
#include <string>

#include "cmsdb/CMSdbConnect.h"
#include "tools/krwmladmin/AdminContext.h"

// Reads the program directory's layout and configuration ("krwmldata/app", the share-path
// file) into the environment.
int LoadConfiguration(const AdminContext& context);

// Refuses a dbtype no backend serves (before anything opens or creates a database).
int RefuseUnknownDbType();

// For the commands that work on a laid-out installation: the program directory holds its
// configuration, which is read, and the database directory exists.
int RequireInstallation(const AdminContext& context);

// Refuses to go on when the share directory (or a database directory of its own) exists and
// belongs to another account than the one running krwmladmin: what this run created there
// would be unreadable to the web server's programs. Names the owner and the runuser command.
int RefuseForeignOwner(const AdminContext& context);

// Creates the directory `dir` (`role` names it for the reader) with its missing parents.
int MakeDirectory(const std::string& dir, const std::string& role);

// The configured connection, opened on the common store; null after reporting the failure.
std::unique_ptr<CMSdbConnect> OpenDatabase();

// The configuration file's path, for messages ("<program dir>/krwmldata/app").
std::string ConfigurationFile();
// How the configuration names the server, for messages (never the password).
std::string ServerSettings();
