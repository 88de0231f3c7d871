#include "cmsdb/sqlite/CMSdbSQLite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbKeptSession.h"
#include "cmsdb/CMSdbSqlText.h"
#include "foundation/NUParamList.h"
#include "tmcom/comCgiFile.h"

namespace {

// Key of the handle of database file `path` among kept sessions (cmsdb/CMSdbKeptSession.h):
// the path and the file it names when the handle is opened, so that a file replaced since is
// opened afresh. Empty (not kept) when it cannot be statted.
std::string KeepKeyOf(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return std::string();
    return "sqlite\n" + path + "\n" + std::to_string(status.st_dev) + ":" +
           std::to_string(status.st_ino);
}

// No transaction open and no statement left on the handle.
bool IsIdle(void* handle) {
    sqlite3* db = static_cast<sqlite3*>(handle);
    return sqlite3_get_autocommit(db) != 0 && sqlite3_next_stmt(db, nullptr) == nullptr;
}

void CloseHandle(void* db) { sqlite3_close_v2(static_cast<sqlite3*>(db)); }

}  // namespace

// A database file of the database directory, open from Attach to Close.
struct CMSdbSQLite::OpenFile : Store {
    using Store::Store;
    sqlite3* db = nullptr;
    std::string keepKey;  // the common database's: its handle may outlive the request
};

CMSdbSQLite::CMSdbSQLite() = default;

CMSdbSQLite::~CMSdbSQLite() { Close(); }

sqlite3* CMSdbSQLite::HandleOf(const Store* store) {
    return static_cast<const OpenFile*>(store)->db;
}

int32_t CMSdbSQLite::Open(const char* dbDir, const char* fileDir, const NUParamList* routingKeys,
                          int32_t busyTimeoutSeconds) {
    try {
        dbDir_ = WithSeparator(dbDir);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    if (SetFileDir(fileDir) != CMS_OK) return DB_ERR_NO_MEMORY;
    busyTimeoutSeconds_ = busyTimeoutSeconds;
    stepStatus_ = -1;
    return Attach(routingKeys, false);
}

int32_t CMSdbSQLite::OpenStore(const std::string& name, bool mustExist) {
    std::string path = dbDir_ + name;
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (mustExist && (ec || size == 0)) return DB_ERR_FILE_MISSING;

    auto entry = std::make_unique<OpenFile>(name);
    Trace("open db=[%s]\n", path.c_str());
    // Database files are made by the installation (and private ones copied from their
    // template), never here: a missing file is a failure, not a new empty database. One
    // connection per process and one thread: the handle needs no mutex of its own, which
    // would otherwise be taken for every column read.
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    // The first store is the common database, whose handle a persistent process keeps.
    if (Stores().empty() && CMSdbKeepingSessions()) entry->keepKey = KeepKeyOf(path);
    entry->db = static_cast<sqlite3*>(CMSdbTakeSession(entry->keepKey, IsIdle));
    if (entry->db == nullptr &&
        sqlite3_open_v2(path.c_str(), &entry->db, kFlags, nullptr) != SQLITE_OK) {
        if (entry->db != nullptr) {
            RecordError(sqlite3_errcode(entry->db), sqlite3_errmsg(entry->db));
            sqlite3_close(entry->db);
        } else {
            RecordError(SQLITE_NOMEM, "out of memory");
        }
        return DB_ERR_OPEN;
    }
    int32_t seconds = busyTimeoutSeconds_ > INT_MAX / 1000 ? INT_MAX / 1000 : busyTimeoutSeconds_;
    sqlite3_busy_timeout(entry->db, seconds > 0 ? seconds * 1000 : 0);
    AddStore(std::move(entry));
    return CMS_OK;
}

void CMSdbSQLite::RecordEngineError() {
    if (CurrentStore() == nullptr) return;
    RecordError(sqlite3_errcode(CurrentHandle()), sqlite3_errmsg(CurrentHandle()));
}

int32_t CMSdbSQLite::Classify(int32_t code, const char* sql) {
    if (code == SQLITE_OK) return CMS_OK;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return DB_ERR_BUSY;
    // Triggers of the schema refuse foreign-key violations with this wording; SQLite reports
    // them as constraint failures too, so the message is looked at first.
    if (strstr(ErrorMessage(), "violates foreign key") != nullptr) return DB_ERR_FOREIGN_KEY;
    if (code == SQLITE_CONSTRAINT || strstr(ErrorMessage(), " not unique") != nullptr) {
        return DB_ERR_CONSTRAINT;
    }
    TraceStatementFailure(sql);
    return DB_ERR_STATEMENT;
}

int32_t CMSdbSQLite::SendControl(const char* sql) {
    int rc = sqlite3_exec(CurrentHandle(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) RecordEngineError();
    return rc;
}

int32_t CMSdbSQLite::Execute(const char* sql, const char* param) {
    SetChanges(0);
    if (sql == nullptr) return DB_ERR_ARGUMENT;
    auto start = std::chrono::steady_clock::now();
    bool hasParam = param != nullptr && *param != '\0';
    TraceStatement(sql, param);
    EndStatement();
    int32_t ret = Route(sql);
    if (ret != CMS_OK) return ret;

    bool select = SqlIsSelect(sql);
    if (!select && !CurrentStore()->inTransaction) {
        int rc = SendControl("BEGIN");
        if (rc == SQLITE_BUSY) return DB_ERR_BUSY;
        if (rc != SQLITE_OK) return DB_ERR_BEGIN;
        CurrentStore()->inTransaction = true;
    }
    // The v2 interface makes a failing step report its own code (a constraint, a busy file)
    // instead of a generic error, which the classification depends on.
    if (sqlite3_prepare_v2(CurrentHandle(), sql, -1, &statement_, nullptr) != SQLITE_OK ||
        statement_ == nullptr) {
        RecordEngineError();
        TraceStatementFailure(sql);
        EndStatement();
        return Classify(ErrorCode(), sql);
    }
    if (hasParam && sqlite3_bind_text(statement_, 1, param, -1, SQLITE_STATIC) != SQLITE_OK) {
        RecordEngineError();
        return DB_ERR_STATEMENT;
    }
    ret = Fetch();
    if (ret == DB_ERR_BUSY) return DB_ERR_BUSY;
    if (ret != CMS_OK) return Classify(ErrorCode(), sql);

    if (!select) {
        SetChanges(sqlite3_changes(CurrentHandle()));
        EndStatement();
    }
    return FinishExecute(sql, select, start);
}

int32_t CMSdbSQLite::Fetch() {
    if (statement_ == nullptr) {
        stepStatus_ = -1;
        return DB_ERR_NOT_READY;
    }
    // SQLite restarts a statement stepped past its end: exhausted rows stay exhausted.
    if (stepStatus_ == SQLITE_DONE) return CMS_OK;
    stepStatus_ = sqlite3_step(statement_);
    if (stepStatus_ == SQLITE_ROW || stepStatus_ == SQLITE_DONE) return CMS_OK;
    RecordEngineError();
    return stepStatus_ == SQLITE_BUSY ? DB_ERR_BUSY : DB_ERR_COLUMN_VALUE;
}

bool CMSdbSQLite::IsEnd() { return stepStatus_ != SQLITE_ROW; }

int32_t CMSdbSQLite::EndStatement() {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
    statement_ = nullptr;
    stepStatus_ = -1;
    return CMS_OK;
}

int32_t CMSdbSQLite::ColumnCount() {
    return statement_ != nullptr ? sqlite3_column_count(statement_) : 0;
}

int32_t CMSdbSQLite::ColumnName(char* buffer, int32_t index) {
    if (buffer == nullptr) return DB_ERR_ARGUMENT;
    buffer[0] = '\0';
    if (statement_ == nullptr) return DB_ERR_NOT_READY;
    if (index < 0 || index >= ColumnCount()) return DB_ERR_COLUMN_NAME;
    const char* name = sqlite3_column_name(statement_, index);
    if (name == nullptr) return DB_ERR_COLUMN_NAME;
    strncpy(buffer, name, kDbColumnNameSize - 1);
    buffer[kDbColumnNameSize - 1] = '\0';
    return CMS_OK;
}

int32_t CMSdbSQLite::ColumnText(int32_t index, const char** text, size_t* length) {
    if (text == nullptr || length == nullptr) return DB_ERR_ARGUMENT;
    *text = nullptr;
    *length = 0;
    if (statement_ == nullptr) return DB_ERR_NOT_READY;
    // Column values exist only while a row is current.
    if (IsEnd() || index < 0 || index >= ColumnCount()) return DB_ERR_COLUMN_VALUE;
    int type = sqlite3_column_type(statement_, index);
    if (type == SQLITE_BLOB) return DB_ERR_COLUMN_VALUE;
    if (type == SQLITE_NULL) return CMS_OK;
    const char* value = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    if (value == nullptr) return DB_ERR_COLUMN_VALUE;
    size_t bytes = static_cast<size_t>(sqlite3_column_bytes(statement_, index));
    *text = value;
    *length = type == SQLITE_TEXT ? TrimmedTextLength(value, bytes) : bytes;
    return CMS_OK;
}

int32_t CMSdbSQLite::Commit() {
    if (!IsAttached()) return DB_ERR_COMMIT;
    Trace("%s Start\n", "COMMIT");
    for (const auto& file : Stores()) {
        SetCurrentStore(file.get());
        if (!file->inTransaction) continue;
        file->inTransaction = false;
        std::vector<std::string> removals;
        removals.swap(file->removals);
        Trace("db=[%s]\n", file->name.c_str());
        EndStatement();
        // The record directories go only once the rows that named them are gone for good: a
        // failed COMMIT keeps both the rows and their files.
        if (SendControl("COMMIT") != SQLITE_OK) return DB_ERR_COMMIT;
        for (const std::string& path : removals) CgiRemoveTree(path.c_str());
    }
    Trace("%s End\n", "COMMIT");
    return CMS_OK;
}

int32_t CMSdbSQLite::Rollback() {
    if (!IsAttached()) return DB_ERR_ROLLBACK;
    Trace("%s Start\n", "ROLLBACK");
    for (const auto& file : Stores()) {
        SetCurrentStore(file.get());
        Trace("db=[%s]\n", file->name.c_str());
        if (!file->inTransaction) continue;
        EndStatement();
        if (SendControl("ROLLBACK") != SQLITE_OK) return DB_ERR_ROLLBACK;
        file->inTransaction = false;
        file->removals.clear();
    }
    Trace("%s End\n", "ROLLBACK");
    return CMS_OK;
}

int32_t CMSdbSQLite::BeginImmediate(const char* text) {
    if (text == nullptr) return DB_ERR_ARGUMENT;
    int32_t ret = Route(text);
    if (ret != CMS_OK) return ret;
    int rc = SendControl("BEGIN IMMEDIATE");
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return DB_ERR_BUSY;
    if (rc != SQLITE_OK) return DB_ERR_BEGIN;
    CurrentStore()->inTransaction = true;
    return CMS_OK;
}

int32_t CMSdbSQLite::CloseFiles() {
    for (const auto& store : Stores()) {
        const OpenFile* file = static_cast<const OpenFile*>(store.get());
        sqlite3* db = file->db;
        if (!file->keepKey.empty() && IsIdle(db)) {
            CMSdbKeepSession(file->keepKey, db, CloseHandle);
            continue;
        }
        if (sqlite3_close(db) != SQLITE_OK) {
            closeStatus_ = DB_ERR_CLOSE;
            sqlite3_close_v2(db);  // the handle is released once its last use ends
        }
    }
    ClearStores();
    return closeStatus_;
}

int32_t CMSdbSQLite::Close() {
    EndStatement();
    if (IsAttached()) Rollback();
    ClearRoutes();
    return CloseFiles();
}
