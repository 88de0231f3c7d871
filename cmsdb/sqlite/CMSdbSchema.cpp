#include "cmsdb/sqlite/CMSdbSchema.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "cmsapp/CMSResult.h"

namespace {

int32_t Fail(std::string* error, const std::string& cause, int32_t code) {
    if (error) *error = cause;
    return code;
}

// The names of the tables of `db` into `tables`; false with `cause` when it cannot be read
// (for example a file that is not a database).
bool ListTables(sqlite3* db, std::set<std::string>& tables, std::string& cause) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1,
                                &statement, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            tables.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    sqlite3_finalize(statement);
    if (rc == SQLITE_DONE) return true;
    cause = sqlite3_errmsg(db);
    return false;
}

// Checks an existing file against the schema `script`: 0 when it holds every table of the
// schema (kept), 1 when it holds no table at all (an empty database, to be filled), otherwise
// DB_ERR_OPEN with the cause.
int32_t CheckExisting(sqlite3* db, const std::string& script, std::string* error) {
    std::set<std::string> present;
    std::string cause;
    if (!ListTables(db, present, cause)) return Fail(error, cause, DB_ERR_OPEN);
    if (present.empty()) return 1;
    sqlite3* model = nullptr;
    std::set<std::string> wanted;
    bool built = sqlite3_open(":memory:", &model) == SQLITE_OK &&
                 sqlite3_exec(model, script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                 ListTables(model, wanted, cause);
    sqlite3_close(model);
    if (!built) return Fail(error, "the schema cannot be read: " + cause, DB_ERR_ARGUMENT);
    for (const std::string& table : wanted) {
        if (present.count(table) == 0) {
            return Fail(error, "not a database of this schema (no table " + table + ")",
                        DB_ERR_OPEN);
        }
    }
    return CMS_OK;
}

// The text of the schema file `sqlPath`; false when it cannot be read or is empty.
bool ReadSchemaText(const char* sqlPath, std::string* text) {
    std::ifstream in(sqlPath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    *text = content.str();
    return in && !text->empty();
}

}  // namespace

int32_t CreateDatabaseFromSchema(const char* sqlPath, const char* dbPath, std::string* error) {
    if (!sqlPath || !dbPath || !*sqlPath || !*dbPath) {
        return Fail(error, "missing path", DB_ERR_ARGUMENT);
    }
    std::string text;
    if (!ReadSchemaText(sqlPath, &text))
        return Fail(error, std::string("cannot read ") + sqlPath, DB_ERR_ARGUMENT);

    // Claiming the name exclusively tells a new file from an existing one; neither the file
    // nor a symbolic link planted in its place is followed.
    const int fd = open(dbPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return Fail(error, strerror(errno), DB_ERR_OPEN);
    const bool created = fd >= 0;
    if (created) close(fd);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        std::string cause = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        if (created) unlink(dbPath);
        return Fail(error, cause, DB_ERR_OPEN);
    }
    if (!created) {
        // An existing file is kept when it is whole, filled when it is an empty database (as
        // a program that opened a missing file used to leave it), and refused otherwise.
        const int32_t ret = CheckExisting(db, text, error);
        if (ret != 1) {
            sqlite3_close(db);
            return ret == CMS_OK ? Fail(error, "exists", DB_ERR_OPEN) : ret;
        }
    }
    const std::string script = "BEGIN;\n" + text + "\nCOMMIT;";
    char* message = nullptr;
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
    std::string cause = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);  // an unfinished transaction is rolled back
    if (rc != SQLITE_OK) {
        if (created) unlink(dbPath);
        return Fail(error, cause, DB_ERR_STATEMENT);
    }
    return CMS_OK;
}

int32_t CheckDatabaseFile(const char* sqlPath, const char* dbPath, std::string* error) {
    std::string text;
    if (!ReadSchemaText(sqlPath, &text))
        return Fail(error, std::string("cannot read ") + sqlPath, DB_ERR_ARGUMENT);
    if (access(dbPath, F_OK) != 0) return Fail(error, strerror(errno), DB_ERR_FILE_MISSING);
    sqlite3* db = nullptr;
    int32_t ret = DB_ERR_OPEN;
    if (sqlite3_open_v2(dbPath, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        Fail(error, db ? sqlite3_errmsg(db) : "out of memory", DB_ERR_OPEN);
    } else {
        ret = CheckExisting(db, text, error);
        if (ret == 1) ret = Fail(error, "it holds no table", DB_ERR_FILE_MISSING);
    }
    sqlite3_close(db);
    return ret;
}
