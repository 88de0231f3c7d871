#pragma once
// What an account may do with a file, by the owners and mode bits along its path, as the
// kernel decides it for a process of that account (access control lists are not read). check
// uses it to see an installation as the web server's account sees it.
#include <sys/types.h>

#include <string>
#include <vector>

struct Account {
    uid_t uid = 0;
    std::vector<gid_t> groups;  // its primary group first
    std::string name;
};

// The account `uid` with its groups from the user database (only `primary` when it has no
// entry there).
Account AccountOf(uid_t uid, gid_t primary);

// Whether `account` may do `access` (R_OK, W_OK and X_OK bits) on `path`, searching every
// directory above it. When not, `blocker` receives the first path in the way and what it
// lacks ("/srv/x: no search permission", or the system's text when it cannot be examined).
bool MayAccess(const Account& account, const std::string& path, int access, std::string* blocker);

// Counts the entries below the directory `root` (itself not included, symbolic links not
// followed) that `account` may not use: files need `fileAccess`, directories `dirAccess`.
// `first` receives the first one found.
size_t CountInaccessible(const Account& account, const std::string& root, int fileAccess,
                         int dirAccess, std::string* first);
