#include "tools/krwmladmin/AdminPaths.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KRWML_DIST_DIR
#define KRWML_DIST_DIR "dist"
#endif

const char* const kProgramParts[4] = {"krwmlflash.exe", "krwmldata/app", "krwmlpage",
                                      "krwmllocal"};

std::string OwnDirectory(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, static_cast<size_t>(n)) : argv0;
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string DistDirectory(const std::string& ownDir) {
    const std::string installed = ownDir + "/../share/krwml/dist";
    if (Exists(installed + "/db/krwmlcom.sql")) return installed;
    return KRWML_DIST_DIR;
}

std::string DefaultProgramDirectory(const std::string& ownDir) {
    const std::string installed = ownDir + "/../lib/krwml/cgi-bin";
    return IsDirectory(installed + "/krwmldata") ? installed : ownDir;
}

std::string InstalledHtdocs(const std::string& ownDir) { return ownDir + "/../share/krwml/htdocs"; }

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> MissingProgramParts(const std::string& dir) {
    std::vector<std::string> missing;
    for (const char* part : kProgramParts) {
        if (!Exists(dir + "/" + part)) missing.push_back(part);
    }
    return missing;
}

std::string AccountName(uid_t uid) {
    const passwd* account = getpwuid(uid);
    return account != nullptr ? account->pw_name : "uid " + std::to_string(uid);
}

std::string NearestExisting(const std::string& dir) {
    std::string path = dir;
    while (!path.empty() && !Exists(path)) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return ".";
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return path.empty() ? "/" : path;
}

std::string ShellQuoted(const std::string& text) {
    if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789@%+=:,./_-") == std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Joined(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}
