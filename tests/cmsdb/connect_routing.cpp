// Opening, attaching and routing statements to the common and private database files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/sqlite/CMSdbSQLite.h"
#include "tests/support/DbBackend.h"
#include "tests/support/DbConnection.h"
#include "tests/support/DbFixture.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::DbFixture;

class Routing : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        testsupport::BackendTest::SetUp();
        ASSERT_TRUE(stores_->Exec("krwmlcom.db",
                                  "INSERT INTO KRWML_TBL000000000011 (ID, COL000000002) "
                                  "VALUES ('u1', 'one');"));
        ASSERT_EQ(stores_->AttachPrivate(*conn_, "u1"), 0);
        ASSERT_EQ(conn_->Commit(), 0);
    }
};

TEST_P(Routing, StatementsRunOnTheFileOfTheirKeys) {
    struct Case {
        const char* sql;
        int32_t want;
        const char* file;  // file the statement was routed to; "" when routing failed
    } cases[] = {
        {"select * from KRWMLTM_COLUMN", 0, "krwmlcom.db"},
        {"select * from KRWMLTMPR_LASTID", 0, "krwmlpriu1.db"},
        {"select ID from KRWML_TBL000000000021", 0, "krwmlpriu1.db"},
        // Not a join: the first key in routing order decides, even with a private key inside.
        {"select ID from KRWML_TBL000000000011 where COL000000001 <> 'KRWMLTMPR_x'", 0,
         "krwmlcom.db"},
        // A join within one file.
        {"select a.TABLE_ID from KRWMLTM_COLUMN a, KRWMLTM_LCOLUMN b where a.TABLE_ID=b.TABLE_ID",
         0, "krwmlcom.db"},
        // A join over two files is refused.
        {"select a.ID from KRWML_TBL000000000011 a, KRWML_TBL000000000021 b where a.ID=b.ID",
         DB_ERR_TWO_FILES, ""},
        // Without WHERE it is no join: it runs on the first file, which lacks the second table.
        {"select a.ID from KRWML_TBL000000000011 a, KRWML_TBL000000000021 b", DB_ERR_STATEMENT,
         "krwmlcom.db"},
        // A join naming the private view-column list and common metadata runs on the last
        // key's file, where (one SQLite file being no other's) it finds no common table.
        {"select a.ID from KRWMLTMPR_VIEWCOLMN a,KRWMLTM_LCOLUMN c where a.TABLE_ID=c.TABLE_ID",
         DB_ERR_STATEMENT, "krwmlpriu1.db"},
        // Keys, keywords and commas inside quoted values never route.
        {"INSERT INTO KRWML_TBL000000000021 (ID, PRIVATE_ID, COL000000001) VALUES "
         "('r1', 'u1', 'see KRWMLTM_COLUMN and KRWML_TBL000000000011')",
         0, "krwmlpriu1.db"},
        {"update KRWML_TBL000000000021 set COL000000002='KRWML_TBL00000000001''s, from x "
         "where' where ID='r1'",
         0, "krwmlpriu1.db"},
        {"select ID from KRWML_TBL000000000021 where COL000000001 <> 'KRWMLTM_x'", 0,
         "krwmlpriu1.db"},
        {"select ID from KRWML_TBL000000000021 a where a.COL000000001='x, KRWMLTM_VIEW b where'", 0,
         "krwmlpriu1.db"},
        {"select ID from NOTHING where A='KRWMLTM_COLUMN'", DB_ERR_NO_ATTACHED, ""},
        {"select 'x from KRWMLTM_VIEW '", DB_ERR_NO_FROM, ""},
        {"select * from SOMETHING_ELSE", DB_ERR_NO_ATTACHED, ""},
        {"select 1", DB_ERR_NO_FROM, ""},
        {"update NOTHING set A=1", DB_ERR_NO_ATTACHED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(conn_->Execute(c.sql, nullptr), c.want);
        EXPECT_EQ(testsupport::CurrentStoreName(*conn_), c.file);
    }
}

TEST_P(Routing, OnlyLowerOrUpperSelectReadsOutsideATransaction) {
    ASSERT_EQ(conn_->Execute("SELECT ID from KRWML_TBL000000000011", nullptr), 0);
    EXPECT_FALSE(conn_->IsEnd());
    EXPECT_EQ(conn_->InTransaction("KRWML_TBL000000000011"), 0);

    // Mixed case is not recognised: the statement begins a transaction and is finished at once.
    ASSERT_EQ(conn_->Execute("Select ID from KRWML_TBL000000000011", nullptr), 0);
    EXPECT_TRUE(conn_->IsEnd());
    if (auto* sqlite = dynamic_cast<CMSdbSQLite*>(conn_.get())) {
        EXPECT_EQ(sqlite->StepStatus(), -1);
    }
    EXPECT_EQ(conn_->InTransaction("KRWML_TBL000000000011"), 1);
    EXPECT_EQ(conn_->InTransaction("KRWMLTMPR_LASTID"), 0);
    EXPECT_EQ(conn_->Rollback(), 0);
    EXPECT_EQ(conn_->InTransaction("KRWML_TBL000000000011"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Routing, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

// Missing and empty database files: a server store's absence is the server connection's own
// test.

TEST(Attach, MustExistRefusesMissingAndEmptyFiles) {
    ResetProcessState();
    DbFixture db;
    CMSdbSQLite conn;
    ASSERT_EQ(testsupport::OpenCommon(conn, db), 0);
    EXPECT_EQ(testsupport::AttachPrivate(conn, db, "nobody", false), DB_ERR_FILE_MISSING);
    testsupport::WriteFileOrFail(db.dbPath("krwmlpriempty.db"), "");
    EXPECT_EQ(testsupport::AttachPrivate(conn, db, "empty", false), DB_ERR_FILE_MISSING);
    EXPECT_EQ(testsupport::AttachPrivate(conn, db, "made"), 0);
    EXPECT_EQ(conn.Execute("select * from KRWMLTMPR_LASTID", nullptr), 0);
    // Without the check a missing file is still never created: opening it fails with the
    // engine's reason, and no key is left pointing at it.
    EXPECT_EQ(conn.Attach(testsupport::PrivateRouting("fresh").get(), false), DB_ERR_OPEN);
    EXPECT_EQ(conn.ErrorCode(), 14);  // SQLITE_CANTOPEN
    EXPECT_STRNE(conn.ErrorMessage(), "");
    EXPECT_FALSE(testsupport::FileExists(db.dbPath("krwmlprifresh.db")));
    EXPECT_EQ(conn.Execute("select * from KRWML_TBL000000000021", nullptr), 0);
    EXPECT_STREQ(conn.CurrentFileName(), "krwmlprimade.db");

    // The same for the common database: nothing is made in its place.
    std::filesystem::remove(db.dbPath("krwmlcom.db"));
    CMSdbSQLite fresh;
    EXPECT_EQ(testsupport::OpenCommon(fresh, db), DB_ERR_OPEN);
    EXPECT_EQ(fresh.ErrorCode(), 14);
    EXPECT_FALSE(testsupport::FileExists(db.dbPath("krwmlcom.db")));
}

class Unopened : public ::testing::TestWithParam<testsupport::DbBackend> {};

TEST_P(Unopened, NotReadyConnectionsAndMissingArguments) {
    ResetProcessState();
    testsupport::BackendStores stores(GetParam());
    std::unique_ptr<CMSdbConnect> opened = stores.NewConnection();
    CMSdbConnect& conn = *opened;
    EXPECT_EQ(conn.Execute("select * from KRWMLTM_VIEW", nullptr), DB_ERR_NOT_READY);
    EXPECT_EQ(conn.Commit(), DB_ERR_COMMIT);
    EXPECT_EQ(conn.Rollback(), DB_ERR_ROLLBACK);
    EXPECT_EQ(conn.Attach(nullptr, false), DB_ERR_ARGUMENT);
    EXPECT_EQ(conn.Execute(nullptr, nullptr), DB_ERR_ARGUMENT);
    char name[kDbColumnNameSize];
    EXPECT_EQ(conn.ColumnName(name, 0), DB_ERR_NOT_READY);
    EXPECT_EQ(conn.ColumnCount(), 0);
    EXPECT_TRUE(conn.IsEnd());
}

INSTANTIATE_TEST_SUITE_P(Backends, Unopened, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

using Trace = Unopened;

TEST_P(Trace, KeysOfOneStoreOpenItOnceAndTheTraceShowsIt) {
    ResetProcessState();
    testsupport::BackendStores stores(GetParam());
    testsupport::TempDir logs;
    std::string trace = logs.at("sql.log");
    {
        std::unique_ptr<CMSdbConnect> opened = stores.NewConnection();
        CMSdbConnect& conn = *opened;
        conn.SetTracePath(trace.c_str());
        ASSERT_EQ(stores.OpenCommon(conn), 0);
        EXPECT_EQ(conn.Execute("select TABLE_KIND from KRWMLTM_LASTID_SYS where TABLE_KIND=?", "2"),
                  0);
        EXPECT_EQ(conn.Commit(), 0);
    }
    std::string text = testsupport::ReadFileOrEmpty(trace);
    // The file by its path; the server's store by its schema (after the server itself).
    const std::string open =
        "open db=[" + (stores.IsServer() ? "krwmlcom" : stores.dbDir() + "krwmlcom.db") + "]";
    size_t opens = 0;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        ++opens;
    }
    EXPECT_EQ(opens, 1u) << text;
    EXPECT_NE(text.find("select TABLE_KIND from KRWMLTM_LASTID_SYS where TABLE_KIND=?"),
              std::string::npos);
    EXPECT_NE(text.find("param=[2]"), std::string::npos);
    EXPECT_NE(text.find(" msec"), std::string::npos);
    // A commit without modifying statements only marks its start and end.
    size_t start = text.find("COMMIT Start");
    size_t end = text.find("COMMIT End");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(start, end - start).find("db=["), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Backends, Trace, testsupport::AllDbBackends(), testsupport::DbBackendName);

}  // namespace
