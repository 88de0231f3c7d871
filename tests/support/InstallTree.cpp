#include "tests/support/InstallTree.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cmsbase/CMSScramble.h"
#include "tests/support/DbFixture.h"
#include "tmcom/comCgiInput.h"

namespace testsupport {

namespace fs = std::filesystem;

InstallTree::InstallTree() {
    const fs::path dist = fs::path(KRWML_SOURCE_DIR) / "dist";
    for (const char* part : {"krwmldata", "krwmllocal", "krwmlpage"}) {
        std::error_code ec;
        fs::copy(dist / part, fs::path(root()) / part, fs::copy_options::recursive, ec);
        if (ec) ADD_FAILURE() << "cannot copy " << part << ": " << ec.message();
    }
    fs::create_directories(dbDir());
    std::string error;
    for (const char* name : {"krwmlcom", "krwmlpri"}) {
        if (!DbFixture::BuildDatabase(DbFixture::SchemaPath(std::string(name) + ".sql"),
                                      dbDir() + name + ".db", &error)) {
            ADD_FAILURE() << "cannot build " << name << ".db: " << error;
        }
    }
}

void InstallTree::AddUser(const std::string& userId, const std::string& login) {
    const std::string sql =
        "INSERT INTO KRWML_TBL000000000011 (ID, COL000000001, COL000000002, COL000000004) "
        "VALUES ('" + userId + "', 'Test User', '" + login + "', 'user@example.com');";
    sqlite3* db = nullptr;
    char* message = nullptr;
    if (sqlite3_open((dbDir() + "krwmlcom.db").c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << "cannot add user " << userId << ": " << (message ? message : "open");
    }
    sqlite3_free(message);
    sqlite3_close(db);
}

std::string InstallTree::AddSession(const std::string& userId, const std::string& password) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char date[16];
    snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday);
    char bucket[4];
    snprintf(bucket, sizeof bucket, "%02d", local.tm_min);
    char name[16];
    snprintf(name, sizeof name, "%010d", static_cast<int>(rand() % 1000000000));

    char scrambledPwd[kScrambledMax + 1];
    if (ScrambleText(password.c_str(), scrambledPwd, sizeof scrambledPwd) < 0) {
        ADD_FAILURE() << "cannot scramble the password";
    }
    const std::string dir = shareDir() + "session/" + date + "/" + bucket + "/";
    fs::create_directories(dir);
    std::string body;
    if (!userId.empty()) body += "userid=" + userId + "\r\n";
    body += std::string("pwd=") + scrambledPwd + "\r\n";
    WriteFileOrFail(dir + name, body);

    const std::string id = std::string(date) + bucket + name;
    char scrambledId[kScrambledMax + 1];
    if (ScrambleText(id.c_str(), scrambledId, sizeof scrambledId) < 0) {
        ADD_FAILURE() << "cannot scramble the session id";
    }
    char* encoded = CgiUrlEncode(scrambledId);
    std::string key = encoded ? encoded : "";
    free(encoded);
    return key;
}

void InstallTree::Remove(const std::string& relative) {
    std::error_code ec;
    fs::remove_all(at(relative), ec);
}

void InstallTree::Write(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(at(relative)).parent_path());
    WriteFileOrFail(at(relative), bytes);
}

}  // namespace testsupport
