// Whole-file copy standing in for the Windows copy call: the target is a new file of mode
// 0600 (or an existing one truncated), written with copy_file_range and a read/write loop
// where the kernel cannot copy between the two files. A copy that must not overwrite creates
// its target atomically.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/PlatformFile.h"

namespace {

// Copies everything from `in` to `out`. Returns 0 or errno.
int CopyContents(int in, int out) {
    for (;;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0);
        if (n == 0) return 0;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return errno;
    }
    // Fallback: plain loop from the current offsets (copy_file_range copied nothing yet or
    // advanced both offsets consistently).
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

}  // namespace

namespace {

// Copies `in` to the new file `target`, which appears whole or not at all: the bytes go to a
// temporary file beside it, reach the disk, and only then take the name (link fails with
// EEXIST when the name exists, so a racing creator keeps the file of the first). Returns 0 or
// errno. A process killed mid-copy leaves only its temporary file ("<target>.XXXXXX").
constexpr char kTempSuffix[] = ".XXXXXX";

int CopyToNewFile(int in, const char* target) {
    std::string temp = std::string(target) + kTempSuffix;
    PlatformFile out(mkostemp(temp.data(), O_CLOEXEC));
    if (!out.IsValid()) return errno;
    int err = CopyContents(in, out.Get());
    if (err == 0 && fsync(out.Get()) != 0) err = errno;
    if (err == 0 && close(out.Release()) != 0) err = errno;
    if (err == 0 && link(temp.c_str(), target) != 0) err = errno;
    unlink(temp.c_str());
    if (err != 0) return err;
    // The new name itself reaches the disk with its directory.
    const char* slash = strrchr(target, '/');
    std::string dir =
        slash == nullptr ? "." : std::string(target, slash == target ? 1 : slash - target);
    PlatformFile parent(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.IsValid()) fsync(parent.Get());
    return 0;
}

}  // namespace

bool PlatformCopyFile(const char* source, const char* target, bool failIfExists) {
    auto fail = [](int err) {
        PlatformSetLastError(PlatformErrorFromErrno(err));
        errno = err;
        return false;
    };
    if (source == nullptr || target == nullptr) return fail(ENOENT);
    PlatformFile in(open(source, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!in.IsValid()) return fail(errno);
    struct stat st;
    if (fstat(in.Get(), &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (failIfExists) {
        const int err = CopyToNewFile(in.Get(), target);
        if (err != 0) return fail(err);
        PlatformSetLastError(PLATFORM_ERROR_NONE);
        return true;
    }

    // Remember whether the target is new, so that a failed copy does not leave half a file
    // under a name that did not exist before.
    const bool existed = access(target, F_OK) == 0;
    PlatformFile out(open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600));
    if (!out.IsValid()) return fail(errno);

    int err = CopyContents(in.Get(), out.Get());
    if (err == 0 && close(out.Release()) != 0) err = errno;
    if (err != 0) {
        out.Reset();
        if (!existed) unlink(target);
        return fail(err);
    }
    PlatformSetLastError(PLATFORM_ERROR_NONE);
    return true;
}

namespace {

// True for a name CopyToNewFile gives the temporary of a target that starts with `prefix` and
// ends with `suffix` (with something between them): the target, then "." and the six
// letters or digits mkostemp puts in place of the X's.
bool IsCopyTemporary(const std::string& name, const std::string& prefix,
                     const std::string& suffix) {
    const size_t random = sizeof kTempSuffix - 2;
    if (name.size() < prefix.size() + suffix.size() + random + 2) return false;
    const size_t target = name.size() - random - 1;  // where the "." stands
    if (name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(target - suffix.size(), suffix.size(), suffix) != 0 || name[target] != '.') {
        return false;
    }
    for (size_t i = target + 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int PlatformRemoveAbandonedCopies(const char* dir, const char* targetPrefix,
                                  const char* targetSuffix, int64_t idleSeconds) {
    if (dir == nullptr || targetPrefix == nullptr || targetSuffix == nullptr) {
        errno = EINVAL;
        return -1;
    }
    DIR* listing = opendir(dir);
    if (listing == nullptr) return -1;
    const std::string prefix = targetPrefix;
    const std::string suffix = targetSuffix;
    const time_t now = time(nullptr);
    int removed = 0;
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        struct stat st;
        if (!IsCopyTemporary(entry->d_name, prefix, suffix) ||
            fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || now - st.st_mtime <= idleSeconds) {
            errno = 0;
            continue;
        }
        if (unlinkat(dirfd(listing), entry->d_name, 0) == 0) ++removed;
        errno = 0;
    }
    const int readError = errno;
    closedir(listing);
    if (readError != 0) {
        errno = readError;
        return -1;
    }
    return removed;
}
