// Users' private stores: made from the template with everything it holds, so its refusals hold
// in every user's store, and removed with the user's deletion, in its transaction.
#include <gtest/gtest.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbUser.h"
#include "tests/support/DbBackend.h"
#include "tests/support/TempDir.h"

namespace {

// A private table whose SEQNO must name a view of the user's own private view columns,
// refused by a trigger in the form of the shipped schema files.
constexpr char kTemplateRefusal[] = R"(
CREATE TRIGGER KRWML_TBL000000000021_FK_INSERT BEFORE INSERT ON KRWML_TBL000000000021
WHEN NOT EXISTS (SELECT 1 FROM KRWMLTMPR_VIEWCOLMN WHERE VIEW_ID = NEW.SEQNO)
BEGIN
    SELECT RAISE(ABORT, 'insert on KRWML_TBL000000000021 violates foreign key KRWMLTMPR_VIEWCOLMN');
END;
)";

std::string InsertRow(const char* id, const char* seqNo) {
    return std::string("INSERT INTO KRWML_TBL000000000021 (ID, SEQNO, PRIVATE_ID) VALUES ('") + id +
           "', '" + seqNo + "', 'u1')";
}

using PrivateStores = testsupport::BackendTest;

TEST_P(PrivateStores, TheTemplatesRefusalsHoldInANewUsersStore) {
    ASSERT_TRUE(stores_->AddToTemplate(kTemplateRefusal));
    // A parent in the template must not satisfy a child of the user's store.
    ASSERT_TRUE(stores_->Exec("krwmlpri.db",
                              "INSERT INTO KRWMLTMPR_VIEWCOLMN (VIEW_ID, ID) VALUES ('t', 1)"));
    ASSERT_EQ(stores_->AttachPrivate(*conn_, "u1"), CMS_OK) << conn_->ErrorMessage();
    ASSERT_EQ(conn_->Execute("DELETE FROM KRWMLTMPR_VIEWCOLMN", nullptr), CMS_OK);

    for (const char* parent : {"v1", "t"}) {
        SCOPED_TRACE(parent);
        EXPECT_EQ(conn_->Execute(InsertRow("r1", parent).c_str(), nullptr), DB_ERR_FOREIGN_KEY);
        EXPECT_NE(std::string(conn_->ErrorMessage()).find("violates foreign key"),
                  std::string::npos)
            << conn_->ErrorMessage();
    }
    // The refusal undid only its own statement: the parent then the child go in.
    ASSERT_EQ(
        conn_->Execute("INSERT INTO KRWMLTMPR_VIEWCOLMN (VIEW_ID, ID) VALUES ('v1', 1)", nullptr),
        CMS_OK);
    EXPECT_EQ(conn_->Execute(InsertRow("r1", "v1").c_str(), nullptr), CMS_OK)
        << conn_->ErrorMessage();
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->QueryOne("krwmlpriu1.db", "SELECT SEQNO FROM KRWML_TBL000000000021"), "v1");
    EXPECT_EQ(stores_->QueryOne("krwmlpri.db", "SELECT count(*) FROM KRWML_TBL000000000021"), "0");
}

// Deleting a user takes the private store with the row: both stay when the deletion rolls back.
class PrivateStoreRemoval : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        testsupport::BackendTest::SetUp();
        // The environment's directories are the stores' (the private database path the
        // deletion names lies in their database directory).
        testsupport::WriteFileOrFail(stores_->root() + "/krwmlsharepath",
                                     "share=" + stores_->root() + "\n");
        ASSERT_EQ(BuildLayout(stores_->root().c_str()), CMS_OK);
        ASSERT_EQ(std::string(GetDbDir()), stores_->dbDir());
    }

    std::string AddUser(const char* login) {
        CMSdbUser user;
        EXPECT_EQ(user.SetColumn("COL000000002", login), CMS_OK);
        char id[kDbIdSize] = "";
        EXPECT_EQ(user.InsertRecord(conn_.get(), "000000000011", false, id, nullptr), CMS_OK);
        EXPECT_EQ(stores_->AttachPrivate(*conn_, id), CMS_OK) << conn_->ErrorMessage();
        return id;
    }
    std::string Users() {
        std::string ids;
        for (const std::string& id :
             stores_->Query("krwmlcom.db", "SELECT ID FROM KRWML_TBL000000000011 ORDER BY ID")) {
            ids += id + ";";
        }
        return ids;
    }
};

TEST_P(PrivateStoreRemoval, TheStoreGoesWithTheCommittedDeletionOnly) {
    const std::string gone = AddUser("gone");
    const std::string kept = AddUser("kept");
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    const std::string goneStore = "krwmlpri" + gone + ".db";
    const std::string keptStore = "krwmlpri" + kept + ".db";
    ASSERT_TRUE(stores_->HasStore(goneStore));

    CMSdbUser user;
    ASSERT_EQ(user.DeleteByKey(conn_.get(), "ID", gone.c_str(), nullptr), CMS_OK)
        << conn_->ErrorMessage();
    ASSERT_EQ(conn_->Rollback(), CMS_OK);
    EXPECT_EQ(Users(), gone + ";" + kept + ";");
    EXPECT_TRUE(stores_->HasStore(goneStore));

    ASSERT_EQ(user.DeleteByKey(conn_.get(), "COL000000002", "gone", nullptr), CMS_OK)
        << conn_->ErrorMessage();
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(Users(), kept + ";");
    EXPECT_FALSE(stores_->HasStore(goneStore));
    EXPECT_TRUE(stores_->HasStore(keptStore));
    EXPECT_TRUE(stores_->HasStore("krwmlpri.db"));

    // A user whose store was never made is deleted all the same.
    CMSdbUser bare;
    ASSERT_EQ(bare.SetColumn("COL000000002", "bare"), CMS_OK);
    char id[kDbIdSize] = "";
    ASSERT_EQ(bare.InsertRecord(conn_.get(), "000000000011", false, id, nullptr), CMS_OK);
    EXPECT_EQ(bare.DeleteByKey(conn_.get(), "ID", id, nullptr), CMS_OK) << conn_->ErrorMessage();
    EXPECT_EQ(conn_->Commit(), CMS_OK);
}

INSTANTIATE_TEST_SUITE_P(Backends, PrivateStores, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, PrivateStoreRemoval, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
