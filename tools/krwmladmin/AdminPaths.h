#pragma once
// Where krwmladmin finds the installation's parts, and small file-system questions about them.
#include <string>
#include <sys/types.h>
#include <vector>

// The directory the running krwmladmin lies in.
std::string OwnDirectory(const char* argv0);
// The installation data: below the installed share directory, else beside the sources.
std::string DistDirectory(const std::string& ownDir);
// The program's directory where the installation puts it (../lib/krwml/cgi-bin beside
// krwmladmin's directory), else krwmladmin's own directory.
std::string DefaultProgramDirectory(const std::string& ownDir);
// The installed document-root files (../share/krwml/htdocs beside krwmladmin's directory).
std::string InstalledHtdocs(const std::string& ownDir);

bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);

// What a program directory holds once installed: the program, its configuration, templates
// and catalogues.
extern const char* const kProgramParts[4];
// The parts of kProgramParts missing from `dir`.
std::vector<std::string> MissingProgramParts(const std::string& dir);

// The account name of `uid`, or "uid N" when it has none.
std::string AccountName(uid_t uid);
// `dir` itself when it exists, else its nearest existing parent.
std::string NearestExisting(const std::string& dir);

// `text` quoted for a POSIX shell where it needs quoting.
std::string ShellQuoted(const std::string& text);
// Items joined with ", ".
std::string Joined(const std::vector<std::string>& items);
