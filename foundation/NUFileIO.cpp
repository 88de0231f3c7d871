#include "foundation/NUFileIO.h"

#include <errno.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "foundation/NUFileCache.h"
#include "foundation/NUFileIOLock.h"
#include "foundation/NULog.h"

namespace {

// Lines are read in chunks of at most this many bytes (plus the terminator).
constexpr int kChunkSize = 2048;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Removes trailing blanks (space, tab, CR, LF) of text[0..length) in place; returns the new
// length.
size_t TrimRight(char* text, size_t length) {
    while (length > 0 && IsBlank(text[length - 1])) --length;
    text[length] = '\0';
    return length;
}

// Cuts a trailing comment: a ";" directly after a tab ends the value (with that tab).
size_t CutTabComment(char* text, size_t length) {
    for (size_t i = 1; i < length; ++i) {
        if (text[i] == ';' && text[i - 1] == '\t') {
            text[i] = '\0';
            return i;
        }
    }
    return length;
}

// Builds `path` + `suffix` into `out` (CMS_PATH_SIZE bytes); false when it does not fit.
bool WithSuffix(const char* path, const char* suffix, char* out) {
    const int n = snprintf(out, CMS_PATH_SIZE, "%s%s", path, suffix);
    return n >= 0 && n < CMS_PATH_SIZE;
}

// Appends continuation text to the object's last entry; text before the first entry has no
// entry to continue and is dropped.
int32_t AppendContinuation(CMSioBase* object, const char* text) {
    const int32_t ret = object->AppendToLast(text);
    return ret == IO_ERR_NO_ENTRY ? 0 : ret;
}

// What the first chunk of the current line turned out to be; later chunks of the same line
// follow it.
enum class LineKind { Entry, Continuation, Ignored };

// Handles the first chunk of a line. Returns 0 or the object's failure.
int32_t ReadLineStart(CMSioBase* object, char* line, size_t length, LineKind* kind) {
    if (line[0] == '\t') {
        // Continuation: the tab stands for the line break inside the value. Only the text
        // after it is trimmed, so an empty or all-blank continuation still adds its line break.
        line[0] = '\n';
        TrimRight(line + 1, length - 1);
        *kind = LineKind::Continuation;
        return AppendContinuation(object, line);
    }
    *kind = LineKind::Ignored;
    char* equals = strchr(line, '=');
    char* semicolon = strchr(line, ';');
    if (semicolon != nullptr && (equals == nullptr || semicolon < equals)) {
        const bool comment = semicolon == line || semicolon[-1] == ' ' || semicolon[-1] == '\t';
        if (comment) return 0;
    }
    if (equals == nullptr) return 0;

    *equals = '\0';
    TrimRight(line, static_cast<size_t>(equals - line));
    char* value = equals + 1;
    size_t valueLength = length - static_cast<size_t>(value - line);
    valueLength = CutTabComment(value, valueLength);
    TrimRight(value, valueLength);
    *kind = LineKind::Entry;
    return object->StoreEntry(line, value, "");
}

// Handles a later chunk of a line longer than one chunk.
int32_t ReadLineRest(CMSioBase* object, char* chunk, size_t length, LineKind kind) {
    // The tail of a comment or ignored line stays ignored: appending it to the previous
    // entry would change a value the file never gave it.
    if (kind == LineKind::Ignored) return 0;
    length = CutTabComment(chunk, length);
    TrimRight(chunk, length);
    return AppendContinuation(object, chunk);
}

// Reads every line of `file` into `object`. Returns 0 or the object's first failure.
int32_t ReadEntries(FILE* file, CMSioBase* object) {
    char chunk[kChunkSize];
    bool lineOpen = false;  // the previous chunk did not end its line
    LineKind kind = LineKind::Ignored;
    while (fgets(chunk, sizeof chunk, file) != nullptr) {
        const size_t length = strlen(chunk);
        const bool endsLine = length > 0 && chunk[length - 1] == '\n';
        const int32_t ret = lineOpen ? ReadLineRest(object, chunk, length, kind)
                                     : ReadLineStart(object, chunk, length, &kind);
        if (ret != 0) return ret;
        lineOpen = !endsLine;
    }
    return ferror(file) ? NU_ERR_FILEIO_OPEN : 0;
}

// The entries and continuation texts of one settings file in file order, as the reader
// handed them to an object: kept by the read-only file cache and handed to the next object
// again, with the results it gives (a refused entry stops the replay, as it stops a read).
class RecordedEntries : public CMSioBase {
  public:
    int32_t GetPath(char*) override { return NU_ERR_FILEIO_NULL; }
    int32_t StoreEntry(const char* name, const char* value, const char*) override {
        steps_.push_back({false, name, value != nullptr ? value : ""});
        return 0;
    }
    int32_t GetEntry(int32_t, const char**, const char**, const char*) override {
        return IO_ERR_NOT_FOUND;
    }
    int32_t AppendToLast(const char* text) override {
        steps_.push_back({true, std::string(), text});
        return 0;
    }

    int32_t ReplayInto(CMSioBase* object) const {
        for (const Step& step : steps_) {
            const int32_t ret = step.continuation
                                    ? AppendContinuation(object, step.text.c_str())
                                    : object->StoreEntry(step.name.c_str(), step.text.c_str(), "");
            if (ret != 0) return ret;
        }
        return 0;
    }

  private:
    struct Step {
        bool continuation;
        std::string name;
        std::string text;  // the value, or the continuation text
    };
    std::vector<Step> steps_;
};

NUFileCache<RecordedEntries>& SettingsCache() {
    static NUFileCache<RecordedEntries> cache;
    return cache;
}

// Writes one value: pieces split at line feeds, later pieces on lines starting with a tab,
// a CR before a line feed left out, every line ended with CR LF. False on a write error.
bool WriteValue(FILE* file, const char* value) {
    const char* piece = value;
    for (;;) {
        const char* end = strchr(piece, '\n');
        size_t length = end != nullptr ? static_cast<size_t>(end - piece) : strlen(piece);
        const size_t written =
            end != nullptr && length > 0 && piece[length - 1] == '\r' ? length - 1 : length;
        if (fwrite(piece, 1, written, file) != written || fputs("\r\n", file) == EOF) {
            return false;
        }
        if (end == nullptr) return true;
        if (fputc('\t', file) == EOF) return false;
        piece = end + 1;
    }
}

// Writes every entry the object yields. False on a write error.
bool WriteEntries(FILE* file, CMSioBase* object) {
    for (int32_t index = 0;; ++index) {
        const char* name = nullptr;
        const char* value = nullptr;
        if (object->GetEntry(index, &name, &value, "") != 0) return true;
        if (name == nullptr || *name == '\0') continue;
        if (fputs(name, file) == EOF || fputc('=', file) == EOF) return false;
        if (value == nullptr) {
            if (fputs("\r\n", file) == EOF) return false;
        } else if (!WriteValue(file, value)) {
            return false;
        }
    }
}

// Closes a stdio stream on every return.
struct StreamCloser {
    FILE* file;
    ~StreamCloser() {
        if (file != nullptr) fclose(file);
    }
};

}  // namespace

NUFileIO::NUFileIO() = default;

NUFileIO::~NUFileIO() = default;  // lock_ closes the held lock file

void NUFileIO::UnlockFile() { lock_.Reset(); }

int32_t NUFileIO::LockFileWrite_(const char* path) {
    UnlockFile();
    char lockPath[CMS_PATH_SIZE];
    if (path == nullptr || !WithSuffix(path, ".lk", lockPath)) return NU_ERR_FILEIO_WRITE_LOCK;
    lock_.Reset(NUOpenLockFile(lockPath, attempts_, pause_, NULockKind::Exclusive,
                               PLATFORM_ACCESS_READ | PLATFORM_ACCESS_WRITE, 0));
    if (lock_.IsValid()) return 0;
    const int err = errno;
    if (err == EACCES || err == EAGAIN) {
        WriteLog("NUFileIO::LockFileWrite_[%s]errno=[%d]\n", lockPath, err);
        return NU_ERR_FILEIO_LOCKED;
    }
    return NU_ERR_FILEIO_WRITE_LOCK;
}

int32_t NUFileIO::LockFileRead_(const char* path) {
    UnlockFile();
    char lockPath[CMS_PATH_SIZE];
    if (path == nullptr || !WithSuffix(path, ".lk", lockPath)) return NU_ERR_FILEIO_READ_LOCK;
    lock_.Reset(NUOpenLockFile(lockPath, attempts_, pause_, NULockKind::SharedExisting,
                               PLATFORM_ACCESS_READ, 1));
    if (lock_.IsValid()) return 0;
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return NU_ERR_FILEIO_MISSING;
    if (err == EACCES || err == EAGAIN) return NU_ERR_FILEIO_LOCKED;
    return NU_ERR_FILEIO_READ_LOCK;
}

int32_t NUFileIO::LockFileWrite(CMSioBase* object) {
    if (object == nullptr) return NU_ERR_FILEIO_NULL;
    char path[CMS_PATH_SIZE] = "";
    const int32_t ret = object->GetPath(path);
    return ret != 0 ? ret : LockFileWrite_(path);
}

int32_t NUFileIO::LockFileRead(CMSioBase* object) {
    if (object == nullptr) return NU_ERR_FILEIO_NULL;
    char path[CMS_PATH_SIZE] = "";
    const int32_t ret = object->GetPath(path);
    return ret != 0 ? ret : LockFileRead_(path);
}

int32_t NUFileIO::FileInValue(CMSioBase* object, bool force) {
    if (object == nullptr) return NU_ERR_FILEIO_NULL;
    char path[CMS_PATH_SIZE] = "";
    int32_t ret = object->GetPath(path);
    if (ret != 0) return ret;

    int32_t result = 0;
    if (!noLock_) {
        if (force) {
            attempts_ = 1;
            pause_ = 0;
        }
        ret = LockFileRead_(path);
        if (ret == NU_ERR_FILEIO_LOCKED && force) {
            result = NU_ERR_FILEIO_LOCKED;  // read anyway, report the busy lock at the end
        } else if (ret != 0) {
            return ret;
        }
    }

    if (cacheable_ && noLock_ && NUFileCacheEnabled()) {
        const int32_t cached = FileInCached(object, path);
        if (cached != kNotCached) return cached;
    }
    StreamCloser file{fopen(path, "r")};
    if (file.file == nullptr) {
        const int err = errno;
        if (!noLock_) UnlockFile();
        return err == ENOENT || err == ENOTDIR ? NU_ERR_FILEIO_MISSING : NU_ERR_FILEIO_OPEN;
    }
    ret = ReadEntries(file.file, object);
    if (!noLock_) UnlockFile();
    return ret != 0 ? ret : result;
}

int32_t NUFileIO::FileInCached(CMSioBase* object, const char* path) {
    try {
        NUFileStamp stamp;
        if (!NUFileStampOf(path, &stamp)) return kNotCached;
        const std::string key(path);
        std::shared_ptr<const RecordedEntries> entries = SettingsCache().Find(key, stamp);
        if (!entries) {
            StreamCloser file{fopen(path, "re")};
            if (file.file == nullptr) return kNotCached;
            timespec readStart;
            clock_gettime(CLOCK_REALTIME, &readStart);
            auto read = std::make_shared<RecordedEntries>();
            if (!NUFileStampOf(fileno(file.file), &stamp) ||
                ReadEntries(file.file, read.get()) != 0) {
                return kNotCached;
            }
            SettingsCache().Keep(key, stamp, readStart, read);
            entries = std::move(read);
        }
        return entries->ReplayInto(object);
    } catch (const std::bad_alloc&) {
        return kNotCached;
    }
}

int32_t NUFileIO::FileOutValue(CMSioBase* object, bool keepLock) {
    if (object == nullptr) return NU_ERR_FILEIO_NULL;
    char path[CMS_PATH_SIZE] = "";
    int32_t ret = object->GetPath(path);
    if (ret != 0) return ret;
    char tempPath[CMS_PATH_SIZE];
    if (!WithSuffix(path, ".bk", tempPath)) return NU_ERR_FILEIO_OPEN;

    if (!(keepLock && lock_.IsValid())) {
        ret = LockFileWrite_(path);
        if (ret != 0) return ret;
    }
    ret = WriteAndReplace(object, path, tempPath);
    if (!keepLock) UnlockFile();
    return ret;
}

int32_t NUFileIO::WriteAndReplace(CMSioBase* object, const char* path, const char* tempPath) {
    FILE* file = PlatformCreateStream(tempPath);
    if (file == nullptr) return NU_ERR_FILEIO_OPEN;
    const bool written = WriteEntries(file, object);
    // A failed write never reaches P, and its temporary file does not stay behind.
    if (PlatformCommitStream(file) != 0 || !written) {
        PlatformDeleteFile(tempPath);
        return NU_ERR_FILEIO_WRITE;
    }
    if (rename(tempPath, path) == 0) return 0;
    const int err = errno;
    PlatformDeleteFile(tempPath);
    if (err == EEXIST) {
        WriteLog("NUFileIO::FileOutValue rename[%s->%s] EEXIST\n", tempPath, path);
        return NU_ERR_FILEIO_LOCKED;
    }
    return NU_ERR_FILEIO_RENAME;
}

int32_t NUFileIO::FileRemove(CMSioBase* object, bool keepLock) {
    if (object == nullptr) return NU_ERR_FILEIO_NULL;
    char path[CMS_PATH_SIZE] = "";
    int32_t ret = object->GetPath(path);
    if (ret != 0) return ret;
    if (!(keepLock && lock_.IsValid())) {
        ret = LockFileWrite_(path);
        if (ret != 0) return ret;
    }
    PlatformDeleteFile(path);  // a file that cannot be deleted is not reported
    if (keepLock) return 0;
    // The lock file goes while still held: a process waiting on it notices that it was
    // replaced and opens the new one instead of sharing a lock on a deleted file.
    char lockPath[CMS_PATH_SIZE];
    if (WithSuffix(path, ".lk", lockPath)) PlatformDeleteFile(lockPath);
    UnlockFile();
    return 0;
}
