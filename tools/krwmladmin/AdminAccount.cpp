#include "tools/krwmladmin/AdminAccount.h"

#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tools/krwmladmin/AdminPaths.h"

namespace {

// The permission bits of `st` that apply to `account`, as R_OK/W_OK/X_OK.
int Granted(const Account& account, const struct stat& st) {
    int bits;
    if (st.st_uid == account.uid) {
        bits = st.st_mode >> 6;
    } else if (std::find(account.groups.begin(), account.groups.end(), st.st_gid) !=
               account.groups.end()) {
        bits = st.st_mode >> 3;
    } else {
        bits = st.st_mode;
    }
    bits &= 7;
    if (account.uid == 0) {
        // root reads and writes anything, and executes what anybody may execute.
        bits |= R_OK | W_OK;
        if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) != 0) bits |= X_OK;
    }
    return bits;
}

std::string Lacking(int missing) {
    std::string what;
    if (missing & R_OK) what += "read";
    if (missing & W_OK) what += std::string(what.empty() ? "" : " and ") + "write";
    if (missing & X_OK) what += std::string(what.empty() ? "" : " and ") + "execute/search";
    return "no " + what + " permission";
}

// Whether `account` may do `access` on `path` itself.
bool MayUse(const Account& account, const std::string& path, int access, std::string* blocker) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *blocker = path + ": " + strerror(errno);
        return false;
    }
    const int missing = access & ~Granted(account, st);
    if (missing == 0) return true;
    *blocker = path + ": " + Lacking(missing) + " for " + account.name + " (owner " +
               AccountName(st.st_uid) + ", mode " + std::to_string((st.st_mode >> 6) & 7) +
               std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) + ")";
    return false;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    return std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".") + "/" + path;
}

}  // namespace

Account AccountOf(uid_t uid, gid_t primary) {
    Account account;
    account.uid = uid;
    account.name = AccountName(uid);
    account.groups = {primary};
    const passwd* entry = getpwuid(uid);
    if (entry == nullptr) return account;
    account.groups = {entry->pw_gid};
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    account.groups.insert(account.groups.end(), groups.begin(), groups.end());
    return account;
}

bool MayAccess(const Account& account, const std::string& path, int access, std::string* blocker) {
    const std::string full = Absolute(path);
    // Every directory above the path must let the account search it.
    for (size_t slash = full.find('/', 1); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
        if (slash + 1 == full.size()) break;
        if (!MayUse(account, full.substr(0, slash), X_OK, blocker)) return false;
    }
    return MayUse(account, full, access, blocker);
}

size_t CountInaccessible(const Account& account, const std::string& root, int fileAccess,
                         int dirAccess, std::string* first) {
    size_t count = 0;
    DIR* dir = opendir(root.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = root + (root.back() == '/' ? "" : "/") + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        const bool isDir = S_ISDIR(st.st_mode);
        std::string blocker;
        if (!MayUse(account, path, isDir ? dirAccess : fileAccess, &blocker)) {
            if (count++ == 0) *first = blocker;
        }
        if (isDir) {
            std::string deeper;
            const size_t below = CountInaccessible(account, path, fileAccess, dirAccess, &deeper);
            if (below > 0 && count == 0) *first = deeper;
            count += below;
        }
    }
    closedir(dir);
    return count;
}
