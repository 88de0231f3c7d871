// Column definitions: reading a table's columns in one language, adding, changing, deleting
// and moving them, and refusing ids that would change the generated SQL.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbColumn.h"
#include "foundation/NUParamList.h"
#include "tests/support/DbBackend.h"
#include "tests/support/DbRows.h"
#include "tests/support/ForkedChild.h"

namespace {

using testsupport::ColumnValues;

constexpr char kCom[] = "krwmlcom.db";

class ColumnMetadata : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        testsupport::BackendTest::SetUp();
        if (HasFatalFailure()) return;
    }

    // A definition of table `table` with its Japanese name (none when `name` is empty).
    void Define(const std::string& table, int id, int seqno, const std::string& name,
                int type = 1) {
        stores_->Exec(kCom,
                      "INSERT INTO KRWMLTM_COLUMN (TABLE_ID,COLUMN_ID,COLUMN_TYPE,NAME_A,SEQNO) "
                      "VALUES ('" +
                          table + "'," + std::to_string(id) + "," + std::to_string(type) +
                          ",'COL00000000" + std::to_string(id) + "'," + std::to_string(seqno) +
                          ")");
        if (!name.empty()) {
            stores_->Exec(
                kCom, "INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID,COLUMN_ID,LANG_ID,NAME) VALUES ('" +
                          table + "'," + std::to_string(id) + ",'ja','" + name + "')");
        }
    }

    std::string Seqnos(const std::string& table) {
        std::string all;
        for (const std::string& v :
             stores_->Query(kCom,
                            "SELECT COLUMN_ID || '=' || SEQNO FROM KRWMLTM_COLUMN WHERE "
                            "TABLE_ID='" +
                                table + "' ORDER BY COLUMN_ID")) {
            all += v + ";";
        }
        return all;
    }
};

TEST_P(ColumnMetadata, SelectsListedColumnsInDisplayOrderWithTheirLanguageTexts) {
    Define("000000000011", 1, 30, "名前");
    Define("000000000011", 2, 20, "ログイン");
    Define("000000000011", 4, 10, "アドレス");
    Define("000000000011", 5, 5, "");  // no text in any language: never listed
    Define("000000000099", 1, 1, "other table");

    CMSdbColumn columns("KRWML", "ja");
    ASSERT_EQ(columns.SelectTableColumns(conn_.get(), "000000000011", "1,4"), CMS_OK);
    EXPECT_EQ(ColumnValues(columns, "COLUMN_ID"), (std::vector<std::string>{"4", "1"}));
    EXPECT_EQ(ColumnValues(columns, "NAME"), (std::vector<std::string>{"アドレス", "名前"}));

    ASSERT_EQ(columns.SelectTableColumns(conn_.get(), "000000000011", "2"), CMS_OK);
    EXPECT_EQ(ColumnValues(columns, "NAME"), (std::vector<std::string>{"ログイン"}));

    ASSERT_EQ(columns.SelectTableColumns(conn_.get(), "000000000011", nullptr), CMS_OK);
    EXPECT_EQ(ColumnValues(columns, "COLUMN_ID"), (std::vector<std::string>{"4", "2", "1"}));

    // The row set has the documented columns in the documented order.
    const std::vector<std::string> names = {
        "TABLE_ID", "COLUMN_ID", "COLUMN_TYPE", "COLUMN_LEN",  "NOCHG",  "MUSTCHK",
        "PKEY",     "UNIQ",      "REGIST_DATE", "UPDATE_DATE", "NAME_A", "NAME_O",
        "NAME",     "PREVAL",    "SELVAL",      "COLUMN_ATTR", "NOTE",   "SEQNO"};
    for (size_t i = 0; i < names.size(); ++i) {
        const char* name = nullptr;
        ASSERT_EQ(columns.GetValueAt(0, static_cast<int32_t>(i), &name), CMS_OK);
        EXPECT_EQ(name, names[i]);
    }

    // Another language lists nothing here: no texts exist in it.
    CMSdbColumn english("KRWML", "en");
    ASSERT_EQ(english.SelectTableColumns(conn_.get(), "000000000011", nullptr), CMS_OK);
    EXPECT_EQ(english.RowCount(), 0);
}

TEST_P(ColumnMetadata, RefusesIdsThatWouldChangeTheStatement) {
    Define("000000000011", 1, 1, "name");
    const std::string longId(33, '1');
    struct Case {
        const char* what;
        const char* tableId;
        const char* columnIds;
        int32_t want;
    } cases[] = {
        {"no table id", "", nullptr, DB_ERR_ARGUMENT},
        {"null table id", nullptr, nullptr, DB_ERR_ARGUMENT},
        {"table id over 32", longId.c_str(), nullptr, DB_ERR_VALUE_TOO_LONG},
        {"quote in table id", "x' OR '1'='1", nullptr, DB_ERR_VALUE_QUOTE},
        {"statement in id list", "000000000011", "1) OR (1=1", DB_ERR_VALUE_QUOTE},
        {"letter in id list", "000000000011", "1,x", DB_ERR_VALUE_QUOTE},
        {"empty element in id list", "000000000011", "1,,4", DB_ERR_VALUE_QUOTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMSdbColumn columns("KRWML", "ja");
        EXPECT_EQ(columns.SelectTableColumns(conn_.get(), c.tableId, c.columnIds), c.want);
        EXPECT_EQ(columns.DeleteColumns(conn_.get(), c.tableId, c.columnIds), c.want);
    }
    CMSdbColumn quoted("KRWML", "j'a");
    EXPECT_EQ(quoted.SelectTableColumns(conn_.get(), "000000000011", nullptr), DB_ERR_VALUE_QUOTE);

    CMSdbColumn columns("KRWML", "ja");
    EXPECT_EQ(columns.UpdateColumn(conn_.get(), "000000000011", "1 OR 1=1", nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, "x", nullptr),
              DB_ERR_VALUE_QUOTE);
    EXPECT_EQ(columns.UpdateColumn(conn_.get(), "000000000011", "1", "1,COLUMN_LEN=2", nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
              DB_ERR_VALUE_QUOTE);
    char columnId[12] = "";
    EXPECT_EQ(
        columns.AddColumn(conn_.get(), "000000000011", nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "1)--", columnId),
        DB_ERR_VALUE_QUOTE);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->QueryOne(kCom, "SELECT COUNT(*) FROM KRWMLTM_COLUMN"), "1");
}

TEST_P(ColumnMetadata, AddColumnAllocatesAfterTheLargestIdAndOrder) {
    Define("000000000011", 7, 12, "seven");
    Define("000000000011", 3, 4, "three");
    Define("000000000099", 50, 50, "other table");

    CMSdbColumn columns("KRWML", "ja");
    char columnId[12] = "";
    ASSERT_EQ(columns.AddColumn(conn_.get(), "000000000011", "16", "100", "0", "1", "0", "1",
                                "添付", "it's", "a,b", "attr", "note", nullptr, columnId),
              CMS_OK);
    EXPECT_STREQ(columnId, "13");
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->QueryOne(kCom,
                                "SELECT NAME_A || '|' || SEQNO || '|' || COLUMN_TYPE || '|' || "
                                "COLUMN_LEN || '|' || PREVAL || '|' || length(REGIST_DATE) "
                                "FROM KRWMLTM_COLUMN WHERE COLUMN_ID=13"),
              "COL000000013|13|16|100|it's|14");

    // The name is written as the column's text in the object's language, so it is listed.
    ASSERT_EQ(columns.SelectTableColumns(conn_.get(), "000000000011", "13"), CMS_OK);
    ASSERT_EQ(columns.RowCount(), 1);
    EXPECT_EQ(ColumnValues(columns, "NAME"), (std::vector<std::string>{"添付"}));
    EXPECT_EQ(ColumnValues(columns, "SELVAL"), (std::vector<std::string>{"a,b"}));
}

TEST_P(ColumnMetadata, AddColumnWithAGivenIdNamesSystemColumns) {
    struct Case {
        const char* columnId;
        const char* order;
        const char* nameA;
        const char* seqno;
    } cases[] = {
        {"-1", nullptr, "ID", "-1"},
        {"-6", "40", "SEQNO", "40"},
        {"1", nullptr, "COL000000001", "1"},
    };
    CMSdbColumn columns("KRWML", "ja");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columnId);
        char columnId[12];
        snprintf(columnId, sizeof columnId, "%s", c.columnId);
        ASSERT_EQ(columns.AddColumn(conn_.get(), "000000000011", nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    c.order, columnId),
                  CMS_OK);
        EXPECT_STREQ(columnId, c.columnId);
    }
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columnId);
        EXPECT_EQ(stores_->QueryOne(kCom, std::string("SELECT NAME_A || '|' || SEQNO FROM "
                                                      "KRWMLTM_COLUMN WHERE COLUMN_ID=") +
                                              c.columnId),
                  std::string(c.nameA) + "|" + c.seqno);
    }
    // The same key twice is a uniqueness failure of the table.
    char again[12] = "-1";
    EXPECT_EQ(
        columns.AddColumn(conn_.get(), "000000000011", nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, again),
        DB_ERR_CONSTRAINT);
}

TEST_P(ColumnMetadata, UpdateColumnChangesGivenValuesAndTheLanguageText) {
    Define("000000000011", 2, 2, "old");
    CMSdbColumn columns("KRWML", "ja");
    ASSERT_EQ(columns.UpdateColumn(conn_.get(), "000000000011", "2", "17", "", nullptr, nullptr,
                                   nullptr, nullptr, "COL000000002", "new", nullptr, "x,y", nullptr,
                                   "O'Neil", "9"),
              CMS_OK);
    // A language without a text row gets one.
    CMSdbColumn english("KRWML", "en");
    ASSERT_EQ(english.UpdateColumn(conn_.get(), "000000000011", "2", nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, "New", nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              CMS_OK);
    EXPECT_EQ(columns.UpdateColumn(conn_.get(), "000000000011", "99", "1", nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              DB_ERR_UPDATE_NO_ROW);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->QueryOne(
                  kCom,
                  "SELECT COLUMN_TYPE || '|' || coalesce(CAST(COLUMN_LEN AS TEXT),'null') || '|' "
                  "|| NOTE || '|' || SEQNO || '|' || length(UPDATE_DATE) FROM "
                  "KRWMLTM_COLUMN WHERE COLUMN_ID=2"),
              "17|null|O'Neil|9|14");
    EXPECT_EQ(stores_->Query(kCom,
                             "SELECT LANG_ID || '=' || NAME || '/' || coalesce(SELVAL,'') FROM "
                             "KRWMLTM_LCOLUMN ORDER BY LANG_ID"),
              (std::vector<std::string>{"en=New/", "ja=new/x,y"}));
}

TEST_P(ColumnMetadata, DeleteColumnsRemovesDefinitionsButKeepsTexts) {
    for (int id = 1; id <= 4; ++id) Define("000000000011", id, id, "c" + std::to_string(id));
    Define("000000000099", 1, 1, "other");
    CMSdbColumn columns("KRWML", "ja");
    ASSERT_EQ(columns.DeleteColumns(conn_.get(), "000000000011", "1,3"), CMS_OK);
    ASSERT_EQ(columns.DeleteColumns(conn_.get(), "000000000011", "4"), CMS_OK);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(
        stores_->Query(kCom, "SELECT TABLE_ID || ':' || COLUMN_ID FROM KRWMLTM_COLUMN ORDER BY 1"),
        (std::vector<std::string>{"000000000011:2", "000000000099:1"}));
    EXPECT_EQ(stores_->QueryOne(kCom, "SELECT COUNT(*) FROM KRWMLTM_LCOLUMN"), "5");

    ASSERT_EQ(columns.DeleteColumns(conn_.get(), "000000000011", nullptr), CMS_OK);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->QueryOne(kCom, "SELECT COUNT(*) FROM KRWMLTM_COLUMN"), "1");
}

TEST_P(ColumnMetadata, MoveColumnsRewritesTheOrderOfMovedColumns) {
    for (int id = 1; id <= 4; ++id) Define("000000000011", id, id * 10, "c" + std::to_string(id));
    Define("000000000099", 1, 15, "other table, between them in SEQNO");

    CMSdbColumn columns("KRWML", "ja");
    NUParamList third;
    third.AddText("TABLE_ID='000000000011' AND COLUMN_ID=3", "");
    EXPECT_GE(columns.MoveColumns(conn_.get(), "000000000011", &third, 1), 0);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(Seqnos("000000000011"), "1=10;2=30;3=20;4=40;");
    EXPECT_EQ(Seqnos("000000000099"), "1=15;");

    // Towards the end, limited so that the moved column lands last.
    NUParamList first;
    first.AddText("TABLE_ID='000000000011' AND COLUMN_ID=1", "");
    EXPECT_GE(columns.MoveColumns(conn_.get(), "000000000011", &first, -9), 0);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(Seqnos("000000000011"), "1=40;2=20;3=10;4=30;");

    EXPECT_EQ(columns.MoveColumns(conn_.get(), "x'", &first, 1), DB_ERR_VALUE_QUOTE);
}

// Processes adding columns to one table at the same time, each in its own request: every
// addition succeeds with an id of its own.
class ConcurrentColumns : public ::testing::TestWithParam<testsupport::DbBackend> {};

TEST_P(ConcurrentColumns, ProcessesAddingColumnsAllSucceed) {
    ResetProcessState();
    testsupport::BackendStores db(GetParam());
    constexpr int kProcesses = 4;
    constexpr int kEach = 8;
    const std::vector<int> codes = testsupport::RunTogether(kProcesses, [&](int) {
        for (int i = 0; i < kEach; ++i) {
            std::unique_ptr<CMSdbConnect> conn = db.NewConnection();
            CMSdbColumn columns("KRWML", "ja");
            char id[12] = "";
            if (db.OpenCommon(*conn, 30) != CMS_OK) return 1;
            const int32_t ret = columns.AddColumn(conn.get(), "000000000031", nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, id);
            if (ret != CMS_OK) return ret == DB_ERR_CONSTRAINT ? 2 : 3;
            if (conn->Commit() != CMS_OK) return 4;
        }
        return 0;
    });
    EXPECT_EQ(codes, std::vector<int>(kProcesses, 0)) << "2: an id was taken twice";
    EXPECT_EQ(db.QueryOne(kCom,
                          "SELECT COUNT(DISTINCT COLUMN_ID) || '/' || MAX(COLUMN_ID) FROM "
                          "KRWMLTM_COLUMN WHERE TABLE_ID='000000000031'"),
              std::to_string(kProcesses * kEach) + "/" + std::to_string(kProcesses * kEach));
}

INSTANTIATE_TEST_SUITE_P(Backends, ColumnMetadata, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentColumns, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
