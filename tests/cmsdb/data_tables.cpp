// Data tables: naming, inserts with allocated IDs, reads and updates limited to the owner of a
// private table, deletes by key and by view, and record files that leave with their commit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbColumn.h"
#include "cmsdb/CMSdbData.h"
#include "foundation/NUDate.h"
#include "tests/support/DbBackend.h"
#include "tests/support/DbLockHolder.h"
#include "tests/support/DbRows.h"

namespace {

using testsupport::ColumnValues;

using testsupport::FileExists;

constexpr char kCom[] = "krwmlcom.db";
constexpr char kUserTable[] = "000000000011";

class DataTables : public ::testing::TestWithParam<testsupport::DbBackend> {
  protected:
    void SetUp() override {
        ResetProcessState();
        stores_ = std::make_unique<testsupport::BackendStores>(GetParam());
        conn_ = stores_->NewConnection();
    }
    void TearDown() override {
        conn_.reset();
        stores_.reset();
        ResetProcessState();
    }

    void Open(int32_t busySeconds = 1) {
        ASSERT_EQ(stores_->OpenCommon(*conn_, busySeconds), CMS_OK) << conn_->ErrorMessage();
    }

    // A record of the user table with a login and user column 1.
    void AddRecord(const std::string& id, const std::string& column1) {
        stores_->Exec(kCom,
                      "INSERT INTO KRWML_TBL000000000011 (ID,COL000000001,COL000000002) VALUES ('" +
                          id + "','" + column1 + "','login" + id + "')");
    }

    // Makes COL000000003 of the user table a file column and loads the table's definitions.
    void DefineFileColumn(CMSdbColumn* columns) {
        stores_->Exec(kCom,
                      "INSERT INTO KRWMLTM_COLUMN (TABLE_ID,COLUMN_ID,COLUMN_TYPE,NAME_A,SEQNO) "
                      "VALUES ('000000000011',1,1,'COL000000001',1),"
                      "('000000000011',3,16,'COL000000003',3);"
                      "INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID,COLUMN_ID,LANG_ID,NAME) VALUES "
                      "('000000000011',1,'ja','one'),('000000000011',3,'ja','file')");
        ASSERT_EQ(columns->SelectTableColumns(conn_.get(), kUserTable, nullptr), CMS_OK);
        ASSERT_EQ(columns->RowCount(), 2);
    }

    // Writes `bytes` bytes into a file of record `id`'s file column; returns the record's
    // file directory.
    std::string AddRecordFile(const std::string& id, size_t bytes) {
        std::string dir = stores_->fileDir() + kUserTable + "/" + id;
        std::filesystem::create_directories(dir + "/COL000000003");
        testsupport::WriteFileOrFail(dir + "/COL000000003/a.bin", std::string(bytes, 'x'));
        return dir;
    }

    std::vector<std::string> Ids() {
        return stores_->Query(kCom, "SELECT ID FROM KRWML_TBL000000000011 ORDER BY ID");
    }

    std::unique_ptr<testsupport::BackendStores> stores_;
    std::unique_ptr<CMSdbConnect> conn_;
};

TEST_P(DataTables, TableNamesAndDirectories) {
    const std::string longId(33, '1');
    struct Case {
        const char* privateId;
        const char* tableId;
        const char* dirPrefix;
        int32_t result;
        const char* tableName;
        const char* tableDir;
    } cases[] = {
        {"", "000000000011", nullptr, CMS_OK, "KRWML_TBL000000000011", "000000000011/"},
        {"", "000000000011", "ignored", CMS_OK, "KRWML_TBL000000000011", "000000000011/"},
        {"P1", "000000000021", "u", CMS_OK, "KRWML_TBL000000000021", "u/P1/000000000021/"},
        {"P1", "000000000021", "", CMS_OK, "KRWML_TBL000000000021", "/P1/000000000021/"},
        {"P1", "000000000021", nullptr, CMS_OK, "KRWML_TBL000000000021", ""},
        {"", "ATT00000000002", nullptr, CMS_OK, "KRWML_TBLATT00000000002", "ATT00000000002/"},
        {"", "11 WHERE 1=1", nullptr, DB_ERR_VALUE_QUOTE, "", ""},
        {"", "../11", nullptr, DB_ERR_VALUE_QUOTE, "", ""},
        {"", longId.c_str(), nullptr, DB_ERR_VALUE_TOO_LONG, "", ""},
        {"", nullptr, nullptr, DB_ERR_ARGUMENT, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tableId ? c.tableId : "null");
        CMSdbData data("KRWML", nullptr, nullptr, c.privateId, nullptr);
        EXPECT_EQ(data.SetTable("KRWML", c.tableId, c.dirPrefix), c.result);
        EXPECT_STREQ(data.TableName(), c.tableName);
        EXPECT_STREQ(data.GetTableDirectory(), c.tableDir);
    }
    // Constructed for a view, the object has a view and no table.
    CMSdbData view("KRWML", "v1", kUserTable, nullptr, nullptr);
    EXPECT_STREQ(view.GetViewId(), "v1");
    EXPECT_STREQ(view.TableName(), "");
}

TEST_P(DataTables, PrivateRecordsAreInsertedReadAndChangedForTheirOwnerOnly) {
    Open();
    ASSERT_EQ(stores_->AttachPrivate(*conn_, "u1"), CMS_OK);
    const std::string file = "krwmlpriu1.db";
    stores_->Exec(file,
                  "INSERT INTO KRWML_TBL000000000021 (ID,PRIVATE_ID,COL000000001) "
                  "VALUES ('other','u2','theirs')");

    CMSdbData data("KRWML", nullptr, "000000000021", "u1", "u");
    char first[kDbIdSize] = "";
    ASSERT_EQ(data.SetColumn("COL000000001", "it's mine"), CMS_OK);
    ASSERT_EQ(data.InsertRecord(conn_.get(), "000000000021", true, first, nullptr), CMS_OK);
    EXPECT_EQ(strlen(first), 12u);
    char second[kDbIdSize] = "";
    data.ClearColumns();  // column values stay set from one statement to the next
    ASSERT_EQ(data.SetColumn("COL000000001", "given"), CMS_OK);
    ASSERT_EQ(data.InsertRecord(conn_.get(), "000000000021", false, second, "zzgiven"), CMS_OK);
    EXPECT_STREQ(second, "zzgiven");
    EXPECT_EQ(data.InsertRecord(conn_.get(), "000000000021", false, second, "1234567890123"),
              DB_ERR_VALUE_TOO_LONG);
    ASSERT_EQ(conn_->Commit(), CMS_OK);

    EXPECT_EQ(stores_->QueryOne(file,
                                "SELECT ID || '|' || SEQNO || '|' || PRIVATE_ID FROM "
                                "KRWML_TBL000000000021 WHERE COL000000001='it''s mine'"),
              std::string(first) + "|" + first + "|u1");
    EXPECT_EQ(stores_->QueryOne(file,
                                "SELECT coalesce(SEQNO,'null') FROM KRWML_TBL000000000021 "
                                "WHERE ID='zzgiven'"),
              "null");
    EXPECT_EQ(stores_->QueryOne(file,
                                "SELECT LAST_ID || '|' || PRIVATE_ID FROM KRWMLTMPR_LASTID WHERE "
                                "TABLE_ID='000000000021' AND COLUMN_ID=-1"),
              std::string(first) + "|u1");

    ASSERT_EQ(data.SelectAll(conn_.get(), "ID desc"), CMS_OK);
    EXPECT_EQ(ColumnValues(data, "ID"), (std::vector<std::string>{"zzgiven", first}));
    ASSERT_EQ(data.SelectByKey(conn_.get(), "it's mine", "COL000000001", false), CMS_OK);
    EXPECT_EQ(ColumnValues(data, "ID"), (std::vector<std::string>{first}));
    ASSERT_EQ(data.SelectByKey(conn_.get(), "theirs", "COL000000001", false), CMS_OK);
    EXPECT_EQ(data.RowCount(), 0);

    ASSERT_EQ(data.SetColumn("COL000000002", "changed"), CMS_OK);
    EXPECT_EQ(data.UpdateByKey(conn_.get(), "ID", "other"), DB_ERR_UPDATE_NO_ROW);
    EXPECT_EQ(data.UpdateByKey(conn_.get(), nullptr, "zzgiven"), CMS_OK);
    EXPECT_EQ(data.UpdateByKey(conn_.get(), "ID", "x' OR '1'='1"), DB_ERR_UPDATE_NO_ROW);
    EXPECT_EQ(data.UpdateByKey(conn_.get(), "ID", ""), DB_ERR_ARGUMENT);
    ASSERT_EQ(data.DeleteByKey(conn_.get(), "ID", "other", nullptr), CMS_OK);  // not the owner's
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->Query(file,
                             "SELECT ID || '=' || coalesce(COL000000002,'') FROM "
                             "KRWML_TBL000000000021 ORDER BY ID"),
              (std::vector<std::string>{first + std::string("="), "other=", "zzgiven=changed"}));
}

TEST_P(DataTables, LockedLookupWaitsForTheWriteLockAndReportsBusy) {
    AddRecord("r1", "one");
    {
        // The common store's write lock held elsewhere: by another process on the SQLite file,
        // by another connection's transaction on the server.
        std::unique_ptr<testsupport::DbLockHolder> process;
        std::unique_ptr<CMSdbConnect> other;
        if (stores_->IsServer()) {
            other = stores_->NewConnection();
            ASSERT_EQ(stores_->OpenCommon(*other), CMS_OK);
            ASSERT_EQ(other->BeginImmediate("KRWML_TBL000000000011"), CMS_OK);
        } else {
            process = std::make_unique<testsupport::DbLockHolder>(stores_->dbDir() + kCom,
                                                                  "BEGIN IMMEDIATE");
            ASSERT_TRUE(process->holding());
        }
        Open(0);
        CMSdbData data("KRWML", nullptr, kUserTable, nullptr, nullptr);
        EXPECT_EQ(data.SelectByKey(conn_.get(), "r1", nullptr, true), DB_ERR_BUSY);
        EXPECT_EQ(GetLastErrorCode(), DB_ERR_BUSY);
        // Reading without the lock is not held up by the writer.
        ASSERT_EQ(data.SelectByKey(conn_.get(), "r1", nullptr, false), CMS_OK);
        EXPECT_EQ(data.RowCount(), 1);
    }
    CMSdbData data("KRWML", nullptr, kUserTable, nullptr, nullptr);
    ASSERT_EQ(data.SelectByKey(conn_.get(), "r1", nullptr, true), CMS_OK);
    EXPECT_EQ(conn_->InTransaction(data.TableName()), 1);
    // Already holding the lock, a second locked lookup goes ahead.
    ASSERT_EQ(data.SelectByKey(conn_.get(), "r1", "ID", true), CMS_OK);
    EXPECT_EQ(data.RowCount(), 1);
    EXPECT_EQ(data.SelectByKey(conn_.get(), "", nullptr, false), DB_ERR_ARGUMENT);
}

// Deleting by ID or by another key schedules the records' file directories; the files go
// when the database file commits and stay when it rolls back.
using RecordFiles = DataTables;

TEST_P(RecordFiles, DeletedRecordFilesLeaveOnlyWithTheirCommit) {
    Open();
    for (const char* id : {"r1", "r2", "r3", "r4"}) AddRecord(id, id[1] == '1' ? "solo" : "pair");
    stores_->Exec(kCom, "UPDATE KRWML_TBL000000000011 SET COL000000001='pair' WHERE ID='r4'");
    const std::string r1 = AddRecordFile("r1", 100);
    const std::string r2 = AddRecordFile("r2", 20);
    const std::string r3 = AddRecordFile("r3", 3);
    const std::string r4 = AddRecordFile("r4", 5);
    CMSdbColumn columns("KRWML", "ja");
    DefineFileColumn(&columns);

    // Rolled back first, then the same deletion committed.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        CMSdbData data("KRWML", nullptr, kUserTable, nullptr, nullptr);
        ASSERT_EQ(data.DeleteByKey(conn_.get(), "id", "r1", &columns), CMS_OK);
        ASSERT_EQ(data.DeleteByKey(conn_.get(), "COL000000001", "pair", &columns), CMS_OK);
        EXPECT_EQ(data.GetRemovedSize(), 128.0);
        // Nothing is removed before the end of the transaction.
        EXPECT_TRUE(FileExists(r1 + "/COL000000003/a.bin"));
        EXPECT_TRUE(FileExists(r4));

        ASSERT_EQ(commit ? conn_->Commit() : conn_->Rollback(), CMS_OK);
        for (const std::string& dir : {r1, r2, r3, r4}) EXPECT_EQ(FileExists(dir), !commit) << dir;
        const std::vector<std::string> kept = {"r1", "r2", "r3", "r4"};
        EXPECT_EQ(Ids(), commit ? std::vector<std::string>() : kept);
    }
}

TEST_P(DataTables, DeleteByKeyRefusesUnsafeKeysBeforeTouchingAnything) {
    Open();
    AddRecord("r1", "one");
    const std::string r1 = AddRecordFile("r1", 10);
    const std::string outside = stores_->root() + "/keep";
    std::filesystem::create_directories(outside);
    CMSdbColumn columns("KRWML", "ja");
    DefineFileColumn(&columns);

    const std::string longId(33, 'a');
    const std::string longValue(2048 - strlen("COL000000001"), 'a');
    struct Case {
        const char* what;
        const char* column;
        std::string value;
        int32_t want;
    } cases[] = {
        {"ID over 32 characters", "ID", longId, DB_ERR_VALUE_TOO_LONG},
        {"quote in an ID", "ID", "r1' OR '1'='1", DB_ERR_VALUE_QUOTE},
        {"key condition of 2048 characters", "COL000000001", longValue, DB_ERR_VALUE_TOO_LONG},
        {"record directory outside the table", "ID", "..", DB_ERR_ARGUMENT},
        {"record directory with a separator", "ID", "../../keep", DB_ERR_ARGUMENT},
        {"no key value", "ID", "", DB_ERR_ARGUMENT},
    };
    CMSdbData data("KRWML", nullptr, kUserTable, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(data.DeleteByKey(conn_.get(), c.column, c.value.c_str(), &columns), c.want);
    }
    // A quote in another key's value is an ordinary value.
    EXPECT_EQ(data.DeleteByKey(conn_.get(), "COL000000001", "x' OR '1'='1", &columns), CMS_OK);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"r1"}));
    EXPECT_TRUE(FileExists(r1 + "/COL000000003/a.bin"));
    EXPECT_TRUE(FileExists(outside));

    CMSdbData noTable("KRWML", "v1", nullptr, nullptr, nullptr);
    EXPECT_EQ(noTable.DeleteByKey(conn_.get(), "ID", "r1", nullptr), DB_ERR_NOT_READY);
}

TEST_P(DataTables, DeleteByViewDeletesWhatTheViewSelects) {
    Open();
    for (const char* id : {"r1", "r2", "r3"}) AddRecord(id, id);
    const std::string r2 = AddRecordFile("r2", 7);
    stores_->Exec(kCom,
                  "INSERT INTO KRWMLTM_VIEW (VIEW_ID,SQL_REAL) VALUES "
                  "('some','\"select ID from KRWML_TBL000000000011 where COL000000001 "
                  "in (''r1'',''r2'') order by ID\"'),"
                  "('all','select * from KRWML_TBL000000000011 ORDER BY ID')");
    CMSdbColumn columns("KRWML", "ja");
    DefineFileColumn(&columns);

    CMSdbData some("KRWML", "some", nullptr, nullptr, nullptr);
    ASSERT_EQ(some.SetTable("KRWML", kUserTable, nullptr), CMS_OK);
    ASSERT_EQ(some.DeleteByView(conn_.get(), "KRWML", &columns), CMS_OK);
    EXPECT_EQ(some.GetRemovedSize(), 7.0);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"r3"}));
    EXPECT_FALSE(FileExists(r2));

    // A view without a WHERE clause empties the table.
    AddRecord("r4", "r4");
    CMSdbData all("KRWML", "all", nullptr, nullptr, nullptr);
    ASSERT_EQ(all.SetTable("KRWML", kUserTable, nullptr), CMS_OK);
    ASSERT_EQ(all.DeleteByView(conn_.get(), "KRWML", nullptr), CMS_OK);
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_TRUE(Ids().empty());

    CMSdbData unknown("KRWML", "nope", nullptr, nullptr, nullptr);
    ASSERT_EQ(unknown.SetTable("KRWML", kUserTable, nullptr), CMS_OK);
    EXPECT_EQ(unknown.DeleteByView(conn_.get(), "KRWML", nullptr), DB_ERR_VIEW_UNDEFINED);
    CMSdbData noView("KRWML", nullptr, kUserTable, nullptr, nullptr);
    EXPECT_EQ(noView.DeleteByView(conn_.get(), "KRWML", nullptr), DB_ERR_NOT_READY);
}

INSTANTIATE_TEST_SUITE_P(Backends, DataTables, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, RecordFiles, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
