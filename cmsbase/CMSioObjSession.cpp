#include "cmsbase/CMSioObjSession.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSRandom.h"
#include "cmsbase/CMSScramble.h"
#include "cmsbase/CMSTrace.h"
#include "foundation/NUFileIO.h"
#include "platform/PlatformFile.h"
#include "tmcom/comCgiFile.h"
#include "tmcom/comCgiInput.h"

#define CMS_SOURCE_NAME "cmsbase/CMSioObjSession"

namespace {

constexpr char kDefaultFolder[] = "session";
constexpr char kLockSuffix[] = ".lk";
constexpr size_t kIdLength = 20;                 // YYYYMMDD + bucket + 10-digit name
constexpr size_t kNameOffset = 10;               // the name follows date and bucket
constexpr uint64_t kNameRange = 10000000000ULL;  // 10 decimal digits
// Directory creation races with other processes creating the same chain; each round gets
// further, so a few rounds always suffice unless creation really fails.
constexpr int kDirectoryRounds = 8;
// A clash needs another session of the same minute with the same 10-digit name; this many
// in a row means the names are not being claimed at all.
constexpr int kMaxNameDraws = 1000;

bool AllDigits(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The plain id must be exactly date digits, a bucket 00..59 and a 10-digit name before any
// part of it becomes a path: a cookie is outside input.
bool IsSessionIdShape(const char* id) {
    if (std::strlen(id) != kIdLength || !AllDigits(id, kIdLength)) return false;
    const int bucket = (id[8] - '0') * 10 + (id[9] - '0');
    return bucket <= 59;
}

bool DrawSessionName(char* name, size_t size) {
    uint64_t number = 0;
    if (!DrawRandomBelow(kNameRange, &number)) return false;
    std::snprintf(name, size, "%010llu", static_cast<unsigned long long>(number));
    return true;
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

CMSioObjSession::CMSioObjSession(const char* folder) {
    folder_.SetValue(folder != nullptr ? folder : kDefaultFolder);
}

CMSioObjSession::~CMSioObjSession() = default;

int32_t CMSioObjSession::GetFileName(char* buffer, size_t size) {
    const char* name = FileNameText();
    if (name[0] == '\0' || folder_.IsEmpty() || created_.IsEmpty()) return CMS_ERR_NULL_ARGUMENT;
    if (buffer == nullptr) return IO_ERR_NULL_NAME;
    const int written =
        std::snprintf(buffer, size, "%s/%04d%02d%02d/%02d/%s", folder_.GetValue(), created_.Year(),
                      created_.Month(), created_.Day(), created_.Minute(), name);
    if (written < 0 || static_cast<size_t>(written) >= size) return IO_ERR_NULL_NAME;
    return CMS_OK;
}

const char* CMSioObjSession::GetDirectory() { return GetShareDir(); }

int32_t CMSioObjSession::SetCreated(const char* dateTime) { return created_.SetValue(dateTime); }

int32_t CMSioObjSession::LoadSession(const char* cookieValue) {
    if (cookieValue == nullptr) {
        CMS_TRACE("");
        return CMS_ERR_NULL_ARGUMENT;
    }
    if (cookieValue[0] == '\0') {
        CMS_TRACE("");
        return CMS_ERR_EMPTY_COOKIE;
    }
    int32_t ret = sessionKey_.SetValue(cookieValue);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d,%d]", ret, errno);
        return ret;
    }
    char scrambled[kScrambledMax + 1];
    std::snprintf(scrambled, sizeof scrambled, "%s", cookieValue);
    CgiUrlDecode(scrambled);
    char id[kScramblePlainMax + 1];
    if (UnscrambleText(scrambled, id, sizeof id) < 0 || !IsSessionIdShape(id)) {
        CMS_TRACE(" ret=[%d]", CMS_ERR_NO_SESSION);
        return CMS_ERR_NO_SESSION;
    }
    // The bucket goes to the minute position, where GetFileName reads it back.
    char created[16];
    std::snprintf(created, sizeof created, "%.8s00%.2s00", id, id + 8);
    ret = SetCreated(created);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    ret = SetFileName(id + kNameOffset);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    ReleaseEntries();  // only this session's entries, even when the object is reused
    NUFileIO reader;
    reader.SetNoLock(true);
    ret = reader.FileInValue(this);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d,%d]", ret, errno);
        return ret;
    }
    return CMS_OK;
}

int32_t CMSioObjSession::CreateSession(int32_t daysToKeep) {
    if (folder_.IsEmpty()) {
        CMS_TRACE("");
        return CMS_ERR_NULL_ARGUMENT;
    }
    char now[16];
    GetNow(now);
    int32_t ret = SetCreated(now);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d,%d]", ret, errno);
        return ret;
    }
    char cutOff[16];
    ret = AddDays(now, -daysToKeep, cutOff);
    if (ret == CMS_OK) ret = RemoveOldSessions(cutOff);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }

    char name[16];
    if (!DrawSessionName(name, sizeof name)) {
        CMS_TRACE(" ret=[%d] errno=[%d]", CMS_ERR_NO_MEMORY, errno);
        return CMS_ERR_NO_MEMORY;
    }
    ret = SetFileName(name);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }

    bool claimed = false;
    for (int draw = 0; draw < kMaxNameDraws && !claimed; ++draw) {
        char path[CMSioObj::kPathSize];
        ret = GetPath(path);
        if (ret != CMS_OK) {
            CMS_TRACE(" ret=[%d]", ret);
            return ret;
        }
        char lockPath[CMSioObj::kPathSize + sizeof kLockSuffix];
        std::snprintf(lockPath, sizeof lockPath, "%s%s", path, kLockSuffix);

        int error = 0;
        for (int round = 0; round < kDirectoryRounds; ++round) {
            if (CgiCreateNew(lockPath) == 0) {
                claimed = true;
                break;
            }
            error = errno;
            if (error == ENOTDIR) {  // a file stands where a session directory belongs
                CMS_TRACE(" ret=[%d] errno=[%d]", CMS_ERR_SESSION_DIRS, error);
                return CMS_ERR_SESSION_DIRS;
            }
            if (error != ENOENT) break;
            if (CgiMakeDirs(lockPath) != 0 && errno != EEXIST) {
                CMS_TRACE(" ret=[%d] errno=[%d]", CMS_ERR_SESSION_DIRS, errno);
                return CMS_ERR_SESSION_DIRS;
            }
        }
        if (claimed) break;
        if (error != EEXIST) {
            CMS_TRACE(" ret=[%d,%d]", CMS_ERR_SESSION_LOCK, error);
            return CMS_ERR_SESSION_LOCK;
        }
        // Another process holds this name: draw again.
        if (!DrawSessionName(name, sizeof name) || SetFileName(name) != CMS_OK) {
            CMS_TRACE(" ret=[%d] errno=[%d]", CMS_ERR_NO_MEMORY, errno);
            return CMS_ERR_NO_MEMORY;
        }
    }
    if (!claimed) {
        CMS_TRACE(" ret=[%d,%d]", CMS_ERR_SESSION_LOCK, EEXIST);
        return CMS_ERR_SESSION_LOCK;
    }

    ReleaseEntries();
    char id[kIdLength + 1];
    std::snprintf(id, sizeof id, "%04d%02d%02d%02d%s", created_.Year(), created_.Month(),
                  created_.Day(), created_.Minute(), FileNameText());
    char scrambled[kScrambledMax + 1];
    const int32_t scrambledLength = ScrambleText(id, scrambled, sizeof scrambled);
    std::unique_ptr<char, FreeDeleter> encoded(scrambledLength >= 0 ? CgiUrlEncode(scrambled)
                                                                    : nullptr);
    if (!encoded) {
        CMS_TRACE(" ret=[%d]", CMS_ERR_NO_MEMORY);
        return CMS_ERR_NO_MEMORY;
    }
    ret = sessionKey_.SetValue(encoded.get());
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d:%d]", ret, errno);
        return ret;
    }
    return CMS_OK;
}

int32_t CMSioObjSession::RemoveOldSessions(const char* cutOffDate) {
    if (cutOffDate == nullptr || std::strlen(cutOffDate) != 8 || !AllDigits(cutOffDate, 8) ||
        CheckDateText(cutOffDate) != 0) {
        CMS_TRACE(" date=[%s]", cutOffDate != nullptr ? cutOffDate : "");
        return CMS_ERR_NULL_ARGUMENT;
    }
    const char* share = GetDirectory();
    // Without a share directory the folder would be taken relative to the working directory.
    if (share == nullptr || share[0] == '\0' || folder_.IsEmpty()) {
        CMS_TRACE("");
        return CMS_ERR_NULL_ARGUMENT;
    }
    NUString directory;
    directory.Format("%s%s", share, folder_.GetValue());
    // Only the session directory is swept. Something else at its path (a file, a link) is not
    // the session store's to delete; creating a session there then fails and says so.
    PlatformKind kind = PlatformKind::Missing;
    if (PlatformStat(directory.GetValue(), &kind, nullptr) != 0 || kind != PlatformKind::Directory) {
        return CMS_OK;
    }
    const std::string cutOff(cutOffDate);
    // Stray files go; date directories on or before the cut-off go with all they hold.
    CgiRemoveTree(directory.GetValue(),
                  [&cutOff](const char* name, bool isFile, const PlatformDirEntry&) {
                      return isFile || std::strcmp(name, cutOff.c_str()) <= 0;
                  });
    return CMS_OK;
}
