// Registering users: 1,000 users, each with a new ID (NextId, which reads and records LAST_ID)
// and its row (InsertRecord, with the login and address checks), in one transaction. The
// baseline inserts the same 1,000 rows with one prepared statement of the SQLite C API in one
// transaction in the same run, so the ratio shows what ID allocation, the column rules and the
// statement building add. Figures: items_per_second = inserted users per second of wall time
// (the commit's write to disk is part of both).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbUser.h"
#include "cmsdb/sqlite/CMSdbSQLite.h"
#include "foundation/NUParamList.h"

namespace {

constexpr int kUsers = 1000;

// A common database built from the shipped schema in a fresh temporary directory.
class Database {
  public:
    Database() {
        char pattern[] = "/tmp/krwmlbench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        dir_ = pattern;
        std::ifstream in(std::string(KRWML_SOURCE_DIR) + "/dist/db/krwmlcom.sql");
        std::stringstream schema;
        schema << in.rdbuf();
        sqlite3* db = nullptr;
        if (sqlite3_open((dir_ + "/krwmlcom.db").c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "schema: %s\n", sqlite3_errmsg(db));
            std::abort();
        }
        sqlite3_close(db);
    }
    ~Database() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string dir() const { return dir_ + "/"; }
    std::string path() const { return dir_ + "/krwmlcom.db"; }

    // Empties the user table and the last-ID table between runs.
    void Clear() const {
        sqlite3* db = nullptr;
        sqlite3_open(path().c_str(), &db);
        sqlite3_exec(db, "DELETE FROM KRWML_TBL000000000011; DELETE FROM KRWMLTM_LASTID;", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }

  private:
    std::string dir_;
};

void BM_NextIdAndInsertRecord(benchmark::State& state) {
    Database db;
    NUParamList routing;
    routing.AddText("KRWMLTM_", "krwmlcom.db");
    routing.AddText("KRWML_TBL00000000001", "krwmlcom.db");
    for (auto _ : state) {
        state.PauseTiming();
        db.Clear();
        ResetProcessState();
        state.ResumeTiming();
        CMSdbSQLite conn;
        if (conn.Open(db.dir().c_str(), db.dir().c_str(), &routing, 5) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        char login[32];
        char id[kDbIdSize];
        for (int i = 0; i < kUsers; ++i) {
            CMSdbUser user;
            snprintf(login, sizeof login, "User%d", i);
            user.SetColumn("COL000000002", login);
            user.SetColumn("COL000000004", " user@example.jp");
            user.SetColumn("COL000000001", "name");
            if (user.InsertRecord(&conn, "000000000011", false, id, nullptr) != 0) {
                state.SkipWithError("insert failed");
                break;
            }
        }
        if (conn.Commit() != 0) state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

void BM_PlainPreparedInsert(benchmark::State& state) {
    Database db;
    for (auto _ : state) {
        state.PauseTiming();
        db.Clear();
        state.ResumeTiming();
        sqlite3* handle = nullptr;
        sqlite3_open(db.path().c_str(), &handle);
        sqlite3_busy_timeout(handle, 5000);
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(handle,
                           "INSERT INTO KRWML_TBL000000000011 (ID,COL000000001,COL000000002,"
                           "COL000000004) VALUES (?,?,?,?)",
                           -1, &stmt, nullptr);
        char id[16];
        char login[32];
        for (int i = 0; i < kUsers; ++i) {
            snprintf(id, sizeof id, "%012d", i);
            snprintf(login, sizeof login, "user%d", i);
            sqlite3_bind_text(stmt, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, "name", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, login, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 4, "user@example.jp", -1, SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                state.SkipWithError("insert failed");
                break;
            }
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(handle);
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

}  // namespace

BENCHMARK(BM_PlainPreparedInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NextIdAndInsertRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
