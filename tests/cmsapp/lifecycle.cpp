// The application lifecycle: the order of the steps, the "handled" rule, and the base steps
// that load the environment and open the database of an installation.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cmsapp/CMSApp.h"
#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsbase/CMSTrace.h"
#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/CMSdbData.h"
#include "tests/support/DbConnection.h"
#include "tests/support/InstallTree.h"
#include "tests/support/TreeApp.h"

namespace {

// Records the steps Run calls; each work step returns a scripted result.
class ScriptedApp : public CMSApp {
  public:
    int32_t initResult = CMS_OK, prepareResult = CMS_OK, processResult = CMS_OK;
    std::vector<std::string> calls;
    int32_t finishArgument = 12345;

    int32_t Initialize(int, char**) override { return Step("Initialize", initResult); }
    int32_t Prepare(int, char**) override { return Step("Prepare", prepareResult); }
    int32_t Process() override { return Step("Process", processResult); }
    int32_t Finish(int32_t result) override {
        calls.push_back("Finish");
        finishArgument = result;
        return result;
    }
    void Terminate(int32_t) override { calls.push_back("Terminate"); }
    int32_t GetProgramDir(int, char**, char*, size_t) override { return CMS_OK; }

  private:
    int32_t Step(const char* name, int32_t result) {
        calls.push_back(name);
        return result;
    }
};

TEST(CMSAppRun, StepsStopAtTheFirstNonZeroResultAndHandledReachesFinishAsSuccess) {
    struct Case {
        int32_t init, prepare, process;
        std::vector<std::string> calls;
        int32_t finishArgument;
    };
    const std::vector<std::string> all = {"Initialize", "Prepare", "Process", "Finish",
                                          "Terminate"};
    const Case cases[] = {
        {CMS_OK, CMS_OK, CMS_OK, all, CMS_OK},
        {CMS_OK, CMS_OK, CMS_HANDLED, all, CMS_OK},
        {CMS_OK, CMS_OK, CMS_ERR_NOT_IMPLEMENTED, all, CMS_ERR_NOT_IMPLEMENTED},
        {CMS_HANDLED, CMS_OK, CMS_OK, {"Initialize", "Finish", "Terminate"}, CMS_OK},
        {CMS_ERR_CARDDB, CMS_OK, CMS_OK, {"Initialize", "Finish", "Terminate"}, CMS_ERR_CARDDB},
        {CMS_OK, CMS_HANDLED, CMS_OK, {"Initialize", "Prepare", "Finish", "Terminate"}, CMS_OK},
        {CMS_OK,
         CMS_ERR_DB_OPEN,
         CMS_OK,
         {"Initialize", "Prepare", "Finish", "Terminate"},
         CMS_ERR_DB_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.init << "/" << c.prepare << "/" << c.process);
        ScriptedApp app;
        app.initResult = c.init;
        app.prepareResult = c.prepare;
        app.processResult = c.process;
        EXPECT_EQ(app.Run(0, nullptr), c.finishArgument);
        EXPECT_EQ(app.calls, c.calls);
        EXPECT_EQ(app.finishArgument, c.finishArgument);
    }
}

// The base steps on a real installation.
using testsupport::TreeApp;

class CMSAppTree : public testing::Test {
  protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }
    testsupport::InstallTree tree;
};

TEST_F(CMSAppTree, LoadEnvironmentNeedsTheCardDefinitionsButNotTheCatalogues) {
    struct Case {
        const char* removed;
        int32_t want;
    };
    const Case cases[] = {
        {nullptr, CMS_OK},
        {"krwmllocal/ja/com", CMS_OK},
        {"krwmllocal/ja/version", CMS_OK},
        {"krwmllocal/ja/carddb", CMS_ERR_CARDDB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed ? c.removed : "(nothing removed)");
        testsupport::InstallTree fresh;
        if (c.removed) fresh.Remove(c.removed);
        TreeApp app(fresh.root());
        EXPECT_EQ(app.Initialize(0, nullptr), c.want);
        app.Terminate(CMS_OK);
    }
}

TEST_F(CMSAppTree, InitializeLoadsTheCatalogueOfTheLanguage) {
    TreeApp app(tree.root());
    ASSERT_EQ(app.Initialize(0, nullptr), CMS_OK);
    ASSERT_NE(GetLocalText("verproductflash"), nullptr);
    EXPECT_STREQ(GetLocalText("verproductflash"), "Korvel - Group eMail for Flash");
    app.Terminate(CMS_OK);
    EXPECT_EQ(GetLocalText("verproductflash"), nullptr);  // the environment is gone
}

TEST_F(CMSAppTree, PrepareOpensTheDatabaseAndFinishCommits) {
    TreeApp app(tree.root());
    ASSERT_EQ(app.Initialize(0, nullptr), CMS_OK);
    EXPECT_EQ(app.Prepare(0, nullptr), CMS_OK);
    EXPECT_NE(app.Connection(), nullptr);
    EXPECT_EQ(app.Finish(CMS_OK), CMS_OK);
    EXPECT_EQ(app.Finish(CMS_ERR_NOT_IMPLEMENTED), CMS_OK);  // a rollback of nothing
    app.CloseDatabase();
    EXPECT_EQ(app.Connection(), nullptr);
    EXPECT_EQ(app.Finish(CMS_OK), CMS_OK);  // nothing to end without a connection
    app.Terminate(CMS_OK);
}

TEST_F(CMSAppTree, PrepareFailsWithDbOpenWhenTheDatabaseDirectoryIsMissing) {
    tree.Remove("krwmldata/share/db");
    TreeApp app(tree.root());
    ASSERT_EQ(app.Initialize(0, nullptr), CMS_OK);
    EXPECT_EQ(app.Prepare(0, nullptr), CMS_ERR_DB_OPEN);
    ASSERT_NE(GetTrail(), nullptr);
    EXPECT_NE(std::string(GetTrail()), "");
    app.Terminate(CMS_OK);
}

TEST_F(CMSAppTree, OpenTableAccessRefusesAnEmptyTableId) {
    TreeApp app(tree.root());
    EXPECT_EQ(app.OpenTableAccess("", nullptr, nullptr, nullptr), CMS_ERR_NULL_ARGUMENT);
    EXPECT_EQ(app.OpenTableAccess("000000000011", nullptr, nullptr, nullptr), CMS_OK);
}

TEST_F(CMSAppTree, AccessorsOfAPrivateTableKeepToTheirOwner) {
    TreeApp app(tree.root());
    ASSERT_EQ(app.Initialize(0, nullptr), CMS_OK);
    ASSERT_EQ(app.Prepare(0, nullptr), CMS_OK);
    CMSdbConnect* conn = app.Connection();
    std::filesystem::copy_file(tree.dbDir() + "krwmlpri.db", tree.dbDir() + "krwmlpriu1.db");
    ASSERT_EQ(conn->Attach(testsupport::PrivateRouting("u1").get(), true), CMS_OK);
    ASSERT_EQ(conn->Execute("INSERT INTO KRWML_TBL000000000021 (ID, PRIVATE_ID) VALUES "
                            "('mine', 'u1'), ('theirs', 'u2')",
                            nullptr),
              CMS_OK);

    CMSdbData* opened = nullptr;
    ASSERT_EQ(app.OpenTableAccess("000000000021", &opened, "ID", "u1"), CMS_OK);
    std::unique_ptr<CMSdbData> own(opened);
    EXPECT_STREQ(own->GetPrivateId(), "u1");
    ASSERT_EQ(own->RowCount(), 1);
    const char* id = nullptr;
    ASSERT_EQ(own->GetValue(1, "ID", &id), CMS_FOUND);
    EXPECT_STREQ(id, "mine");

    CMSdbData* table = nullptr;
    CMSdbData* view = nullptr;
    ASSERT_EQ(app.CreateTableAccess("000000000021", &table, nullptr, "u1"), CMS_OK);
    ASSERT_EQ(app.CreateViewAccess("000000000001", &view, nullptr, nullptr, nullptr, "u1"), CMS_OK);
    std::unique_ptr<CMSdbData> tableAccess(table), viewAccess(view);
    EXPECT_STREQ(tableAccess->GetPrivateId(), "u1");
    EXPECT_STREQ(viewAccess->GetPrivateId(), "u1");
    // Without the flag the accessors stay common.
    ASSERT_EQ(app.CreateTableAccess("000000000011", &table, nullptr, nullptr), CMS_OK);
    tableAccess.reset(table);
    EXPECT_STREQ(tableAccess->GetPrivateId(), "");
    EXPECT_STREQ(tableAccess->GetTableDirectory(), "000000000011/");
    app.Terminate(CMS_OK);
}

}  // namespace
