// Reading result columns: names, values, NULL and the trimming of text values; binding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/sqlite/CMSdbSQLite.h"
#include "tests/support/DbBackend.h"

namespace {

class Values : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        testsupport::BackendTest::SetUp();
        ASSERT_TRUE(stores_->Exec("krwmlcom.db",
                                  "INSERT INTO KRWMLTM_LASTID_SYS VALUES ('2', 'abc');"
                                  "INSERT INTO KRWMLTM_LASTID_SYS VALUES ('3', 'def');"));
    }

    // SQLite's last step result, where the backend is SQLite.
    void ExpectStepStatus(int32_t want) {
        if (auto* sqlite = dynamic_cast<CMSdbSQLite*>(conn_.get())) {
            EXPECT_EQ(sqlite->StepStatus(), want);
        }
    }

    // The value of column `index` of the current row; "<null>" for SQL NULL.
    std::string Value(int32_t index, int32_t* ret) {
        char* value = nullptr;
        *ret = conn_->ColumnValue(&value, index);
        std::string text = value ? value : "<null>";
        free(value);
        return text;
    }
};

TEST_P(Values, TextValuesAreTrimmedNumbersAndNullAreNot) {
    // A binary value has no common literal.
    const std::string binary = stores_->IsServer() ? "'\\x00ff'::bytea" : "x'00ff'";
    ASSERT_EQ(conn_->Execute(("select NULL, '', 'abc \r\n', "
                              "'\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80\r\n', "
                              "'a\xE3\x80\x80', '  x  ', 42, 1.5, " +
                              binary +
                              ", 'z' AS LAST "
                              "from KRWMLTM_LASTID_SYS where TABLE_KIND='2'")
                                 .c_str(),
                             nullptr),
              0)
        << conn_->ErrorMessage();
    struct Case {
        int32_t index;
        const char* want;
        int32_t ret;
    } cases[] = {
        {0, "<null>", 0},
        {1, "", 0},
        {2, "abc", 0},
        {3, "", 0},  // only ideographic spaces
        {4, "a\xE3\x80\x80", 0},
        {5, "  x", 0},
        {6, "42", 0},
        {7, "1.5", 0},
        {8, "<null>", DB_ERR_COLUMN_VALUE},  // BLOB
        {10, "<null>", DB_ERR_COLUMN_VALUE},
        {-1, "<null>", DB_ERR_COLUMN_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        int32_t ret = 0;
        EXPECT_EQ(Value(c.index, &ret), c.want);
        EXPECT_EQ(ret, c.ret);
    }
    EXPECT_EQ(conn_->ColumnCount(), 10);
    char name[kDbColumnNameSize];
    EXPECT_EQ(conn_->ColumnName(name, 9), 0);
    EXPECT_STREQ(name, "LAST");
    EXPECT_EQ(conn_->ColumnName(name, 10), DB_ERR_COLUMN_NAME);
}

TEST_P(Values, RowsAreReadOneAtATimeAndEndCleanly) {
    ASSERT_EQ(
        conn_->Execute("select TABLE_KIND from KRWMLTM_LASTID_SYS order by TABLE_KIND", nullptr),
        0);
    std::string seen;
    while (!conn_->IsEnd()) {
        int32_t ret = 0;
        seen += Value(0, &ret);
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(conn_->Fetch(), 0);
    }
    EXPECT_EQ(seen, "23");
    ExpectStepStatus(101);
    int32_t ret = 0;
    Value(0, &ret);
    EXPECT_EQ(ret, DB_ERR_COLUMN_VALUE);  // no current row
    // Fetching on after the end never starts the rows over.
    for (int more = 0; more < 2; ++more) {
        EXPECT_EQ(conn_->Fetch(), 0);
        EXPECT_TRUE(conn_->IsEnd());
        ExpectStepStatus(101);
    }
    EXPECT_EQ(conn_->EndStatement(), 0);
    ExpectStepStatus(-1);
    EXPECT_EQ(conn_->Fetch(), DB_ERR_NOT_READY);
}

TEST_P(Values, TheParameterIsBoundNeverSpliced) {
    ASSERT_EQ(
        conn_->Execute("select LAST_ID from KRWMLTM_LASTID_SYS where TABLE_KIND=?", "2' or '1'='1"),
        0);
    EXPECT_TRUE(conn_->IsEnd());
    EXPECT_EQ(conn_->Fetch(), 0);
    EXPECT_TRUE(conn_->IsEnd());  // a query without rows stays without rows
    ASSERT_EQ(conn_->Execute("select LAST_ID from KRWMLTM_LASTID_SYS where TABLE_KIND=?", "3"), 0);
    int32_t ret = 0;
    EXPECT_EQ(Value(0, &ret), "def");
    // A parameter for a statement without "?" cannot be bound.
    EXPECT_EQ(conn_->Execute("select LAST_ID from KRWMLTM_LASTID_SYS", "3"), DB_ERR_STATEMENT);
    EXPECT_NE(conn_->ErrorCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Values, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
