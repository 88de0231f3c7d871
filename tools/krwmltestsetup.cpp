// krwmltestsetup: prepares installations for the end-to-end and application tests (it exists
// only for them; the suite never runs it). Three commands:
//   krwmltestsetup sql <database file> <sql file>
//       creates the database file from the SQL file, as the installation tool does;
//   krwmltestsetup exec <database file> <statement>
//       runs one statement;
//   krwmltestsetup session <share directory> <user id or -> <password>
//       writes a session file created now under <share>session/ (without a "userid" entry
//       for "-") and prints its session key, the value of the "krwmlsid" cookie.
// Exits 0 on success, 1 with a message on standard error otherwise.
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSScramble.h"
#include "cmsdb/sqlite/CMSdbSchema.h"
#include "tmcom/comCgiInput.h"

namespace {

int Fail(const std::string& message) {
    fprintf(stderr, "krwmltestsetup: %s\n", message.c_str());
    return 1;
}

int RunSql(const char* dbPath, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath, &db) != SQLITE_OK) {
        sqlite3_close(db);
        return Fail(std::string("cannot open ") + dbPath);
    }
    char* message = nullptr;
    const std::string wrapped = "BEGIN;\n" + sql + "\nCOMMIT;";
    const int rc = sqlite3_exec(db, wrapped.c_str(), nullptr, nullptr, &message);
    const std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : Fail(std::string(dbPath) + ": " + error);
}

int WriteSession(const std::string& shareDir, const std::string& userId, const char* password) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    unsigned int random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) return Fail("no random source");
    char id[64];  // room for every field the format could print
    snprintf(id, sizeof id, "%04d%02d%02d%02d%010u", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_min, random % 1000000000u);
    const std::string dir =
        shareDir + "session/" + std::string(id, 8) + "/" + std::string(id + 8, 2) + "/";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Fail("cannot create " + dir);

    char scrambled[kScrambledMax + 1];
    if (ScrambleText(password, scrambled, sizeof scrambled) < 0) return Fail("scramble failed");
    std::ofstream file(dir + (id + 10), std::ios::binary);
    if (userId != "-") file << "userid=" << userId << "\r\n";
    file << "pwd=" << scrambled << "\r\n";
    if (!file) return Fail("cannot write the session file");

    if (ScrambleText(id, scrambled, sizeof scrambled) < 0) return Fail("scramble failed");
    char* key = CgiUrlEncode(scrambled);
    if (!key) return Fail("out of memory");
    printf("%s\n", key);
    free(key);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "sql" && argc == 4) {
        std::string cause;
        if (CreateDatabaseFromSchema(argv[3], argv[2], &cause) != CMS_OK) {
            return Fail(std::string(argv[2]) + ": " + cause);
        }
        return 0;
    }
    if (command == "exec" && argc == 4) return RunSql(argv[2], argv[3]);
    if (command == "session" && argc == 5) return WriteSession(argv[2], argv[3], argv[4]);
    return Fail("usage: sql <db> <file> | exec <db> <statement> | session <share> <user> <pwd>");
}
