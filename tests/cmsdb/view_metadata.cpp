// Views and their column lists: stored SQL, ID allocation, selecting, changing and deleting
// views, and the columns of common and private views.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbView.h"
#include "cmsdb/CMSdbViewColumn.h"
#include "tests/support/DbBackend.h"
#include "tests/support/DbRows.h"
#include "tests/support/ForkedChild.h"

namespace {

using testsupport::ColumnValues;

constexpr char kCom[] = "krwmlcom.db";

class ViewMetadata : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        testsupport::BackendTest::SetUp();
        if (HasFatalFailure()) return;
    }

    void AddView(const std::string& id, const std::string& seqno, const char* sqlReal) {
        std::string sql = sqlReal == nullptr ? "NULL" : Literal(sqlReal);
        stores_->Exec(kCom, "INSERT INTO KRWMLTM_VIEW (VIEW_ID,SEQNO,TABLE_ID,SQL_REAL) VALUES (" +
                                Literal(id) + ",'" + seqno + "','000000000011'," + sql + ")");
    }

    static std::string Literal(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
    }

    // A column definition of the user table with a text in `lang` (none when empty), in the
    // database file `file`.
    void Define(const std::string& file, int id, const std::string& lang) {
        stores_->Exec(file,
                      "INSERT INTO KRWMLTM_COLUMN (TABLE_ID,COLUMN_ID,COLUMN_TYPE,NAME_A,SEQNO) "
                      "VALUES ('000000000011'," +
                          std::to_string(id) + ",1,'COL" + std::to_string(id) + "'," +
                          std::to_string(id) + ")");
        if (!lang.empty()) {
            stores_->Exec(file,
                          "INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID,COLUMN_ID,LANG_ID,NAME) VALUES "
                          "('000000000011'," +
                              std::to_string(id) + ",'" + lang + "','name" + std::to_string(id) +
                              "')");
        }
    }
};

TEST_P(ViewMetadata, GetViewSqlUnquotesTheStoredStatement) {
    struct Case {
        const char* id;
        const char* stored;  // null: SQL NULL
        int32_t want;
        const char* sql;
    } cases[] = {
        {"plain", "select * from T where A='x'", CMS_OK, "select * from T where A='x'"},
        {"quoted", "\"select * from T\"", CMS_OK, "select * from T"},
        {"opening", "\"select * from T", CMS_OK, "select * from T"},
        {"onequote", "\"", CMS_OK, ""},
        {"twoquotes", "\"\"", CMS_OK, ""},
        {"empty", "", DB_ERR_VIEW_NO_SQL, nullptr},
        {"null", nullptr, DB_ERR_VIEW_NO_SQL, nullptr},
        {"unknown", nullptr, DB_ERR_VIEW_UNDEFINED, nullptr},
    };
    for (const Case& c : cases) {
        if (std::string(c.id) != "unknown") AddView(c.id, c.id, c.stored);
    }
    CMSdbView views("KRWML");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const char* sql = "untouched";
        EXPECT_EQ(views.GetViewSql(conn_.get(), c.id, &sql), c.want);
        if (c.want == CMS_OK) {
            EXPECT_STREQ(sql, c.sql);
        }
    }
    // Without an output only the row is read.
    EXPECT_EQ(views.GetViewSql(conn_.get(), "unknown", nullptr), CMS_OK);
    EXPECT_EQ(views.GetViewSql(conn_.get(), "", nullptr), DB_ERR_ARGUMENT);
    // The id is bound, never spliced: a quote in it is just an unknown view.
    const char* sql = nullptr;
    EXPECT_EQ(views.GetViewSql(conn_.get(), "x' OR '1'='1", &sql), DB_ERR_VIEW_UNDEFINED);
}

TEST_P(ViewMetadata, AddViewAllocatesIdsFromTheViewKind) {
    CMSdbView views("KRWML");
    char first[kDbIdSize] = "";
    ASSERT_EQ(views.AddView(conn_.get(), "000000000011", "3", "form", "\"select * from T\"", "it's",
                            first),
              CMS_OK);
    char second[kDbIdSize] = "";
    ASSERT_EQ(views.AddView(conn_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, second),
              CMS_OK);
    ASSERT_EQ(conn_->Commit(), CMS_OK);

    EXPECT_EQ(strlen(first), 12u);
    EXPECT_GT(std::string(second), std::string(first));
    // The last-ID row of kind "2" was created by the first view and holds the second.
    EXPECT_EQ(
        stores_->QueryOne(kCom, "SELECT LAST_ID FROM KRWMLTM_LASTID_SYS WHERE TABLE_KIND='2'"),
        second);
    EXPECT_EQ(stores_->QueryOne(kCom,
                                "SELECT SEQNO || '|' || VIEW_KIND || '|' || NOTE || '|' || "
                                "length(REGIST_DATE) FROM KRWMLTM_VIEW WHERE VIEW_ID='" +
                                    std::string(first) + "'"),
              std::string(first) + "|3|it's|14");

    EXPECT_EQ(views.AddView(conn_.get(), nullptr, "1;DELETE FROM KRWMLTM_VIEW", nullptr, nullptr,
                            nullptr, nullptr),
              DB_ERR_VALUE_QUOTE);
    CMSdbView noPrefix("");
    EXPECT_EQ(noPrefix.AddView(conn_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              DB_ERR_NOT_READY);
}

TEST_P(ViewMetadata, SelectsUpdatesAndDeletesViewsByIdList) {
    AddView("v1", "3", "s1");
    AddView("v2", "1", "s2");
    AddView("v3", "2", "s3");
    AddView("x'y", "4", "s4");
    CMSdbView views("KRWML");
    ASSERT_EQ(views.SelectViews(conn_.get(), nullptr, 0, 0, false), CMS_OK);
    EXPECT_EQ(ColumnValues(views, "VIEW_ID"), (std::vector<std::string>{"v2", "v3", "v1", "x'y"}));
    EXPECT_EQ(views.ColumnIndex("SQL_REAL"), DB_ERR_NO_COLUMN);
    ASSERT_EQ(views.SelectViews(conn_.get(), "VIEW_ID<>'v3'", 1, 2, true), CMS_OK);
    EXPECT_EQ(views.RowCount(), 3);  // a full page reports the total
    const char* sql = nullptr;
    ASSERT_EQ(views.GetValue(1, "SQL_REAL", &sql), CMS_FOUND);
    EXPECT_STREQ(sql, "s2");

    ASSERT_EQ(views.UpdateViews(conn_.get(), "v1,x'y", "5", nullptr, "new", nullptr, "9", nullptr),
              CMS_OK);
    EXPECT_EQ(
        views.UpdateViews(conn_.get(), "nope", nullptr, nullptr, "new", nullptr, nullptr, nullptr),
        DB_ERR_UPDATE_NO_ROW);
    EXPECT_EQ(views.UpdateViews(conn_.get(), "v1", "5 OR 1=1", nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              DB_ERR_VALUE_QUOTE);
    EXPECT_EQ(views.UpdateViews(conn_.get(), "", "5", nullptr, nullptr, nullptr, nullptr, nullptr),
              DB_ERR_ARGUMENT);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->Query(
                  kCom,
                  "SELECT VIEW_ID || '=' || coalesce(CAST(VIEW_KIND AS TEXT),'') || SQL_REAL || "
                  "SEQNO || (CASE WHEN UPDATE_DATE IS NULL THEN 0 ELSE 1 END) FROM KRWMLTM_VIEW "
                  "ORDER BY 1"),
              (std::vector<std::string>{"v1=5new91", "v2=s210", "v3=s320", "x'y=5new91"}));

    ASSERT_EQ(views.DeleteViews(conn_.get(), "v2,x'y"), CMS_OK);
    ASSERT_EQ(views.DeleteViews(conn_.get(), "v1' OR '1'='1"), CMS_OK);  // matches no view
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->Query(kCom, "SELECT VIEW_ID FROM KRWMLTM_VIEW ORDER BY 1"),
              (std::vector<std::string>{"v1", "v3"}));
    ASSERT_EQ(views.DeleteViews(conn_.get(), "v1"), CMS_OK);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->Query(kCom, "SELECT VIEW_ID FROM KRWMLTM_VIEW"),
              (std::vector<std::string>{"v3"}));
    EXPECT_EQ(views.DeleteViews(conn_.get(), nullptr), DB_ERR_ARGUMENT);
}

TEST_P(ViewMetadata, ViewColumnsAreNumberedAfterTheLargestAndJoinedWithTheirTexts) {
    AddView("v1", "1", "s");
    for (int id = 1; id <= 4; ++id) Define(kCom, id, id == 3 ? "" : "ja");
    CMSdbViewColumn columns("KRWML", "v1", "ja", "");
    char id[12] = "";
    ASSERT_EQ(columns.AddViewColumn(conn_.get(), "000000000011", "4", "show", id), CMS_OK);
    EXPECT_STREQ(id, "1");
    for (const char* column : {"1", "3", "2"}) {
        ASSERT_EQ(columns.AddViewColumn(conn_.get(), "000000000011", column, nullptr, id), CMS_OK);
    }
    EXPECT_STREQ(id, "4");
    ASSERT_EQ(columns.AddViewColumn(conn_.get(), "000000000011", "2", nullptr, id), CMS_OK);
    EXPECT_STREQ(id, "5");
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->QueryOne(kCom, "SELECT COLSEQNO FROM KRWMLTM_VIEWCOLMN WHERE ID=5"), "5");

    // Put view column 5 first; column 3 has no Japanese text and is left out.
    ASSERT_EQ(columns.UpdateViewColumn(conn_.get(), "v1", "5", nullptr, nullptr, "0", "hide"),
              CMS_OK);
    ASSERT_EQ(columns.SelectViewColumns(conn_.get(), nullptr), CMS_OK);
    EXPECT_EQ(ColumnValues(columns, "ID"), (std::vector<std::string>{"5", "1", "2", "4"}));
    EXPECT_EQ(ColumnValues(columns, "COLUMN_ID"), (std::vector<std::string>{"2", "4", "1", "2"}));
    EXPECT_EQ(ColumnValues(columns, "COLVIEW"), (std::vector<std::string>{"hide", "show", "", ""}));
    EXPECT_EQ(ColumnValues(columns, "NAME"),
              (std::vector<std::string>{"name2", "name4", "name1", "name2"}));
    const char* first = nullptr;
    ASSERT_EQ(columns.GetValueAt(0, 0, &first), CMS_OK);
    EXPECT_STREQ(first, "TABLE_ID");
    const char* last = nullptr;
    ASSERT_EQ(columns.GetValueAt(0, 17, &last), CMS_OK);
    EXPECT_STREQ(last, "COLSEQNO");

    ASSERT_EQ(columns.SelectViewColumns(conn_.get(), "a.COLUMN_ID=2"), CMS_OK);
    EXPECT_EQ(columns.RowCount(), 2);
}

TEST_P(ViewMetadata, ViewColumnChecks) {
    AddView("v1", "1", "s");
    const std::string longId(33, '1');
    CMSdbViewColumn columns("KRWML", "v1", "ja", "");
    struct Case {
        const char* what;
        const char* viewId;
        const char* id;
        int32_t want;
    } cases[] = {
        {"no view id", "", "1", DB_ERR_ARGUMENT},
        {"no id", "v1", nullptr, DB_ERR_ARGUMENT},
        {"view id over 32", longId.c_str(), "1", DB_ERR_VALUE_TOO_LONG},
        {"id over 32", "v1", longId.c_str(), DB_ERR_VALUE_TOO_LONG},
        {"quote in view id", "v1'--", "1", DB_ERR_VALUE_QUOTE},
        {"id not an integer", "v1", "1 OR 1=1", DB_ERR_VALUE_QUOTE},
        {"no such column", "v1", "7", DB_ERR_UPDATE_NO_ROW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            columns.UpdateViewColumn(conn_.get(), c.viewId, c.id, nullptr, nullptr, "1", nullptr),
            c.want);
    }
    EXPECT_EQ(columns.AddViewColumn(conn_.get(), "000000000011", "1) --", nullptr, nullptr),
              DB_ERR_VALUE_QUOTE);
    EXPECT_EQ(columns.AddViewColumn(conn_.get(), nullptr, "1", nullptr, nullptr), DB_ERR_ARGUMENT);
    // The schema refuses a column list of a view that does not exist.
    CMSdbViewColumn orphan("KRWML", "nope", "ja", "");
    EXPECT_EQ(orphan.AddViewColumn(conn_.get(), "000000000011", "1", nullptr, nullptr),
              DB_ERR_FOREIGN_KEY);
    CMSdbViewColumn noView("KRWML", "", "ja", "");
    EXPECT_EQ(noView.SelectViewColumns(conn_.get(), nullptr), DB_ERR_NOT_READY);
    CMSdbViewColumn quotedLanguage("KRWML", "v1", "j'a", "");
    EXPECT_EQ(quotedLanguage.SelectViewColumns(conn_.get(), nullptr), DB_ERR_VALUE_QUOTE);
}

TEST_P(ViewMetadata, PrivateViewColumnsBelongToTheirOwner) {
    ASSERT_EQ(stores_->AttachPrivate(*conn_, "u1"), CMS_OK);
    const std::string file = "krwmlpriu1.db";
    // The definitions live in the common database only, as an installation has them.
    for (int id = 1; id <= 3; ++id) Define(kCom, id, "ja");
    // Another owner's column of the same view, already in the file.
    stores_->Exec(file,
                  "INSERT INTO KRWMLTMPR_VIEWCOLMN (VIEW_ID,ID,TABLE_ID,COLUMN_ID,COLSEQNO,"
                  "PRIVATE_ID) VALUES ('pv','7','000000000011',1,7,'u2')");

    CMSdbViewColumn columns("KRWML", "pv", "ja", "u1");
    char id[12] = "";
    ASSERT_EQ(columns.AddViewColumn(conn_.get(), "000000000011", "2", "it's shown", id), CMS_OK);
    EXPECT_STREQ(id, "1");  // numbered within the owner's columns
    ASSERT_EQ(columns.AddViewColumn(conn_.get(), "000000000011", "1", nullptr, id), CMS_OK);
    EXPECT_STREQ(id, "2");
    ASSERT_EQ(columns.AddViewColumn(conn_.get(), "000000000011", "3", nullptr, id), CMS_OK);
    // Listed before the request commits: its own new rows are seen.
    ASSERT_EQ(columns.SelectViewColumns(conn_.get(), nullptr), CMS_OK);
    EXPECT_EQ(ColumnValues(columns, "COLUMN_ID"), (std::vector<std::string>{"2", "1", "3"}));
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(
        stores_->Query(file, "SELECT ID || ':' || PRIVATE_ID FROM KRWMLTMPR_VIEWCOLMN ORDER BY ID"),
        (std::vector<std::string>{"1:u1", "2:u1", "3:u1", "7:u2"}));

    // Display order is numeric; every column comes with its definition and text.
    ASSERT_EQ(columns.UpdateViewColumn(conn_.get(), "pv", "1", nullptr, nullptr, "10", nullptr),
              CMS_OK);
    ASSERT_EQ(columns.SelectViewColumns(conn_.get(), nullptr), CMS_OK);
    EXPECT_EQ(ColumnValues(columns, "COLUMN_ID"), (std::vector<std::string>{"1", "3", "2"}));
    EXPECT_EQ(ColumnValues(columns, "COLSEQNO"), (std::vector<std::string>{"2", "3", "10"}));
    EXPECT_EQ(ColumnValues(columns, "NAME"), (std::vector<std::string>{"name1", "name3", "name2"}));
    EXPECT_EQ(ColumnValues(columns, "NAME_A"), (std::vector<std::string>{"COL1", "COL3", "COL2"}));
    EXPECT_EQ(ColumnValues(columns, "COLVIEW"), (std::vector<std::string>{"", "", "it's shown"}));
    const char* last = nullptr;
    ASSERT_EQ(columns.GetValueAt(0, 17, &last), CMS_OK);
    EXPECT_STREQ(last, "COLSEQNO");

    // The extra condition sees all three aliases.
    ASSERT_EQ(columns.SelectViewColumns(conn_.get(),
                                        "a.COLUMN_ID<>3 and b.COLUMN_TYPE=1 and "
                                        "c.NAME<>'name2'"),
              CMS_OK);
    EXPECT_EQ(ColumnValues(columns, "COLUMN_ID"), (std::vector<std::string>{"1"}));

    // Another owner's list, and a view without columns, are empty.
    CMSdbViewColumn quoted("KRWML", "pv", "ja", "u1' OR '1'='1");
    ASSERT_EQ(quoted.SelectViewColumns(conn_.get(), nullptr), CMS_OK);
    EXPECT_EQ(quoted.RowCount(), 0);
    CMSdbViewColumn empty("KRWML", "none", "ja", "u1");
    ASSERT_EQ(empty.SelectViewColumns(conn_.get(), nullptr), CMS_OK);
    EXPECT_EQ(empty.RowCount(), 0);
}

// Processes adding columns to one view at the same time, each in its own request: every
// addition succeeds with an id of its own, for a common and for a private view.
class ConcurrentViewColumns : public ::testing::TestWithParam<testsupport::DbBackend> {};

TEST_P(ConcurrentViewColumns, ProcessesAddingViewColumnsAllSucceed) {
    ResetProcessState();
    testsupport::BackendStores db(GetParam());
    ASSERT_TRUE(db.Exec(kCom, "INSERT INTO KRWMLTM_VIEW (VIEW_ID,SEQNO) VALUES ('v1','v1')"));
    {
        // The user's private store exists before the racers come.
        std::unique_ptr<CMSdbConnect> conn = db.NewConnection();
        ASSERT_EQ(db.OpenCommon(*conn), CMS_OK);
        ASSERT_EQ(db.AttachPrivate(*conn, "u1"), CMS_OK);
        ASSERT_EQ(conn->Commit(), CMS_OK);
    }
    constexpr int kProcesses = 4;
    constexpr int kEach = 8;
    for (const char* owner : {"", "u1"}) {
        SCOPED_TRACE(owner);
        const std::vector<int> codes = testsupport::RunTogether(kProcesses, [&](int) {
            for (int i = 0; i < kEach; ++i) {
                std::unique_ptr<CMSdbConnect> conn = db.NewConnection();
                CMSdbViewColumn columns("KRWML", "v1", "ja", owner);
                if (db.OpenCommon(*conn, 30) != CMS_OK ||
                    (*owner != '\0' && db.AttachPrivate(*conn, owner) != CMS_OK)) {
                    return 1;
                }
                const int32_t ret =
                    columns.AddViewColumn(conn.get(), "000000000011", "1", nullptr, nullptr);
                if (ret != CMS_OK) return ret == DB_ERR_CONSTRAINT ? 2 : 3;
                if (conn->Commit() != CMS_OK) return 4;
            }
            return 0;
        });
        EXPECT_EQ(codes, std::vector<int>(kProcesses, 0)) << "2: an id was taken twice";
        const std::string table = *owner == '\0' ? "KRWMLTM_VIEWCOLMN" : "KRWMLTMPR_VIEWCOLMN";
        EXPECT_EQ(db.QueryOne(*owner == '\0' ? kCom : "krwmlpriu1.db",
                              "SELECT COUNT(DISTINCT ID) || '/' || MAX(ID) FROM " + table),
                  std::to_string(kProcesses * kEach) + "/" + std::to_string(kProcesses * kEach));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewMetadata, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentViewColumns, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
