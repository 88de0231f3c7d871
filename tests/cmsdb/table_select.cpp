// Row sets: Select with paging, row access and lookups, SelectMax, Sort and Reorder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbTable.h"
#include "foundation/NUParamList.h"
#include "tests/support/DbBackend.h"
#include "tests/support/TempDir.h"

namespace {

class TableRows : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        testsupport::BackendTest::SetUp();
        if (HasFatalFailure()) return;
        // Views v01..v25 with SEQNO 1..25.
        std::string sql;
        for (int i = 1; i <= 25; ++i) {
            char row[128];
            snprintf(row, sizeof row,
                     "INSERT INTO KRWMLTM_VIEW (VIEW_ID, SEQNO, NOTE) VALUES ('v%02d', %d, %s);", i,
                     i, i % 5 == 0 ? "NULL" : "'n'");
            sql += row;
        }
        ASSERT_TRUE(stores_->Exec("krwmlcom.db", sql));
        table_.SetTableName("KRWMLTM_VIEW");
        table_.SetSql("select VIEW_ID, SEQNO, NOTE from KRWMLTM_VIEW order by VIEW_ID");
    }

    std::string At(int32_t row, int32_t position) {
        const char* value = nullptr;
        int32_t ret = table_.GetValueAt(row, position, &value);
        return ret == 0 ? value : "error " + std::to_string(ret);
    }
    CMSdbTable table_{"KRWML"};
};

TEST_P(TableRows, PagesKeepTheirRowsAndCountTheTotal) {
    struct Case {
        int32_t first, last;
        int32_t rowCount;
        int32_t firstHeld;  // first row with values
        int32_t lastHeld;   // last row slot
    } cases[] = {
        {0, 0, 25, 1, 25},    {11, 20, 25, 11, 20}, {0, 5, 5, 1, 5},
        {21, 30, 25, 21, 25}, {1, 25, 25, 1, 25},   {30, 40, 25, 30, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        ASSERT_EQ(table_.Select(conn_.get(), c.first, c.last), 0);
        EXPECT_EQ(table_.RowCount(), c.rowCount);
        EXPECT_EQ(At(0, 0), "VIEW_ID");
        for (int32_t row = 1; row <= c.lastHeld; ++row) {
            char id[16];
            snprintf(id, sizeof id, "v%02d", row);
            EXPECT_EQ(At(row, 0), row < c.firstHeld ? "" : id) << row;
        }
        if (c.lastHeld < c.rowCount) {
            EXPECT_EQ(At(c.lastHeld + 1, 0), "error -1107");
        }
    }
}

TEST_P(TableRows, RowAccessByNameAndLookups) {
    ASSERT_EQ(table_.Select(conn_.get()), 0);
    EXPECT_EQ(table_.ColumnIndex("seqno"), 1);
    EXPECT_EQ(table_.ColumnIndex("NOPE"), DB_ERR_NO_COLUMN);
    const char* value = nullptr;
    EXPECT_EQ(table_.GetValue(3, "Note", &value), 1);
    EXPECT_STREQ(value, "n");
    EXPECT_EQ(table_.GetValue(5, "NOTE", &value), 1);
    EXPECT_STREQ(value, "");  // NULL reads as empty
    EXPECT_EQ(table_.GetValue(3, "NOPE", &value), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(table_.GetValueAt(26, 0, &value), DB_ERR_ROW_RANGE);
    EXPECT_EQ(table_.GetValueAt(-1, 0, &value), DB_ERR_ROW_RANGE);
    EXPECT_EQ(table_.GetValueAt(1, 3, &value), DB_ERR_ARGUMENT);

    EXPECT_EQ(table_.FindRow("VIEW_ID", "v07"), 7);
    EXPECT_EQ(table_.FindRowAt(2, ""), 5);  // first NULL note
    EXPECT_EQ(table_.FindRow("VIEW_ID", "v7"), DB_ERR_NO_ROW);
    EXPECT_EQ(table_.FindRow("NOPE", "v07"), DB_ERR_NO_ROW);
    ASSERT_EQ(table_.SetValueAt(7, 0, "changed"), 0);
    EXPECT_EQ(table_.FindRow("VIEW_ID", "changed"), 7);

    // A failing Select leaves no row set.
    table_.SetSql("select NOPE from KRWMLTM_VIEW");
    EXPECT_EQ(table_.Select(conn_.get()), DB_ERR_STATEMENT);
    EXPECT_EQ(table_.RowCount(), 0);
    EXPECT_EQ(table_.GetValueAt(0, 0, &value), DB_ERR_NOT_READY);
    EXPECT_EQ(table_.ColumnIndex("VIEW_ID"), DB_ERR_NOT_READY);
}

TEST_P(TableRows, SelectMaxUsesTheObjectAndHidesFailures) {
    ASSERT_EQ(table_.SelectMax(conn_.get(), "VIEW_ID", "NOTE IS NULL"), 0);
    EXPECT_EQ(At(1, 0), "v25");
    ASSERT_EQ(table_.SelectMax(conn_.get(), "NOPE", nullptr), 0);
    EXPECT_EQ(table_.RowCount(), 0);
    EXPECT_EQ(table_.SelectMax(conn_.get(), "", nullptr), DB_ERR_ARGUMENT);
    CMSdbTable unnamed("KRWML");
    EXPECT_EQ(unnamed.SelectMax(conn_.get(), "SEQNO", nullptr), DB_ERR_NOT_READY);
}

std::unique_ptr<NUParamList> Keys(const std::vector<std::pair<const char*, const char*>>& keys) {
    auto list = std::make_unique<NUParamList>();
    for (const auto& [position, code] : keys) list->AddText(position, code);
    return list;
}

TEST_P(TableRows, SortOrdersByEachKeyInTurn) {
    table_.SetSql(
        "select NAME, KIND, SCORE from (select 'b' NAME, 1 KIND, '10' SCORE union all "
        "select 'a', 2, '9' union all select 'c', 3, '' union all "
        "select 'a', 4, '10' union all select 'd', 5, '-3') x "
        "join KRWMLTM_VIEW on VIEW_ID='v01'");
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        const char* want;  // KIND of the rows in order
        int32_t ret;
    } cases[] = {
        {{{"2", "-2"}, {"0", "1"}}, "41253", 0},  // numbers descending, empty last; then name
        {{{"2", "2"}}, "35214", 0},               // empty first; equal values keep their order
        {{{"2", "1"}}, "35142", 0},               // as text
        {{{"0", "-1"}, {"1", "-2"}}, "53142", 0},
        {{{"x", "1"}, {"9", "1"}, {"0", "7"}, {"0", "1"}}, "24135", 0},  // unusable keys skipped
        {{{"x", "1"}}, "12345", DB_ERR_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        ASSERT_EQ(table_.Select(conn_.get()), 0);
        EXPECT_EQ(table_.Sort(Keys(c.keys).get()), c.ret);
        std::string kinds;
        for (int32_t row = 1; row <= table_.RowCount(); ++row) kinds += At(row, 1);
        EXPECT_EQ(kinds, c.want);
    }
    // One row: nothing to sort, whatever the keys.
    table_.SetSql("select VIEW_ID from KRWMLTM_VIEW where VIEW_ID='v01'");
    ASSERT_EQ(table_.Select(conn_.get()), 0);
    EXPECT_EQ(table_.Sort(Keys({{"x", "x"}}).get()), 0);
}

class TableReorder : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        testsupport::BackendTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(stores_->Exec("krwmlcom.db",
                                  "INSERT INTO KRWMLTM_COLUMN (TABLE_ID, COLUMN_ID, NAME_A, SEQNO) "
                                  "VALUES ('t', 1, 'A', 10), ('t', 2, 'B', 20), ('t', 3, 'C', 30), "
                                  "('t', 4, 'D', 40), ('u', 1, 'A', 10);"));
        conn_->SetTracePath(logs_.at("sql.log").c_str());
        table_.SetTableName("KRWMLTM_COLUMN");
        for (const char* id : {"1", "2", "3", "4"}) {
            current_.AddText(Condition(id).c_str(), std::to_string(10 * atoi(id)).c_str());
        }
    }

    static std::string Condition(const char* id) {
        return std::string("TABLE_ID='t' AND COLUMN_ID=") + id;
    }
    std::string Order() const {
        std::string names;
        for (const std::string& name : stores_->Query(
                 "krwmlcom.db",
                 "select NAME_A from KRWMLTM_COLUMN where TABLE_ID='t' order by SEQNO")) {
            names += name;
        }
        return names;
    }
    size_t Updates() const {
        std::string text = testsupport::ReadFileOrEmpty(logs_.at("sql.log"));
        size_t count = 0;
        for (size_t at = text.find("UPDATE "); at != std::string::npos;
             at = text.find("UPDATE ", at + 1)) {
            ++count;
        }
        return count;
    }
    testsupport::TempDir logs_;
    CMSdbTable table_{"KRWML"};
    NUParamList current_;
};

TEST_P(TableReorder, MovesItemsAndRewritesOnlyTheRowsThatMoved) {
    struct Case {
        const char* item;
        int32_t distance;
        const char* want;
        int32_t ret;
        size_t updates;
    } cases[] = {
        {"3", 1, "ACBD", 1, 2},  {"2", -5, "ACDB", 3, 3},  // limited to the end
        {"1", 1, "ABCD", 0, 0},                            // already first
        {"4", -1, "ABCD", 0, 0},                           // already last
        {"4", 9, "DABC", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " by " + std::to_string(c.distance));
        ASSERT_TRUE(stores_->Exec(
            "krwmlcom.db", "UPDATE KRWMLTM_COLUMN SET SEQNO=COLUMN_ID*10 WHERE TABLE_ID='t'"));
        testsupport::WriteFileOrFail(logs_.at("sql.log"), "");
        NUParamList items;
        items.AddText(Condition(c.item).c_str(), "");
        EXPECT_EQ(
            table_.Reorder(conn_.get(), "SEQNO", &current_, &items, c.distance, true, nullptr),
            c.ret);
        ASSERT_EQ(conn_->Commit(), 0);
        EXPECT_EQ(Order(), c.want);
        EXPECT_EQ(Updates(), c.updates);
    }
    EXPECT_EQ(
        stores_->QueryOne("krwmlcom.db", "select SEQNO from KRWMLTM_COLUMN where TABLE_ID='u'"),
        "10");
}

TEST_P(TableReorder, ConditionsValuesAndArgumentsAreChecked) {
    NUParamList items;
    items.AddText(Condition("2").c_str(), "");
    NUParamList empty;
    EXPECT_EQ(table_.Reorder(conn_.get(), "SEQNO", &current_, &items, 0, true, nullptr),
              DB_ERR_ARGUMENT);
    EXPECT_EQ(table_.Reorder(conn_.get(), "SEQNO", &current_, &empty, 1, true, nullptr),
              DB_ERR_ARGUMENT);
    EXPECT_EQ(table_.Reorder(nullptr, "SEQNO", &current_, &items, 1, true, nullptr),
              DB_ERR_ARGUMENT);
    CMSdbTable unnamed("KRWML");
    EXPECT_EQ(unnamed.Reorder(conn_.get(), "SEQNO", &current_, &items, 1, true, nullptr),
              DB_ERR_NOT_READY);

    // A raw ordering value must be a number.
    NUParamList odd;
    odd.AddText(Condition("1").c_str(), "1; DROP TABLE X");
    odd.AddText(Condition("2").c_str(), "20");
    EXPECT_EQ(table_.Reorder(conn_.get(), "SEQNO", &odd, &items, 1, true, nullptr),
              DB_ERR_VALUE_QUOTE);
    // The extra condition limits the updates; a row it excludes fails the move.
    EXPECT_EQ(table_.Reorder(conn_.get(), "SEQNO", &current_, &items, 1, false, "NAME_A='zz'"),
              DB_ERR_UPDATE_NO_ROW);
    ASSERT_EQ(conn_->Rollback(), 0);
    EXPECT_EQ(Order(), "ABCD");
}

INSTANTIATE_TEST_SUITE_P(Backends, TableRows, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, TableReorder, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
