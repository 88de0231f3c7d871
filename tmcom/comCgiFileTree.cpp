// Walks over directory trees: removal, size and mirroring, and the size of one file.
#include "tmcom/comCgiFile.h"

#include <errno.h>
#include <limits.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"

namespace {

// Builds dir + "/" + name into `out`. Refuses (ENAMETOOLONG, or ENOMEM) a path the system
// could not take anyway, so nothing is ever cut to a different name.
bool JoinPath(const char* dir, const std::string& name, std::string* out) {
    const size_t length = strlen(dir) + 1 + name.size();
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    try {
        out->assign(dir);
        out->push_back(kPathSeparator);
        out->append(name);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

bool IsNotListable(int err) { return err == ENOENT || err == ENOTDIR; }

// True when `path` is a real directory (a symbolic link to one is not).
bool IsRealDirectory(const char* path) {
    PlatformKind kind = PlatformKind::Missing;
    return PlatformStat(path, &kind, nullptr) == 0 && kind == PlatformKind::Directory;
}

int32_t DeleteFileOrGone(const char* path) {
    if (PlatformDeleteFile(path) == 0 || errno == ENOENT) return 0;
    return NU_ERR_FILE;
}

bool InSkipList(const std::string& name, const char* const* skipNames) {
    if (skipNames == nullptr) return false;
    for (const char* const* skip = skipNames; *skip != nullptr; ++skip) {
        if (name == *skip) return true;
    }
    return false;
}

bool HasEntryNamed(const std::vector<PlatformDirEntry>& entries, const std::string& name) {
    for (const PlatformDirEntry& entry : entries) {
        if (entry.name == name) return true;
    }
    return false;
}

// Removes every entry of target `target` that has no namesake among `sourceEntries`.
int32_t RemoveExtraEntries(const char* target,
                           const std::vector<PlatformDirEntry>& sourceEntries) {
    std::vector<PlatformDirEntry> targetEntries;
    if (PlatformListDir(target, &targetEntries) != 0) {
        return IsNotListable(errno) ? 0 : NU_ERR_FILE;
    }
    std::string child;
    for (const PlatformDirEntry& entry : targetEntries) {
        if (HasEntryNamed(sourceEntries, entry.name)) continue;
        if (!JoinPath(target, entry.name, &child) || CgiRemoveTree(child.c_str()) != 0) {
            return NU_ERR_FILE;
        }
    }
    return 0;
}

}  // namespace

int32_t CgiRemoveTree(const char* path, const CgiRemoveFilter& filter) {
    if (path == nullptr) return 0;
    // A symbolic link is removed as itself, never followed into the tree it points to.
    if (!IsRealDirectory(path)) return DeleteFileOrGone(path);

    std::vector<PlatformDirEntry> entries;
    if (PlatformListDir(path, &entries) != 0) {
        return IsNotListable(errno) ? DeleteFileOrGone(path) : NU_ERR_FILE;
    }
    std::string child;
    for (const PlatformDirEntry& entry : entries) {
        if (filter && !filter(entry.name.c_str(), !entry.isDirectory, entry)) continue;
        if (!JoinPath(path, entry.name, &child)) return NU_ERR_FILE;
        const int32_t ret =
            entry.isDirectory ? CgiRemoveTree(child.c_str()) : DeleteFileOrGone(child.c_str());
        if (ret != 0) return NU_ERR_FILE;
    }
    if (PlatformRemoveDir(path) == 0 || errno == ENOENT) return 0;
    // What the filter kept is still there; that is the intended outcome, not a failure.
    if (filter && (errno == EACCES || errno == EEXIST || errno == ENOTEMPTY)) return 0;
    return NU_ERR_FILE;
}

int64_t CgiFileSize(const char* path) {
    if (path == nullptr) {
        errno = ENOENT;
        return -1;
    }
    int64_t size = 0;
    if (PlatformStat(path, nullptr, &size, true) == 0) return size;
    const size_t length = strlen(path);
    if (length > 1 && path[length - 1] == '/') {
        const int err = errno;
        try {
            const std::string trimmed(path, length - 1);
            if (PlatformStat(trimmed.c_str(), nullptr, &size, true) == 0) return size;
        } catch (const std::bad_alloc&) {
            errno = err;
        }
    }
    return -1;
}

double CgiTreeSize(const char* path, const char* const* skipNames) {
    if (path == nullptr) return 0;
    std::vector<PlatformDirEntry> entries;
    if (PlatformListDir(path, &entries) != 0) {
        if (errno == ENOENT) return 0;
        if (errno != ENOTDIR) return -1;
        const int64_t size = CgiFileSize(path);
        return size < 0 ? -1 : static_cast<double>(size);
    }
    double total = 0;
    std::string child;
    for (const PlatformDirEntry& entry : entries) {
        if (InSkipList(entry.name, skipNames)) continue;
        if (entry.isDirectory) {
            if (!JoinPath(path, entry.name, &child)) return -1;
            const double below = CgiTreeSize(child.c_str(), skipNames);
            if (below < 0) return -1;
            total += below;
        } else {
            // Each file counts with the low 32 bits of its size, as the suite has always
            // measured quotas.
            total += static_cast<double>(static_cast<uint32_t>(entry.size));
        }
    }
    return total;
}

int32_t CgiMirrorTree(const char* source, const char* target, const CgiMirrorFilter& filter,
                      bool keepExtra) {
    if (source == nullptr || target == nullptr) {
        errno = ENOENT;
        return NU_ERR_FILE;
    }
    std::vector<PlatformDirEntry> entries;
    if (PlatformListDir(source, &entries) != 0) {
        if (!IsNotListable(errno)) return NU_ERR_FILE;
        if (CgiRemoveTree(target) != 0) return NU_ERR_FILE;
        return CgiCopyFile(source, target, false) == 0 ? 0 : NU_ERR_FILE;
    }
    if (!keepExtra && RemoveExtraEntries(target, entries) != 0) return NU_ERR_FILE;
    // The target becomes a directory even when the source holds nothing to copy; a file (or
    // link) in its way goes, as it does for the subdirectories below.
    if (!IsRealDirectory(target)) {
        PlatformDeleteFile(target);
        if (PlatformMakeDir(target) != 0 && errno != EEXIST) return NU_ERR_FILE;
    }

    std::string from;
    std::string to;
    for (const PlatformDirEntry& entry : entries) {
        if (filter && !filter(source, target, entry)) continue;
        if (!JoinPath(source, entry.name, &from) || !JoinPath(target, entry.name, &to)) {
            return NU_ERR_FILE;
        }
        if (entry.isDirectory) {
            PlatformDeleteFile(to.c_str());  // a file in the way of the directory; errors ignored
            if (CgiMirrorTree(from.c_str(), to.c_str(), filter, keepExtra) != 0) {
                return NU_ERR_FILE;
            }
        } else if (CgiRemoveTree(to.c_str()) != 0 ||
                   CgiCopyFile(from.c_str(), to.c_str(), false) != 0) {
            return NU_ERR_FILE;
        }
    }
    return 0;
}
