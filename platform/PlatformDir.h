#pragma once
// Directory listing for the tree walks of the file utilities (removal, size, mirroring).
// Stands in for the Windows find-first/find-next walk: no pattern, "." and ".." left out,
// entries in the order the file system gives them.
#include <cstdint>
#include <string>
#include <vector>

// One entry of a directory listing. Symbolic links are reported as what they are (a file
// entry for the link itself), never as the directory they may point to, so a walk never
// leaves the tree it was given.
struct PlatformDirEntry {
    std::string name;     // the entry's own name, without the directory
    bool isDirectory;     // true for a real directory
    int64_t size;         // size in bytes of a file; 0 for a directory
};

// Lists the entries of directory `path` (without "." and ".."). Returns 0 and fills
// `entries` (replacing its content), or -1 with errno set: ENOENT when the path is missing,
// ENOTDIR when it is not a directory, ENOMEM when memory runs out, otherwise the error of
// opening or reading the directory. Does not block beyond the file-system calls.
int PlatformListDir(const char* path, std::vector<PlatformDirEntry>* entries);
