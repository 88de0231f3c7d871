// check: the program directory and the share directory, as the web server's account uses them.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "tools/krwmladmin/AdminCheck.h"
#include "tools/krwmladmin/AdminInstallation.h"
#include "tools/krwmladmin/AdminPaths.h"

namespace {

// A path the web server's account must be able to use in the way `access` says.
void Require(const Account& web, const std::string& path, int access, const std::string& role,
             const std::string& remedy, Findings& findings) {
    std::string blocker;
    if (!MayAccess(web, path, access, &blocker)) {
        findings.Add(role + " " + path, "the web server's account cannot use it: " + blocker,
                     remedy);
    }
}

// Every entry below `root` must be usable by the web server's account.
void RequireTree(const Account& web, const std::string& root, int fileAccess, int dirAccess,
                 const std::string& remedy, Findings& findings) {
    std::string first;
    const size_t count = CountInaccessible(web, root, fileAccess, dirAccess, &first);
    if (count > 0) {
        findings.Add(std::to_string(count) + " entr" + (count == 1 ? "y" : "ies") + " below " + root,
                     "the web server's account cannot use them, the first: " + first, remedy);
    }
}

void CheckProgramDirectory(const AdminContext& context, const Account* web, Findings& findings) {
    const std::string& dir = context.programDir;
    for (const std::string& part : MissingProgramParts(dir)) {
        findings.Add(part + " in the program directory " + dir, "No such file or directory",
                     "Install the program again (cmake --install), or lay out a test directory "
                     "with krwmladmin init --new DIR");
    }
    const std::string app = ConfigurationFile();
    struct stat st;
    const char* password = GetDbPassword();
    if (password != nullptr && *password != '\0' && stat(app.c_str(), &st) == 0 &&
        (st.st_mode & S_IROTH) != 0) {
        findings.Add("configuration " + app, "it holds dbpwd and every account may read it",
                     "Let only root and the web server's group read it: chgrp www-data " +
                         ShellQuoted(app) + " && chmod 0640 " + ShellQuoted(app));
    }
    if (web == nullptr) return;
    const std::string readable =
        "Let the web server's account read it (for example chmod -R a+rX on the program "
        "directory)";
    const std::string program = dir + "/krwmlflash.exe";
    if (Exists(program)) {
        Require(*web, program, R_OK | X_OK, "program", "Let the web server's account run it: "
                "chmod 0755 " + ShellQuoted(program), findings);
    }
    if (Exists(app)) Require(*web, app, R_OK, "configuration", readable, findings);
    const std::string sharePath = dir + "/krwmlsharepath";
    if (Exists(sharePath)) Require(*web, sharePath, R_OK, "share-path file", readable, findings);
    for (const char* part : {"krwmlpage", "krwmllocal"}) {
        const std::string path = dir + "/" + part;
        if (IsDirectory(path)) RequireTree(*web, path, R_OK, R_OK | X_OK, readable, findings);
    }
}

// The programs make the share directory's session/, tmp/ and user/ parts when they need them
// (sweep removes an empty session/); the database directory is looked at with the databases.
void CheckShareDirectory(const Account& web, Findings& findings) {
    const std::string share = GetShareDir();
    const std::string chown = "Give them to the web server's account: chown -R " + web.name + ": ";
    Require(web, share, R_OK | W_OK | X_OK, "share directory", chown + ShellQuoted(share), findings);
    RequireTree(web, share, R_OK | W_OK, R_OK | W_OK | X_OK, chown + ShellQuoted(share), findings);
    const std::string dbDir = GetDbDir();
    if (dbDir.rfind(share, 0) != 0 && IsDirectory(dbDir)) {
        Require(web, dbDir, R_OK | W_OK | X_OK, "database directory", chown + ShellQuoted(dbDir),
                findings);
        RequireTree(web, dbDir, R_OK | W_OK, R_OK | W_OK | X_OK, chown + ShellQuoted(dbDir),
                    findings);
    }
}

}  // namespace

void CheckFiles(const AdminContext& context, const Account* web, Findings& findings) {
    CheckProgramDirectory(context, web, findings);
    if (web != nullptr) CheckShareDirectory(*web, findings);
}
