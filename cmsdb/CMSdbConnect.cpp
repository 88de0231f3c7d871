#include "cmsdb/CMSdbConnect.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbSqlText.h"
#include "foundation/NULog.h"
#include "foundation/NUParamList.h"
#include "tmcom/comCgiFile.h"

namespace {

// Statements this long are not traced (and cut when a failure is reported).
constexpr size_t kTraceStatementLimit = 7000;

// Copies `text` (null as "") into a fixed buffer, cutting it to the buffer.
void CopyCut(char* buffer, size_t size, const char* text) {
    snprintf(buffer, size, "%s", text ? text : "");
}

// True for a single path component that stays inside its parent: not empty, ".", ".." and
// without a "/".
bool IsPlainComponent(const char* part) {
    return *part != '\0' && strcmp(part, ".") != 0 && strcmp(part, "..") != 0 &&
           strchr(part, '/') == nullptr;
}

// True when no "/"-separated component of `dir` is "." or "..".
bool StaysBelow(const char* dir) {
    const char* start = dir;
    for (const char* p = dir;; ++p) {
        if (*p == '/' || *p == '\0') {
            std::string component(start, static_cast<size_t>(p - start));
            if (component == "." || component == "..") return false;
            if (*p == '\0') return true;
            start = p + 1;
        }
    }
}

}  // namespace

CMSdbConnect::CMSdbConnect() = default;
CMSdbConnect::~CMSdbConnect() = default;

int32_t CMSdbConnect::ErrorCode() const { return errorCode_; }
const char* CMSdbConnect::ErrorMessage() const { return errorMessage_; }
int32_t CMSdbConnect::Changes() const { return changes_; }

void CMSdbConnect::SetTracePath(const char* path) { CopyCut(tracePath_, sizeof tracePath_, path); }

void CMSdbConnect::RecordError(int32_t code, const char* message) {
    errorCode_ = code;
    CopyCut(errorMessage_, sizeof errorMessage_, message);
    // The block goes to whatever log file is selected now: the statement trace once the
    // connection has traced, otherwise the configured error log, if any.
    WriteLog("******************************\n");
    WriteLog("Error      [%d]\n", errorCode_);
    WriteLog("ErrorMsg   [%s]\n", errorMessage_);
    WriteLog("******************************\n");
}

void CMSdbConnect::RecordErrno() {
    int saved = errno;
    RecordError(saved, saved != 0 ? strerror(saved) : "");
}

void CMSdbConnect::ClearError() {
    errorCode_ = 0;
    errorMessage_[0] = '\0';
}

void CMSdbConnect::Trace(const char* format, ...) const {
    if (!IsTracing()) return;
    char line[8192];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    SetLogFile(tracePath_);
    WriteLog("%s", line);
}

void CMSdbConnect::TraceStatement(const char* sql, const char* param) const {
    if (!IsTracing() || strlen(sql) >= kTraceStatementLimit) return;
    Trace("%s\n", sql);
    if (param != nullptr && *param != '\0') Trace("param=[%s]\n", param);
}

void CMSdbConnect::TraceStatementFailure(const char* sql) const {
    int shown = static_cast<int>(strnlen(sql, kTraceStatementLimit - 1));
    WriteLog("DB access:sql[%.*s]sts[%d]err[%s]\n", shown, sql, ErrorCode(), ErrorMessage());
}

int32_t CMSdbConnect::FinishExecute(const char* sql, bool select,
                                    std::chrono::steady_clock::time_point start) {
    if (!select && (strncmp(sql, "update ", 7) == 0 || strncmp(sql, "UPDATE ", 7) == 0) &&
        Changes() == 0) {
        return DB_ERR_UPDATE_NO_ROW;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    Trace("%d msec\n", static_cast<int>(elapsed.count()));
    ClearError();
    return CMS_OK;
}

std::string CMSdbConnect::WithSeparator(const char* dir) {
    std::string out = dir ? dir : "";
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
    return out;
}

size_t CMSdbConnect::TrimmedTextLength(const char* text, size_t length) {
    while (length > 0 &&
           (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) {
        --length;
    }
    // Blank form fields are stored as ideographic spaces (E3 80 80).
    if (length % 3 != 0) return length;
    for (size_t i = 0; i < length; i += 3) {
        if (static_cast<unsigned char>(text[i]) != 0xE3 ||
            static_cast<unsigned char>(text[i + 1]) != 0x80 ||
            static_cast<unsigned char>(text[i + 2]) != 0x80) {
            return length;
        }
    }
    return 0;
}

int32_t CMSdbConnect::SetFileDir(const char* dir) {
    try {
        fileDir_ = WithSeparator(dir);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbConnect::BuildRecordPath(const char* tableDir, const char* recordId,
                                      const char* columnDir, std::string& path) const {
    if (tableDir == nullptr || *tableDir == '\0' || recordId == nullptr || *recordId == '\0') {
        return DB_ERR_NOT_READY;
    }
    bool hasColumn = columnDir != nullptr && *columnDir != '\0';
    if (!StaysBelow(tableDir) || !IsPlainComponent(recordId) ||
        (hasColumn && !IsPlainComponent(columnDir))) {
        return DB_ERR_ARGUMENT;
    }
    try {
        path = fileDir_ + tableDir + recordId;
        if (hasColumn) path += std::string("/") + columnDir;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

double CMSdbConnect::RecordFilesSize(const char* tableDir, const char* recordId,
                                     const char* columnDir) {
    std::string path;
    int32_t ret = BuildRecordPath(tableDir, recordId, columnDir, path);
    if (ret != CMS_OK) return ret;
    errno = 0;
    double size = CgiTreeSize(path.c_str());
    if (size < 0) {
        RecordErrno();
        return DB_ERR_RECORD_SIZE;
    }
    return size;
}

int32_t CMSdbConnect::CopyRecordFiles(const char* tableDir, const char* recordId,
                                      const char* columnDir, const char* destination) {
    if (destination == nullptr || *destination == '\0') return DB_ERR_ARGUMENT;
    std::string path;
    int32_t ret = BuildRecordPath(tableDir, recordId, columnDir, path);
    if (ret != CMS_OK) return ret;
    errno = 0;
    if (CgiMirrorTree(path.c_str(), destination) != 0) {
        RecordErrno();
        return DB_ERR_RECORD_COPY;
    }
    return CMS_OK;
}

int32_t CMSdbConnect::RemoveRecordFilesOnCommit(const char* text, const char* tableDir,
                                                const char* recordId, const char* columnDir) {
    std::string path;
    int32_t ret = BuildRecordPath(tableDir, recordId, columnDir, path);
    if (ret != CMS_OK) return ret;
    return RemovePathOnCommit(text, path.c_str());
}

void CMSdbConnect::AddRoute(const std::string& key, const std::string& store) {
    routing_.emplace_back(key, store);
}

void CMSdbConnect::ClearRoutes() {
    routing_.clear();
    routed_ = false;
}

int32_t CMSdbConnect::PickStore(const char* sql, std::string* store) const {
    store->clear();
    if (!routed_) return DB_ERR_NOT_READY;
    // Values between quotes come from requests: only the statement around them may decide
    // where it runs.
    std::string blanked;
    try {
        SqlBlankLiterals(sql, blanked);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    const char* text = blanked.c_str();
    bool join = false;
    if (SqlIsSelect(text)) {
        const char* from = strstr(text, " from ");
        if (from == nullptr) from = strstr(text, " FROM ");
        if (from == nullptr) return DB_ERR_NO_FROM;
        const char* where = strstr(text, " where ");
        if (where == nullptr) where = strstr(text, " WHERE ");
        const char* comma = strchr(from, ',');
        join = where != nullptr && comma != nullptr && comma < where;
    }
    const std::string* picked = nullptr;
    for (const auto& [key, name] : routing_) {
        if (key.empty() || strstr(text, key.c_str()) == nullptr) continue;
        Trace("db=[%s]\n", name.c_str());
        // A private view's column list is read together with the common column metadata; that
        // one query may span both stores and runs on the store of its last key.
        if (picked != nullptr && *picked != name && strstr(text, "TMPR_VIEWCOLMN") == nullptr) {
            return DB_ERR_TWO_FILES;
        }
        picked = &name;
        if (!join) break;
    }
    if (picked == nullptr) return DB_ERR_NO_ATTACHED;
    try {
        *store = *picked;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbConnect::ColumnValue(char** out, int32_t index) {
    if (out == nullptr) return DB_ERR_ARGUMENT;
    *out = nullptr;
    const char* text = nullptr;
    size_t length = 0;
    int32_t ret = ColumnText(index, &text, &length);
    if (ret != CMS_OK || text == nullptr) return ret;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) return DB_ERR_NO_MEMORY;
    memcpy(copy, text, length);
    copy[length] = '\0';
    *out = copy;
    return CMS_OK;
}

void CMSdbConnect::AddStore(std::unique_ptr<Store> store) {
    current_ = store.get();
    stores_.push_back(std::move(store));
}

void CMSdbConnect::ClearStores() {
    stores_.clear();
    current_ = nullptr;
}

CMSdbConnect::Store* CMSdbConnect::FindStore(const std::string& name) const {
    for (const auto& store : stores_) {
        if (store->name == name) return store.get();
    }
    return nullptr;
}

int32_t CMSdbConnect::Route(const char* text) {
    current_ = nullptr;
    std::string name;
    int32_t ret = PickStore(text, &name);
    if (ret != CMS_OK) return ret;
    current_ = FindStore(name);
    return current_ != nullptr ? CMS_OK : DB_ERR_NO_ATTACHED;
}

int32_t CMSdbConnect::InTransaction(const char* text) {
    if (text == nullptr) return DB_ERR_ARGUMENT;
    int32_t ret = Route(text);
    if (ret != CMS_OK) return ret;
    return current_->inTransaction ? 1 : 0;
}

int32_t CMSdbConnect::RemovePathOnCommit(const char* text, const char* path) {
    if (text == nullptr || path == nullptr || *path == '\0') return DB_ERR_ARGUMENT;
    int32_t ret = Route(text);
    if (ret != CMS_OK) return ret;
    try {
        current_->removals.emplace_back(path);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        RecordErrno();
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbConnect::RemoveStore(const char* text, const char* path) {
    return RemovePathOnCommit(text, path);
}

int32_t CMSdbConnect::Attach(const NUParamList* routingKeys, bool mustExist) {
    if (routingKeys == nullptr) return DB_ERR_ARGUMENT;
    // The list is only read; its accessors are not const-qualified.
    NUParamList* keys = const_cast<NUParamList*>(routingKeys);
    try {
        StartRouting();
        for (int32_t i = 0; i < keys->Count(); ++i) {
            char* key = nullptr;
            char* store = nullptr;
            if (keys->GetNameAt(i, &key) != 0 || keys->GetValueAt(i, &store) != 0) {
                return DB_ERR_NO_MEMORY;
            }
            std::string name = store ? store : "";
            // A key is routed only once its store is open, so that a refused store (missing,
            // unopenable) leaves no key behind pointing at it.
            if (FindStore(name) == nullptr) {
                int32_t ret = OpenStore(name, mustExist);
                if (ret != CMS_OK) return ret;
            }
            AddRoute(key ? key : "", name);
        }
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}
