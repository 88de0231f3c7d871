// The backend is chosen by the "dbtype" setting, in one place.
#include <gtest/gtest.h>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsbase/CMSioObjApp.h"
#include "cmsdb/CMSdbFactory.h"
#include "cmsdb/pgsql/CMSdbPgsql.h"
#include "cmsdb/sqlite/CMSdbSQLite.h"
#include "tests/support/DbConnection.h"
#include "tests/support/PgServer.h"
#include "tests/support/TempDir.h"

namespace {

class BackendFactory : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProcessState();
        ASSERT_EQ(BuildLayout(root_.path().c_str()), CMS_OK);
    }
    void TearDown() override { ResetProcessState(); }
    void Set(const char* key, const std::string& value) {
        ASSERT_EQ(GetEnvironment()->StoreEntry(key, value.c_str(), ""), CMS_OK);
    }

    testsupport::TempDir root_;
};

TEST_F(BackendFactory, SQLiteUnlessTheServerIsAskedFor) {
    int32_t error = -1;
    std::unique_ptr<CMSdbConnect> conn = CreateConfiguredConnection(&error);
    EXPECT_EQ(error, CMS_OK);
    EXPECT_NE(dynamic_cast<CMSdbSQLite*>(conn.get()), nullptr);

    Set("dbtype", "sqlite");
    conn = CreateConfiguredConnection(&error);
    EXPECT_NE(dynamic_cast<CMSdbSQLite*>(conn.get()), nullptr);

    EXPECT_STREQ(DbTypeRefusal(), "");

    // A mistyped backend never falls back to other data, and the refusal names the choices.
    for (const char* type : {"PGSQL", "postgres", "sqlite3"}) {
        Set("dbtype", type);
        EXPECT_EQ(CreateConfiguredConnection(&error), nullptr) << type;
        EXPECT_EQ(error, DB_ERR_ARGUMENT) << type;
        EXPECT_STREQ(DbTypeRefusal(), "dbtype must be sqlite or pgsql") << type;
    }
    // The tests carry the server backend, so the server type is served.
    Set("dbtype", "pgsql");
    EXPECT_STREQ(DbTypeRefusal(), "");
}

TEST_F(BackendFactory, TheServerSettingsMakeTheLogin) {
    testsupport::PgDatabase db;
    const CMSdbPgsql::Login login = db.login();
    Set("dbtype", "pgsql");
    Set("dbhost", login.host);
    Set("dbport", login.port);
    Set("dbname", login.database);
    Set("dbuser", login.user);
    Set("dbpwd", login.password);
    int32_t error = -1;
    std::unique_ptr<CMSdbConnect> conn = CreateConfiguredConnection(&error);
    ASSERT_NE(dynamic_cast<CMSdbPgsql*>(conn.get()), nullptr);
    ASSERT_EQ(conn->Open("", root_.path().c_str(), testsupport::CommonRouting().get(), 1), 0)
        << conn->ErrorMessage();
    // The private store is made from the template named by the layout.
    ASSERT_EQ(conn->Attach(testsupport::PrivateRouting("u9").get(), true), 0)
        << conn->ErrorMessage();
    ASSERT_EQ(conn->Commit(), 0);
    EXPECT_EQ(db.QueryOne("select count(*) from pg_namespace where nspname='krwmlpriu9'"), "1");

    Set("dbpwd", "not-the-password");
    conn = CreateConfiguredConnection(&error);
    EXPECT_EQ(conn->Open("", root_.path().c_str(), testsupport::CommonRouting().get(), 1),
              DB_ERR_OPEN);
}

}  // namespace
