// Statement templates and the INSERT, UPDATE, DELETE and COUNT statements built from them.
#include <gtest/gtest.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbTable.h"
#include "foundation/NUDate.h"
#include "tests/support/DbBackend.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kSpaces(16, ' ');

TEST(TableBuild, InsertUpdateAndDeleteFromColumnValues) {
    CMSdbTable t("KRWML");
    std::string sql;
    EXPECT_EQ(t.BuildInsert(sql), DB_ERR_NOT_READY);  // no table name
    t.SetTableName("T");
    EXPECT_EQ(t.BuildInsert(sql), DB_ERR_NOT_READY);  // no column
    EXPECT_EQ(t.BuildUpdate(nullptr, sql), DB_ERR_NOT_READY);

    ASSERT_EQ(t.SetColumn("A", "x"), 0);
    ASSERT_EQ(t.SetColumnRaw("B", ""), 0);
    ASSERT_EQ(t.BuildInsert(sql), 0);
    EXPECT_EQ(sql, "INSERT INTO T (A,B) VALUES ('x',NULL)");
    ASSERT_EQ(t.BuildUpdate("K=1", sql), 0);
    EXPECT_EQ(sql, "UPDATE T SET A='x',B=null WHERE K=1");
    ASSERT_EQ(t.BuildUpdate("", sql), 0);
    EXPECT_EQ(sql, "UPDATE T SET A='x',B=null");
    ASSERT_EQ(t.BuildDelete("K=1", sql), 0);
    EXPECT_EQ(sql, "DELETE FROM T WHERE K=1");
    ASSERT_EQ(t.BuildDelete(nullptr, sql), 0);
    EXPECT_EQ(sql, "DELETE FROM T");

    // Setting a column again replaces it in place; a null value drops it; raw text stays raw.
    ASSERT_EQ(t.SetColumn("A", "it's"), 0);
    ASSERT_EQ(t.SetColumnRaw("C", "7"), 0);
    ASSERT_EQ(t.SetColumn("B", nullptr), 0);
    ASSERT_EQ(t.SetColumn("D", ""), 0);
    ASSERT_EQ(t.BuildInsert(sql), 0);
    EXPECT_EQ(sql, "INSERT INTO T (A,C,D) VALUES ('it''s',7,'')");
    EXPECT_EQ(t.SetColumn("", "x"), DB_ERR_ARGUMENT);
    t.ClearColumns();
    EXPECT_EQ(t.SetColumn("E", nullptr), 0);  // nothing to drop, nothing set
    EXPECT_EQ(t.BuildInsert(sql), DB_ERR_NOT_READY);
}

TEST(TableBuild, TemplateValuesFillPlaceholdersInOrder) {
    CMSdbTable t;
    std::string sql;
    EXPECT_EQ(t.BuildSql(sql), DB_ERR_NOT_READY);
    struct Case {
        const char* tmpl;
        std::vector<const char*> values;
        int32_t quotePosition;  // -2: no quoting
        const char* want;
    } cases[] = {
        {"select %s from %s", {"A", "T"}, -2, "select A from T"},
        {"a=%s and b=%s and c=%s", {"1", "2"}, -2, "a=1 and b=2 and c=%s"},
        {"where X='%s' and Y='%s'", {"it's", "o'k"}, 1, "where X='it's' and Y='o''k'"},
        {"where X='%s'", {"it's"}, -1, "where X='it''s'"},
        {"v=%s", {nullptr}, -2, "v="},
        {"100%d %s", {"x"}, -2, "100%d x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        t.SetQuote(-1, false);
        if (c.quotePosition != -2) t.SetQuote(c.quotePosition, true);
        ASSERT_EQ(t.SetSql(c.tmpl), 0);
        ASSERT_EQ(t.SetValues(c.values), 0);
        ASSERT_EQ(t.BuildSql(sql), 0);
        EXPECT_EQ(sql, kSpaces + c.want);
    }
    EXPECT_EQ(t.SetQuote(64, true), DB_ERR_ARGUMENT);
    EXPECT_EQ(t.SetValues(std::vector<const char*>(65, "x")), DB_ERR_ARGUMENT);
}

TEST(TableBuild, PhysicalColumnNames) {
    struct Case {
        int32_t id;
        const char* want;
    } cases[] = {{-1, "ID"},
                 {-2, "REGIST_DATE"},
                 {-3, "UPDATE_DATE"},
                 {-4, "UPDATE_USER_NM"},
                 {-5, "UPDATE_USER_ID"},
                 {-6, "SEQNO"},
                 {1, "COL000000001"},
                 {13, "COL000000013"},
                 {-7, "COL-00000007"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CMSdbPhysicalColumnName(c.id), c.want);
    }
}

class TableStatements : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        testsupport::BackendTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(
            stores_->Exec("krwmlcom.db",
                          "INSERT INTO KRWMLTM_COLUMN (TABLE_ID, COLUMN_ID, SEQNO) VALUES "
                          "('t1', 1, 1), ('t1', 2, 2), ('t2', 1, 1);"
                          "INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID, COLUMN_ID, LANG_ID, NAME) "
                          "VALUES ('t1', 1, 'ja', 'one'), ('t1', 2, 'ja', 'two'), "
                          "('t1', 2, 'en', 'two');"));
        conn_->SetTracePath(logs_.at("sql.log").c_str());
    }

    std::string Trace() const { return testsupport::ReadFileOrEmpty(logs_.at("sql.log")); }
    testsupport::TempDir logs_;
};

TEST_P(TableStatements, CountReplacesTheSelectListAndDropsTheOrder) {
    CMSdbTable t("KRWML");
    EXPECT_EQ(t.Count(conn_.get()), DB_ERR_NOT_READY);
    EXPECT_EQ(t.Count(nullptr), DB_ERR_ARGUMENT);
    t.SetSql(
        "select a.TABLE_ID, b.NAME from KRWMLTM_COLUMN a, KRWMLTM_LCOLUMN b "
        "where a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID order by NAME");
    EXPECT_EQ(t.Count(conn_.get()), 3);
    std::string counted = "SELECT COUNT(*) " + std::string(26, ' ') +
                          "from KRWMLTM_COLUMN a, KRWMLTM_LCOLUMN b where "
                          "a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID \r\n";
    EXPECT_NE(Trace().find(counted), std::string::npos) << Trace();

    // The bound parameter takes part in the count.
    t.SetSql("select NAME from KRWMLTM_LCOLUMN where LANG_ID=? ORDER  BY NAME");
    t.SetParameter("ja");
    EXPECT_EQ(t.Count(conn_.get()), 2);
    t.ClearParameter();

    // FROM inside a column name is taken for the FROM: the counted statement fails.
    t.SetSql("select DATE_FROM from KRWMLTM_VIEW");
    EXPECT_EQ(t.Count(conn_.get()), DB_ERR_STATEMENT);
    // A template without FROM is not run at all.
    t.SetSql("update KRWMLTM_COLUMN set SEQNO=9");
    EXPECT_EQ(t.Count(conn_.get()), DB_ERR_NO_FROM);
    EXPECT_EQ(conn_->InTransaction("KRWMLTM_COLUMN"), 0);
}

TEST_P(TableStatements, InsertUpdateDeleteRunAndStoreTheirFailures) {
    CMSdbTable t("KRWML");
    t.SetTableName("KRWMLTM_VIEW");
    t.SetColumn("VIEW_ID", "v'1");
    t.SetColumnRaw("VIEW_KIND", "3");
    ASSERT_EQ(t.Insert(conn_.get()), 0);

    ResetLastErrorCode();
    EXPECT_EQ(t.Insert(conn_.get()), DB_ERR_CONSTRAINT);
    EXPECT_EQ(GetLastErrorCode(), DB_ERR_CONSTRAINT);

    t.ClearColumns();
    t.SetColumn("NOTE", "n");
    t.SetParameter("v'1");
    EXPECT_EQ(t.Update(conn_.get(), "VIEW_ID=?"), 0);
    t.SetParameter("nothing");
    ResetLastErrorCode();
    EXPECT_EQ(t.Update(conn_.get(), "VIEW_ID=?"), DB_ERR_UPDATE_NO_ROW);
    EXPECT_EQ(GetLastErrorCode(), DB_ERR_UPDATE_NO_ROW);
    t.ClearParameter();

    CMSdbTable lc("KRWML");
    lc.SetTableName("KRWMLTM_LCOLUMN");
    lc.SetColumn("TABLE_ID", "none");
    lc.SetColumnRaw("COLUMN_ID", "1");
    lc.SetColumn("LANG_ID", "ja");
    ResetLastErrorCode();
    EXPECT_EQ(lc.Insert(conn_.get()), DB_ERR_FOREIGN_KEY);
    EXPECT_EQ(GetLastErrorCode(), DB_ERR_FOREIGN_KEY);

    EXPECT_EQ(t.Delete(conn_.get(), "VIEW_ID='v''1'"), 0);
    EXPECT_EQ(conn_->Changes(), 1);
    ASSERT_EQ(conn_->Commit(), 0);
    EXPECT_EQ(stores_->QueryOne("krwmlcom.db", "select count(*) from KRWMLTM_VIEW"), "0");
    EXPECT_EQ(t.Insert(nullptr), DB_ERR_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(Backends, TableStatements, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
