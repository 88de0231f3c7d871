#include "cmsdb/CMSdbUser.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSTrace.h"
#include "cmsdb/CMSdbConnect.h"
#include "foundation/NUDate.h"
#include "tmcom/comCgiFile.h"

#define CMS_SOURCE_NAME "cmsdb/CMSdbUser"

namespace {

constexpr const char* kUserPrefix = "KRWML";
constexpr const char* kUserTableId = "000000000011";
constexpr const char* kUserTableName = "KRWML_TBL000000000011";
constexpr const char* kLoginColumn = "COL000000002";
constexpr const char* kAddressColumn = "COL000000004";
constexpr size_t kPathSize = 1024;

bool IsColumn(const char* column, const char* name) {
    return column != nullptr && strcasecmp(column, name) == 0;
}

// Login names are limited to the ASCII range "-" to "z" without "/", ":", ";", "<", ">",
// "?" and "\": the characters that are safe in addresses, file names and URLs alike.
bool IsLoginCharacter(unsigned char c) {
    return c >= '-' && c <= 'z' && strchr("/:;<>?\\", c) == nullptr;
}

// Characters an address may not hold besides 8-bit bytes: those that would split or quote
// it when it is written into a mail header.
constexpr const char* kAddressForbidden = "\"(),:;<=>[\\]";

// Control bytes (CR and LF among them) would start a new header line in a mail.
bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A user id names files and directories of its own; it must be one plain path component.
bool IsPlainName(const char* id) {
    return id != nullptr && *id != '\0' && strcmp(id, ".") != 0 && strcmp(id, "..") != 0 &&
           strpbrk(id, "/\\") == nullptr;
}

// Schedules the tree `path` for removal when the user table's file commits, only when the
// directory it lies in is known, so that a missing layout never turns into a path relative to
// the working directory.
int32_t RemoveTreeOnCommit(CMSdbConnect* conn, const char* base, const NUString& path) {
    if (base == nullptr || *base == '\0' || path.IsEmpty()) return CMS_OK;
    return conn->RemovePathOnCommit(kUserTableName, path.GetValue());
}

}  // namespace

CMSdbUser::CMSdbUser() : CMSdbData(kUserPrefix, nullptr, kUserTableId, nullptr, nullptr) {}

CMSdbUser::~CMSdbUser() = default;

bool CMSdbUser::IsLoginEmpty() const { return login_.IsEmpty(); }

void CMSdbUser::ClearLogin() { login_.Clear(); }

int32_t CMSdbUser::SetColumn(const char* column, const char* value) {
    const bool hasValue = value != nullptr && *value != '\0';
    if (IsColumn(column, kLoginColumn)) {
        if (!hasValue) {
            login_.Clear();
            return CMS_OK;
        }
        return SetLoginColumn(value);
    }
    if (IsColumn(column, kAddressColumn) && hasValue) return SetAddressColumn(value);
    int32_t ret = CMSdbData::SetColumn(column, value);
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d]", ret);
    return ret;
}

int32_t CMSdbUser::SetLoginColumn(const char* value) {
    std::string normalized;
    try {
        for (const char* p = value; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (!IsLoginCharacter(c)) {
                CMS_TRACE(" ret=[%d] val=[%s]", CMS_ERR_LOGIN_CHAR, value);
                return SetLastErrorCode(CMS_ERR_LOGIN_CHAR);
            }
            normalized += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    } catch (const std::bad_alloc&) {
        CMS_TRACE(" ret=[%d]", DB_ERR_NO_MEMORY);
        return DB_ERR_NO_MEMORY;
    }
    if (login_.SetValue(normalized.c_str()) != CMS_OK) {
        CMS_TRACE(" ret=[%d] val=[%s]", DB_ERR_NO_MEMORY, value);
        return DB_ERR_NO_MEMORY;
    }
    int32_t ret = CMSdbData::SetColumn(kLoginColumn, login_.GetValue());
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d] val=[%s]", ret, value);
    return ret;
}

int32_t CMSdbUser::SetAddressColumn(const char* value) {
    int32_t ret = CMS_OK;
    const char* start = value;
    try {
        std::string text(value);
        if (std::any_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            ret = CMS_ERR_MAIL_8BIT;
        } else if (text.find_first_of(kAddressForbidden) != std::string::npos ||
                   std::any_of(text.begin(), text.end(), IsControlByte)) {
            ret = CMS_ERR_MAIL_CHAR;
        } else {
            size_t first = text.find_first_not_of(' ');
            if (first != std::string::npos && text.find(' ', first) != std::string::npos) {
                ret = CMS_ERR_MAIL_SPACE;
            } else {
                start = value + (first == std::string::npos ? text.size() : first);
            }
        }
    } catch (const std::bad_alloc&) {
        ret = CMS_ERR_NO_MEMORY;
    }
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return SetLastErrorCode(ret);
    }
    ret = CMSdbData::SetColumn(kAddressColumn, start);
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d]", ret);
    return ret;
}

int32_t CMSdbUser::Select(CMSdbConnect* conn, int32_t first, int32_t last) {
    int32_t ret = CMSdbData::Select(conn, first, last);
    loginPosition_ = ret == CMS_OK ? ColumnIndex(kLoginColumn) : -1;
    if (loginPosition_ < 0) loginPosition_ = -1;
    return ret;
}

void CMSdbUser::HideLoginPlaceholder(int32_t row) {
    if (row < 1 || loginPosition_ < 0) return;
    const char* login = nullptr;
    if (CMSdbData::GetValueAt(row, loginPosition_, &login) == CMS_OK && login != nullptr &&
        login[0] == '*') {
        SetValueAt(row, loginPosition_, "");
    }
}

int32_t CMSdbUser::GetValueAt(int32_t row, int32_t position, const char** out) {
    if (position == loginPosition_) HideLoginPlaceholder(row);
    return CMSdbData::GetValueAt(row, position, out);
}

int32_t CMSdbUser::GetValue(int32_t row, const char* column, const char** out) {
    if (IsColumn(column, kLoginColumn)) HideLoginPlaceholder(row);
    return CMSdbData::GetValue(row, column, out);
}

int32_t CMSdbUser::SelectById(CMSdbConnect* conn, const char* userId) {
    if (*TableName() == '\0') {
        CMS_TRACE("");
        return CMS_ERR_NOT_READY;
    }
    int32_t ret;
    try {
        SetParameter(userId);
        SetSql("select ID,COL000000001,COL000000004,COL000000002 from %s where %s=?");
        ret = SetValues({TableName(), "ID"});
        if (ret == CMS_OK) ret = Select(conn, 0, 0);
    } catch (const std::bad_alloc&) {
        ret = CMS_ERR_NO_MEMORY;
    }
    ClearParameter();
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    HideLoginPlaceholder(1);
    return CMS_OK;
}

int32_t CMSdbUser::InsertRecord(CMSdbConnect* conn, const char* tableId, bool /*sequence*/,
                                char* outId, const char* /*givenId*/) {
    char id[kDbIdSize] = {0};
    int32_t ret = NextId(conn, tableId, "-1", id, nullptr, true);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    ret = CMSdbData::SetColumn("ID", id);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    if (login_.IsEmpty()) {
        // Users without a login name still need a unique value in the login column.
        char placeholder[kDbIdSize + 1];
        snprintf(placeholder, sizeof placeholder, "*%s", id);
        ret = CMSdbData::SetColumn(kLoginColumn, placeholder);
        if (ret != CMS_OK) {
            CMS_TRACE(" ret=[%d] val=[%s]", ret, placeholder);
            return ret;
        }
    }
    ret = Insert(conn);
    if (ret != CMS_OK) {
        CMS_TRACE(" tid=[%s] ret=[%d] db=[%d:%s]", tableId != nullptr ? tableId : "", ret,
                  conn != nullptr ? conn->ErrorCode() : 0,
                  conn != nullptr ? conn->ErrorMessage() : "");
        if (ret == DB_ERR_CONSTRAINT) SetLastErrorCode(CMS_ERR_LOGIN_USED);
        return ret;
    }
    if (outId != nullptr) snprintf(outId, kDbIdSize, "%s", id);
    return CMS_OK;
}

int32_t CMSdbUser::DeleteByKey(CMSdbConnect* conn, const char* keyColumn, const char* keyValue,
                               CMSdbColumn* /*columns*/) {
    std::vector<std::string> userIds;
    try {
        if (keyColumn == nullptr || *keyColumn == '\0' || IsColumn(keyColumn, "ID")) {
            if (keyValue != nullptr && *keyValue != '\0') userIds.emplace_back(keyValue);
        } else if (keyValue != nullptr && *keyValue != '\0') {
            // Another key may match several users: find them before their rows go.
            int32_t ret = SelectByKey(conn, keyValue, keyColumn, false);
            if (ret != CMS_OK) {
                CMS_TRACE(" iret=[%d] id=[%s] db=[%d:%s]", ret, keyValue,
                          conn != nullptr ? conn->ErrorCode() : 0,
                          conn != nullptr ? conn->ErrorMessage() : "");
                return ret;
            }
            for (int32_t row = 1; row <= RowCount(); ++row) {
                const char* id = nullptr;
                if (CMSdbData::GetValue(row, "ID", &id) == CMS_FOUND) userIds.emplace_back(id);
            }
        }
    } catch (const std::bad_alloc&) {
        return CMS_ERR_NO_MEMORY;
    }
    for (const std::string& id : userIds) {
        if (!IsPlainName(id.c_str())) {
            CMS_TRACE(" ret=[%d] val=[%s]", DB_ERR_ARGUMENT, id.c_str());
            return DB_ERR_ARGUMENT;
        }
    }
    int32_t ret = CMSdbData::DeleteByKey(conn, keyColumn, keyValue, nullptr);
    if (ret != CMS_OK) {
        CMS_TRACE(" iret=[%d] id=[%s] db=[%d:%s]", ret, keyValue != nullptr ? keyValue : "",
                  conn != nullptr ? conn->ErrorCode() : 0,
                  conn != nullptr ? conn->ErrorMessage() : "");
        return ret;
    }
    for (const std::string& id : userIds) {
        ret = RemoveUserFilesOnCommit(conn, id.c_str());
        if (ret != CMS_OK) return ret;
    }
    return CMS_OK;
}

int32_t CMSdbUser::RemoveUserFilesOnCommit(CMSdbConnect* conn, const char* userId) {
    char path[kPathSize];
    int32_t ret = GetPrivateDbPath(userId, path, sizeof path);
    if (ret != CMS_OK) {
        CMS_TRACE(" iret=[%d]", ret);
        return ret;
    }
    // The private database goes with the deletion's transaction, a file only after the COMMIT,
    // when nothing can be reported any more: anything but a plain file (or none) at its path
    // is refused now, while the deletion can still be rolled back.
    struct stat status;
    if (lstat(path, &status) == 0 ? !S_ISREG(status.st_mode) : errno != ENOENT) {
        CMS_TRACE(" errno=[%d] [%s]", errno, path);
        return SetLastErrorCode(CMS_ERR_PRIVATE_DB_REMOVE);
    }
    ret = conn->RemoveStore(kUserTableName, path);
    NUString dir;
    GetUserDir(userId, &dir, false);
    if (ret == CMS_OK) ret = RemoveTreeOnCommit(conn, GetShareDir(), dir);
    GetUserDataDir(userId, &dir, false);
    if (ret == CMS_OK) ret = RemoveTreeOnCommit(conn, GetDataDir(), dir);
    const char* fileDir = GetFileDir();
    if (ret == CMS_OK && fileDir != nullptr && *fileDir != '\0') {
        dir.Format("%s%s/%s", fileDir, kUserTableId, userId);
        ret = RemoveTreeOnCommit(conn, fileDir, dir);
    }
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d] id=[%s]", ret, userId);
    return ret;
}

int32_t CMSdbUser::CreatePrivateDatabase(const char* userId) {
    if (userId == nullptr || *userId == '\0') {
        int32_t ret = GetCurrentUserId(&userId);
        if (ret != CMS_OK) {
            CMS_TRACE(" iret=[%d]", ret);
            return ret;
        }
    }
    if (!IsPlainName(userId)) {
        CMS_TRACE(" ret=[%d] val=[%s]", DB_ERR_ARGUMENT, userId);
        return DB_ERR_ARGUMENT;
    }
    char target[kPathSize];
    char source[kPathSize];
    int32_t ret = GetPrivateDbPath(userId, target, sizeof target);
    if (ret == CMS_OK) ret = GetPrivateDbTemplatePath(source, sizeof source);
    if (ret != CMS_OK) {
        CMS_TRACE(" iret=[%d]", ret);
        return ret;
    }
    if (CgiCopyFileRaw(source, target, true) != 1) {
        CMS_TRACE(" errno=[%d] [%s->%s]", errno, source, target);
        return CMS_ERR_TEMPLATE_COPY;
    }
    return CMS_OK;
}
