// Users' private stores are made from the template with everything it holds, so that its
// refusals hold in every user's store.
#include <gtest/gtest.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "tests/support/DbBackend.h"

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

INSTANTIATE_TEST_SUITE_P(Backends, PrivateStores, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
