// Transactions per file, commit and rollback, failure classification, busy files held by
// another process, and record file directories removed with their commit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/sqlite/CMSdbSQLite.h"
#include "tests/support/DbBackend.h"
#include "tests/support/DbConnection.h"
#include "tests/support/DbFixture.h"
#include "tests/support/DbLockHolder.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::DbFixture;
using testsupport::FileExists;

const char kInsertUser[] =
    "INSERT INTO KRWML_TBL000000000011 (ID, COL000000002) VALUES ('%s', '%s')";

std::string InsertUser(const std::string& id, const std::string& login) {
    char sql[256];
    snprintf(sql, sizeof sql, kInsertUser, id.c_str(), login.c_str());
    return sql;
}

std::string IdList(const std::vector<std::string>& ids) {
    std::string all;
    for (const std::string& id : ids) all += id + ";";
    return all;
}
constexpr char kSelectUsers[] = "select ID from KRWML_TBL000000000011 order by ID";

// Connections of either backend, each opened on the stores with the common routing.
class Transactions : public ::testing::TestWithParam<testsupport::DbBackend> {
  protected:
    void SetUp() override {
        ResetProcessState();
        stores_ = std::make_unique<testsupport::BackendStores>(GetParam());
    }
    void TearDown() override {
        stores_.reset();
        ResetProcessState();
    }

    std::unique_ptr<CMSdbConnect> Open(int32_t busySeconds = 1) {
        std::unique_ptr<CMSdbConnect> conn = stores_->NewConnection();
        EXPECT_EQ(stores_->OpenCommon(*conn, busySeconds), 0) << conn->ErrorMessage();
        return conn;
    }
    std::string Users() const { return IdList(stores_->Query("krwmlcom.db", kSelectUsers)); }

    std::unique_ptr<testsupport::BackendStores> stores_;
};

// Behaviour of SQLite files as such: busy files held by another process, one COMMIT per file.
class FileTransactions : public ::testing::Test {
  protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }

    std::string Users() const { return IdList(db_.Query("krwmlcom.db", kSelectUsers)); }

    DbFixture db_;
};

TEST_P(Transactions, CommitKeepsAndRollbackDiscardsEachFilesChanges) {
    {
        std::unique_ptr<CMSdbConnect> opened = Open();
        CMSdbConnect& conn = *opened;
        ASSERT_EQ(stores_->AttachPrivate(conn, "p1"), 0);
        ASSERT_EQ(conn.Execute(InsertUser("a", "la").c_str(), nullptr), 0);
        EXPECT_EQ(conn.Changes(), 1);
        ASSERT_EQ(conn.Execute("INSERT INTO KRWMLTMPR_LASTID (TABLE_ID, COLUMN_ID, LAST_ID) "
                               "VALUES ('t', -1, 'x')",
                               nullptr),
                  0);
        ASSERT_EQ(conn.Commit(), 0);
        EXPECT_EQ(conn.InTransaction("KRWMLTMPR_LASTID"), 0);
        ASSERT_EQ(conn.Execute(InsertUser("b", "lb").c_str(), nullptr), 0);
        ASSERT_EQ(conn.Rollback(), 0);
        ASSERT_EQ(conn.Execute(InsertUser("c", "lc").c_str(), nullptr), 0);
        // Closing (also by destruction) rolls back what is still open.
    }
    EXPECT_EQ(Users(), "a;");
    EXPECT_EQ(stores_->QueryOne("krwmlprip1.db", "select LAST_ID from KRWMLTMPR_LASTID"), "x");
}

TEST_P(Transactions, UpdateOfNoRowFailsAndKeepsTheTransaction) {
    std::unique_ptr<CMSdbConnect> opened = Open();
    CMSdbConnect& conn = *opened;
    ASSERT_EQ(conn.Execute(InsertUser("a", "la").c_str(), nullptr), 0);
    EXPECT_EQ(
        conn.Execute("UPDATE KRWML_TBL000000000011 SET COL000000001='x' WHERE ID='zz'", nullptr),
        DB_ERR_UPDATE_NO_ROW);
    EXPECT_EQ(conn.InTransaction("KRWML_TBL000000000011"), 1);
    // Only the exact forms count as UPDATE; a DELETE of nothing is no failure.
    EXPECT_EQ(conn.Execute("DELETE FROM KRWML_TBL000000000011 WHERE ID='zz'", nullptr), 0);
    EXPECT_EQ(
        conn.Execute("update KRWML_TBL000000000011 set COL000000001='y' where ID='a'", nullptr), 0);
    EXPECT_EQ(conn.Changes(), 1);
    EXPECT_EQ(conn.Commit(), 0);
    EXPECT_EQ(stores_->QueryOne("krwmlcom.db", "select COL000000001 from KRWML_TBL000000000011"),
              "y");
}

TEST_P(Transactions, FailuresAreClassifiedFromRealStatements) {
    std::unique_ptr<CMSdbConnect> opened = Open();
    CMSdbConnect& conn = *opened;
    ASSERT_EQ(conn.Execute(InsertUser("a", "same").c_str(), nullptr), 0);
    struct Case {
        const char* name;
        std::string sql;
        int32_t want;
    } cases[] = {
        {"unique login", InsertUser("b", "same"), DB_ERR_CONSTRAINT},
        {"duplicate key", InsertUser("a", "other"), DB_ERR_CONSTRAINT},
        {"not null", "INSERT INTO KRWML_TBL000000000011 (ID) VALUES ('n')", DB_ERR_CONSTRAINT},
        {"trigger refusal",
         "INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID, COLUMN_ID, LANG_ID) VALUES ('x', 1, 'ja')",
         DB_ERR_FOREIGN_KEY},
        {"syntax", "INSERT INTO KRWMLTM_VIEW VALUES (", DB_ERR_STATEMENT},
        {"unknown column", "select NOPE from KRWMLTM_VIEW", DB_ERR_STATEMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(conn.Execute(c.sql.c_str(), nullptr), c.want);
        EXPECT_NE(conn.ErrorCode(), 0);
        EXPECT_STRNE(conn.ErrorMessage(), "");
    }
    // The engine's message names the column (the server in lower case).
    std::string message = conn.ErrorMessage();
    for (char& c : message) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(message.find("NOPE"), std::string::npos) << conn.ErrorMessage();
    // A successful statement clears the recorded failure.
    ASSERT_EQ(conn.Execute("select * from KRWMLTM_VIEW", nullptr), 0);
    EXPECT_EQ(conn.ErrorCode(), 0);
    EXPECT_STREQ(conn.ErrorMessage(), "");
}

TEST_P(Transactions, BeginImmediateTakesTheLockOnceOnly) {
    std::unique_ptr<CMSdbConnect> opened = Open();
    CMSdbConnect& conn = *opened;
    EXPECT_EQ(conn.BeginImmediate("KRWMLTM_LASTID"), 0);
    EXPECT_EQ(conn.InTransaction("KRWMLTM_LASTID"), 1);
    EXPECT_EQ(conn.BeginImmediate("KRWMLTM_LASTID"), DB_ERR_BEGIN);
    EXPECT_EQ(conn.BeginImmediate("NO_SUCH_TABLE"), DB_ERR_NO_ATTACHED);
    EXPECT_EQ(conn.Commit(), 0);
    EXPECT_EQ(conn.BeginImmediate("KRWMLTM_LASTID"), 0);
}

// The busy time-out the engine applies to the connection's current file, in milliseconds.
std::string EngineBusyTimeout(CMSdbSQLite& conn) {
    // Any table of the common file routes the statement there.
    const char* sql =
        "select (select timeout from pragma_busy_timeout), count(*) from KRWMLTM_VIEW";
    if (conn.Execute(sql, nullptr) != 0) return "no answer";
    char* value = nullptr;
    std::string text = conn.ColumnValue(&value, 0) == 0 && value != nullptr ? value : "null";
    free(value);
    conn.EndStatement();
    return text;
}

// The server's lock wait is tested with the server connection (two connections, one holding
// the store's write lock).
TEST_F(FileTransactions, AFileLockedByAnotherProcessIsBusyAfterTheTimeout) {
    testsupport::DbLockHolder holder(db_.dbPath("krwmlcom.db"), "BEGIN IMMEDIATE");
    ASSERT_TRUE(holder.holding());
    // A time-out of 0 or less hands the busy file straight back: the engine gets none. Only the
    // least wait is timed: how fast a refusal comes depends on the load of the machine.
    struct Case {
        int32_t busySeconds;
        const char* engineTimeout;
        double minSeconds;
    } cases[] = {{1, "1000", 0.9}, {0, "0", 0.0}, {-1, "0", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busySeconds);
        CMSdbSQLite conn;
        ASSERT_EQ(testsupport::OpenCommon(conn, db_, c.busySeconds), 0);
        EXPECT_EQ(EngineBusyTimeout(conn), c.engineTimeout);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(conn.Execute(InsertUser("a", "la").c_str(), nullptr), DB_ERR_BUSY);
        double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(waited, c.minSeconds);
        EXPECT_EQ(conn.BeginImmediate("KRWMLTM_LASTID"), DB_ERR_BUSY);
        // Reading is still possible while the other process only holds the write lock.
        EXPECT_EQ(conn.Execute("select * from KRWMLTM_VIEW", nullptr), 0);
    }
    holder.Release();
    CMSdbSQLite conn;
    ASSERT_EQ(testsupport::OpenCommon(conn, db_, 0), 0);
    EXPECT_EQ(conn.Execute(InsertUser("a", "la").c_str(), nullptr), 0);
    EXPECT_EQ(conn.Commit(), 0);
}

// Creates <file dir>/000000000011/<id>/COL000000003/<name> with `bytes` bytes; gives the
// record's directory.
std::string MakeRecordFile(const std::string& fileDir, const std::string& id,
                           const std::string& name, size_t bytes) {
    std::string dir = fileDir + "000000000011/" + id + "/COL000000003";
    std::filesystem::create_directories(dir);
    testsupport::WriteFileOrFail(dir + "/" + name, std::string(bytes, 'x'));
    return fileDir + "000000000011/" + id;
}

class RecordFiles : public Transactions {
  protected:
    std::string MakeRecordFile(const std::string& id, const std::string& name, size_t bytes) {
        return ::MakeRecordFile(stores_->fileDir(), id, name, bytes);
    }
};

class FileRecordFiles : public FileTransactions {
  protected:
    std::string MakeRecordFile(const std::string& id, const std::string& name, size_t bytes) {
        return ::MakeRecordFile(db_.fileDir(), id, name, bytes);
    }
};

TEST_P(RecordFiles, CommitRemovesScheduledDirectoriesAndRollbackKeepsThem) {
    std::string kept = MakeRecordFile("r1", "a.txt", 10);
    std::string removed = MakeRecordFile("r2", "b.txt", 10);
    std::unique_ptr<CMSdbConnect> opened = Open();
    CMSdbConnect& conn = *opened;

    ASSERT_EQ(conn.Execute(InsertUser("r1", "l1").c_str(), nullptr), 0);
    ASSERT_EQ(
        conn.RemoveRecordFilesOnCommit("KRWML_TBL000000000011", "000000000011/", "r1", nullptr), 0);
    ASSERT_EQ(conn.Rollback(), 0);
    ASSERT_EQ(conn.Commit(), 0);
    EXPECT_TRUE(FileExists(kept + "/COL000000003/a.txt"));

    ASSERT_EQ(conn.Execute(InsertUser("r2", "l2").c_str(), nullptr), 0);
    ASSERT_EQ(
        conn.RemoveRecordFilesOnCommit("KRWML_TBL000000000011", "000000000011/", "r2", nullptr), 0);
    EXPECT_TRUE(FileExists(removed));  // nothing goes before the commit
    ASSERT_EQ(conn.Commit(), 0);
    EXPECT_FALSE(FileExists(removed));
    EXPECT_TRUE(FileExists(kept));
}

// The server's failed COMMIT is tested with the server connection.
TEST_F(FileRecordFiles, AFailedCommitKeepsTheFilesOfTheRowsItKept) {
    std::string dir = MakeRecordFile("r3", "c.txt", 10);
    // Another process reading inside a transaction keeps this one from committing.
    testsupport::DbLockHolder reader(db_.dbPath("krwmlcom.db"),
                                     "BEGIN; SELECT count(*) FROM KRWML_TBL000000000011");
    ASSERT_TRUE(reader.holding());
    CMSdbSQLite conn;
    ASSERT_EQ(testsupport::OpenCommon(conn, db_, 0), 0);
    ASSERT_EQ(conn.Execute("DELETE FROM KRWML_TBL000000000011 WHERE ID='r3'", nullptr), 0);
    ASSERT_EQ(
        conn.RemoveRecordFilesOnCommit("KRWML_TBL000000000011", "000000000011/", "r3", nullptr), 0);
    EXPECT_EQ(conn.Commit(), DB_ERR_COMMIT);
    EXPECT_TRUE(FileExists(dir + "/COL000000003/c.txt"));
}

// The server commits every store in one transaction: there is no second COMMIT to fail.
TEST_F(FileRecordFiles, ACommitFailingOnTheSecondFileKeepsThatFilesRowsAndFiles) {
    const std::string common = MakeRecordFile("c1", "a.txt", 10);
    const std::string privateFile = db_.CreatePrivateDb("u1");
    const std::string own = db_.fileDir() + "000000000021/r1";
    std::filesystem::create_directories(own);
    testsupport::WriteFileOrFail(own + "/f", "x");
    // Another process reading the private file inside a transaction keeps its COMMIT from
    // going through; the common file, first in the commit order, is free.
    testsupport::DbLockHolder reader(db_.dbPath(privateFile),
                                     "BEGIN; SELECT count(*) FROM KRWML_TBL000000000021");
    ASSERT_TRUE(reader.holding());
    CMSdbSQLite conn;
    ASSERT_EQ(testsupport::OpenCommon(conn, db_, 0), 0);
    ASSERT_EQ(testsupport::AttachPrivate(conn, db_, "u1", false), 0);
    ASSERT_EQ(conn.Execute(InsertUser("c1", "l1").c_str(), nullptr), 0);
    ASSERT_EQ(
        conn.RemoveRecordFilesOnCommit("KRWML_TBL000000000011", "000000000011/", "c1", nullptr), 0);
    ASSERT_EQ(conn.Execute("INSERT INTO KRWML_TBL000000000021 (ID, PRIVATE_ID) VALUES "
                           "('r1', 'u1')",
                           nullptr),
              0);
    ASSERT_EQ(
        conn.RemoveRecordFilesOnCommit("KRWML_TBL000000000021", "000000000021/", "r1", nullptr), 0);

    EXPECT_EQ(conn.Commit(), DB_ERR_COMMIT);
    // The first file committed: its row is in and its record directory gone.
    EXPECT_EQ(Users(), "c1;");
    EXPECT_FALSE(FileExists(common));
    // The second did not: its record directory stays and its file is out of its transaction,
    // whose row nobody else sees and which closing discards.
    EXPECT_TRUE(FileExists(own + "/f"));
    EXPECT_EQ(conn.InTransaction("KRWML_TBL000000000021"), 0);
    reader.Release();
    EXPECT_EQ(conn.Close(), 0);
    EXPECT_EQ(db_.QueryOne(privateFile, "select count(*) from KRWML_TBL000000000021"), "0");
    EXPECT_TRUE(FileExists(own + "/f"));
}

TEST_P(RecordFiles, SizesAndCopiesOfARecordsFiles) {
    std::string dir = MakeRecordFile("r4", "a.txt", 10);
    testsupport::WriteFileOrFail(dir + "/COL000000003/b.txt", std::string(5, 'y'));
    std::unique_ptr<CMSdbConnect> opened = Open();
    CMSdbConnect& conn = *opened;
    EXPECT_EQ(conn.RecordFilesSize("000000000011/", "r4", "COL000000003"), 15.0);
    EXPECT_EQ(conn.RecordFilesSize("000000000011/", "r4", nullptr), 15.0);
    EXPECT_EQ(conn.RecordFilesSize("000000000011/", "none", nullptr), 0.0);

    testsupport::TempDir target;
    std::string copy = target.at("copy");
    ASSERT_EQ(conn.CopyRecordFiles("000000000011/", "r4", nullptr, copy.c_str()), 0);
    EXPECT_EQ(testsupport::ReadFileOrEmpty(copy + "/COL000000003/b.txt"), "yyyyy");
}

TEST_P(RecordFiles, PathPartsThatLeaveTheFileDirectoryAreRefused) {
    std::unique_ptr<CMSdbConnect> opened = Open();
    CMSdbConnect& conn = *opened;
    struct Case {
        const char* tableDir;
        const char* recordId;
        const char* columnDir;
        int32_t want;
    } cases[] = {
        {"000000000011/", "r1", nullptr, 0},
        {"dp/p1/000000000021/", "r1", "COL000000001", 0},
        {"/p1/000000000021/", "r1", nullptr, 0},
        {nullptr, "r1", nullptr, DB_ERR_NOT_READY},
        {"000000000011/", "", nullptr, DB_ERR_NOT_READY},
        {"000000000011/", "..", nullptr, DB_ERR_ARGUMENT},
        {"000000000011/", ".", nullptr, DB_ERR_ARGUMENT},
        {"000000000011/", "a/b", nullptr, DB_ERR_ARGUMENT},
        {"000000000011/", "r1", "..", DB_ERR_ARGUMENT},
        {"000000000011/", "r1", "x/../../y", DB_ERR_ARGUMENT},
        {"../", "r1", nullptr, DB_ERR_ARGUMENT},
        {"a/../../", "r1", nullptr, DB_ERR_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tableDir ? c.tableDir : "(null)") + " " + c.recordId);
        EXPECT_EQ(conn.RemoveRecordFilesOnCommit("KRWML_TBL000000000011", c.tableDir, c.recordId,
                                                 c.columnDir),
                  c.want);
        double size = conn.RecordFilesSize(c.tableDir, c.recordId, c.columnDir);
        EXPECT_EQ(size < 0 ? static_cast<int32_t>(size) : 0, c.want);
    }
    ASSERT_EQ(conn.Rollback(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Transactions, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, RecordFiles, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
