#include "tests/support/DbFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "cmsapp/CMSResult.h"
#include "cmsdb/sqlite/CMSdbSchema.h"

namespace testsupport {

namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

DbHandle OpenDb(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << (db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return nullptr;
    }
    return DbHandle(db);
}

}  // namespace

DbFixture::DbFixture(bool withDatabases) {
    mkdir(temp_.at("db").c_str(), 0700);
    mkdir(temp_.at("file").c_str(), 0700);
    if (!withDatabases) return;
    std::string error;
    if (!BuildDatabase(SchemaPath("krwmlcom.sql"), dbPath("krwmlcom.db"), &error)) {
        ADD_FAILURE() << error;
    }
    if (!BuildDatabase(SchemaPath("krwmlpri.sql"), dbPath("krwmlpri.db"), &error)) {
        ADD_FAILURE() << error;
    }
}

std::string DbFixture::SchemaPath(const std::string& name) {
    return std::string(KRWML_SOURCE_DIR) + "/dist/db/" + name;
}

bool DbFixture::BuildDatabase(const std::string& sqlPath, const std::string& dbPath,
                              std::string* error) {
    // The same creation the installation tool uses, so the tests run on what it makes.
    std::string cause;
    if (CreateDatabaseFromSchema(sqlPath.c_str(), dbPath.c_str(), &cause) != CMS_OK) {
        *error = sqlPath + " -> " + dbPath + ": " + cause;
        return false;
    }
    return true;
}

std::string DbFixture::CreatePrivateDb(const std::string& userId) const {
    std::string name = "krwmlpri" + userId + ".db";
    std::error_code ec;
    std::filesystem::copy_file(dbPath("krwmlpri.db"), dbPath(name), ec);
    if (ec) ADD_FAILURE() << "cannot copy the private template to " << name << ": " << ec.message();
    return name;
}

bool DbFixture::Exec(const std::string& fileName, const std::string& sql) const {
    DbHandle db = OpenDb(dbPath(fileName));
    if (!db) return false;
    char* message = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << fileName << ": " << sql << ": " << (message ? message : "failed");
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::string DbFixture::ExecError(const std::string& fileName, const std::string& sql) const {
    DbHandle db = OpenDb(dbPath(fileName));
    if (!db) return "cannot open " + fileName;
    char* message = nullptr;
    std::string error;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : "failed";
    }
    sqlite3_free(message);
    return error;
}

std::vector<std::string> DbFixture::Query(const std::string& fileName,
                                          const std::string& sql) const {
    std::vector<std::string> values;
    DbHandle db = OpenDb(dbPath(fileName));
    if (!db) return values;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << fileName << ": " << sql << ": " << sqlite3_errmsg(db.get());
        return values;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    if (rc != SQLITE_DONE)
        ADD_FAILURE() << fileName << ": " << sql << ": " << sqlite3_errmsg(db.get());
    sqlite3_finalize(stmt);
    return values;
}

std::string DbFixture::QueryOne(const std::string& fileName, const std::string& sql) const {
    std::vector<std::string> values = Query(fileName, sql);
    return values.empty() ? std::string() : values.front();
}

}  // namespace testsupport
