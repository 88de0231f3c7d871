#include "cmsdb/CMSdbSchema.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cmsapp/CMSResult.h"

namespace {

int32_t Fail(std::string* error, const std::string& cause, int32_t code) {
    if (error) *error = cause;
    return code;
}

}  // namespace

int32_t CreateDatabaseFromSchema(const char* sqlPath, const char* dbPath, std::string* error) {
    if (!sqlPath || !dbPath || !*sqlPath || !*dbPath) {
        return Fail(error, "missing path", DB_ERR_ARGUMENT);
    }
    std::ifstream in(sqlPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty()) return Fail(error, std::string("cannot read ") + sqlPath, DB_ERR_ARGUMENT);

    // Claiming the name exclusively keeps an existing database (and a symbolic link planted
    // in its place) untouched.
    const int fd = open(dbPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Fail(error, errno == EEXIST ? "exists" : strerror(errno), DB_ERR_OPEN);
    }
    close(fd);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string cause = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        unlink(dbPath);
        return Fail(error, cause, DB_ERR_OPEN);
    }
    const std::string script = "BEGIN;\n" + text.str() + "\nCOMMIT;";
    char* message = nullptr;
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
    std::string cause = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        unlink(dbPath);
        return Fail(error, cause, DB_ERR_STATEMENT);
    }
    return CMS_OK;
}
