// Reading 10,000 rows of 10 columns into a table object's row set (Select) and sorting them by
// two keys (Sort), against a plain prepare/step loop reading the same rows over the same file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cmsdb/CMSdbTable.h"
#include "cmsdb/sqlite/CMSdbSQLite.h"
#include "foundation/NUParamList.h"

namespace {

constexpr int kRows = 10000;
constexpr char kTable[] = "KRWML_TBL000000000012";
constexpr char kSelect[] =
    "select ID,COL000000001,COL000000002,COL000000003,COL000000004,COL000000005,"
    "COL000000006,COL000000007,COL000000008,COL000000009 from KRWML_TBL000000000012";

// A database directory with krwmlcom.db holding the rows; removed at exit.
class Data {
public:
    Data() {
        char pattern[] = "/tmp/krwmlbench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        dir_ = pattern;
        sqlite3* db = nullptr;
        if (sqlite3_open(Path().c_str(), &db) != SQLITE_OK) abort();
        std::string sql = std::string("BEGIN; CREATE TABLE ") + kTable +
                          " (ID TEXT PRIMARY KEY, COL000000001 TEXT, COL000000002 INTEGER,"
                          " COL000000003 TEXT, COL000000004 TEXT, COL000000005 TEXT,"
                          " COL000000006 TEXT, COL000000007 TEXT, COL000000008 TEXT,"
                          " COL000000009 TEXT);";
        for (int i = 0; i < kRows; ++i) {
            char row[512];
            snprintf(row, sizeof row,
                     "INSERT INTO %s VALUES ('%012d','name %05d',%d,'group %02d',"
                     "'user%05d@example.com','a note of moderate length','x','y','z','w');",
                     kTable, i, (i * 7919) % kRows, (i * 31) % 100, i % 20, i);
            sql += row;
        }
        sql += "COMMIT;";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) abort();
        sqlite3_close(db);
    }
    ~Data() {
        unlink(Path().c_str());
        rmdir(dir_.c_str());
    }
    std::string Dir() const { return dir_ + "/"; }
    std::string Path() const { return dir_ + "/krwmlcom.db"; }

private:
    std::string dir_;
};

const Data& TheData() {
    static Data data;
    return data;
}

void OpenConnection(CMSdbSQLite& conn) {
    NUParamList routing;
    routing.AddText("KRWML_TBL00000000001", "krwmlcom.db");
    if (conn.Open(TheData().Dir().c_str(), TheData().Dir().c_str(), &routing, 5) != 0) abort();
}

// The baseline: the same rows read with the library alone.
void BM_PlainStepLoop(benchmark::State& state) {
    sqlite3* db = nullptr;
    if (sqlite3_open(TheData().Path().c_str(), &db) != SQLITE_OK) abort();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
        size_t bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < 10; ++c) {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                bytes += text ? strlen(reinterpret_cast<const char*>(text)) : 0;
            }
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainStepLoop)->Unit(benchmark::kMillisecond);

void BM_Select(benchmark::State& state) {
    CMSdbSQLite conn;
    OpenConnection(conn);
    CMSdbTable table("KRWML");
    table.SetSql(kSelect);
    for (auto _ : state) {
        if (table.Select(&conn) != 0 || table.RowCount() != kRows) abort();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Select)->Unit(benchmark::kMillisecond);

// Sort by group (numeric descending), then name (text ascending); each round sorts a fresh
// row set, whose Select is left out of the time.
void BM_SortTwoKeys(benchmark::State& state) {
    CMSdbSQLite conn;
    OpenConnection(conn);
    CMSdbTable table("KRWML");
    table.SetSql(kSelect);
    NUParamList keys;
    keys.AddText("2", "-2");
    keys.AddText("1", "1");
    for (auto _ : state) {
        state.PauseTiming();
        if (table.Select(&conn) != 0) abort();
        state.ResumeTiming();
        if (table.Sort(&keys) != 0) abort();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortTwoKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
