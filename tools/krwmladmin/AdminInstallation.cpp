#include "tools/krwmladmin/AdminInstallation.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "cmsdb/CMSdbFactory.h"
#include "tmcom/comCgiFile.h"
#include "tools/krwmladmin/AdminPaths.h"
#include "tools/krwmladmin/AdminReport.h"

namespace {

// Why `path` cannot be opened for reading, in the system's words.
std::string OpenError(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return "it can be opened now; another failure came first";
    }
    return strerror(errno);
}

std::string Setting(const char* value) { return value != nullptr ? value : ""; }

// The remedy for a directory that cannot be created, from the reason.
std::string MakeDirectoryRemedy(const std::string& dir, int error) {
    const std::string parent = NearestExisting(dir);
    struct stat st;
    const std::string owner = stat(parent.c_str(), &st) == 0 ? AccountName(st.st_uid) : "?";
    switch (error) {
        case EACCES:
        case EPERM:
            return "Create it as an account that may write in " + parent + " (owned by " + owner +
                   "), for example install -d -o www-data -g www-data -m 0750 " + ShellQuoted(dir) +
                   ", then run the command again";
        case ENOTDIR:
        case EEXIST:
            return parent + " is not a directory: move it out of the way or name another "
                            "directory (krwmlsharepath, dbdirdata)";
        case ENOSPC:
        case EDQUOT:
            return "Free space on the file system of " + parent + ", then run the command again";
        case EROFS:
            return parent + " lies on a read-only file system: name a writable directory "
                            "(krwmlsharepath, dbdirdata)";
        default:
            return "Remove the cause, then run the command again";
    }
}

}  // namespace

std::string ConfigurationFile() { return Setting(GetDataDir()) + "app"; }

std::string ServerSettings() {
    return "dbhost=" + Setting(GetDbHost()) + " dbport=" + Setting(GetDbPort()) +
           " dbname=" + Setting(GetDbName()) + " dbuser=" + Setting(GetDbUser()) + " in " +
           ConfigurationFile();
}

int LoadConfiguration(const AdminContext& context) {
    const int32_t ret = ReadAppConfig(context.programDir.c_str());
    if (ret == CMS_OK) return 0;
    if (ret == NU_ERR_FILEIO_OPEN) {
        const std::string file = ConfigurationFile();
        return Report("reading the configuration " + file, OpenError(file),
                      "Run krwmladmin as root or as an account that may read it", ret);
    }
    if (ret == CMS_ERR_SHAREPATH) {
        const std::string file = context.programDir + "/krwmlsharepath";
        return Report("reading " + file, OpenError(file),
                      "Make it readable by this account (it names the share directory)", ret);
    }
    return Report("reading the configuration of " + context.programDir, ResultSentence(ret),
                  "Check the files of krwmldata/ and run the command again", ret);
}

int RefuseUnknownDbType() {
    const std::string refusal = DbTypeRefusal();
    if (refusal.empty()) return 0;
    return Report("setting dbtype=" + Setting(GetDbType()) + " in " + ConfigurationFile(),
                  refusal, "Correct the setting (sqlite, the default, or pgsql)");
}

int RequireInstallation(const AdminContext& context) {
    const std::string& dir = context.programDir;
    if (!IsDirectory(dir)) {
        return Report("program directory " + dir,
                      Exists(dir) ? strerror(ENOTDIR) : strerror(ENOENT),
                      "Name the directory that holds krwmlflash.exe with --dir DIR");
    }
    if (!Exists(dir + "/krwmldata/app")) {
        return Report(dir + " is not a program directory",
                      "it holds no configuration krwmldata/app",
                      "Name the directory that holds krwmlflash.exe with --dir DIR, or lay out "
                      "a new one with krwmladmin init --new DIR");
    }
    if (LoadConfiguration(context) != 0 || RefuseUnknownDbType() != 0) return 1;
    const std::string dbDir = GetDbDir();
    if (!IsDirectory(dbDir)) {
        const int error = Exists(dbDir) ? ENOTDIR : ENOENT;
        const bool hasProgram = Exists(dir + "/krwmlflash.exe");
        return Report("database directory " + dbDir + " of " + dir, strerror(error),
                      "Lay the installation out with krwmladmin init " +
                          std::string(hasProgram ? "" : "--new ") + ShellQuoted(dir) +
                          " (as the share directory's owner)");
    }
    return 0;
}

int RefuseForeignOwner(const AdminContext& context) {
    const uid_t self = geteuid();
    for (const std::string& dir : {std::string(GetShareDir()), std::string(GetDbDir())}) {
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || st.st_uid == self) continue;
        const std::string owner = AccountName(st.st_uid);
        return Report(dir + " belongs to " + owner + ", not to " + AccountName(self),
                      "files this command created there would belong to " + AccountName(self) +
                          " and be unreadable to the web server's programs, which run as " +
                          owner,
                      "Run it as " + owner + ": runuser -u " + owner + " -- " +
                          context.commandLine);
    }
    return 0;
}

int MakeDirectory(const std::string& dir, const std::string& role) {
    if (IsDirectory(dir)) return 0;
    errno = 0;
    // CgiMakeDirs creates the directory part of a file path, so name a file inside.
    if (CgiMakeDirs((dir + "/x").c_str()) == CMS_OK || IsDirectory(dir)) return 0;
    const int error = errno != 0 ? errno : EIO;
    return Report("creating the " + role + " " + dir, strerror(error),
                  MakeDirectoryRemedy(dir, error));
}

std::unique_ptr<CMSdbConnect> OpenDatabase() {
    int32_t ret = CMS_OK;
    std::unique_ptr<CMSdbConnect> conn = CreateConfiguredConnection(&ret);
    if (!conn) {
        if (RefuseUnknownDbType() == 0) Report("opening the database", ResultSentence(ret), "", ret);
        return nullptr;
    }
    ret = conn->Open(GetDbDir(), GetFileDir(), GetCommonTableMap(), GetDbTimeout());
    if (ret == CMS_OK) return conn;
    if (IsServerConfigured()) {
        Report("connecting to the database server (" + ServerSettings() + ")", conn->ErrorMessage(),
               "Check that the server runs and lets this account in, and the settings dbhost, "
               "dbport, dbname, dbuser and dbpwd",
               ret);
    } else {
        const std::string file = std::string(GetDbDir()) + GetCommonDbName();
        Report("opening the database " + file,
               ResultSentence(ret) + " (" + conn->ErrorMessage() + ")",
               "Check that it exists and that this account may read and write it and its "
               "directory; krwmladmin init creates a missing database",
               ret);
    }
    return nullptr;
}
