// Directory layout, derived paths, table maps and database names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSioObjApp.h"
#include "foundation/NUParamList.h"
#include "foundation/NUString.h"
#include "tests/cmsbase/CmsBaseFixture.h"

namespace {

using cmsbasetest::FakeUser;

class LayoutTest : public cmsbasetest::InstallTree {};

std::string MapText(NUParamList* map) {
    if (map == nullptr) return "(null)";
    std::string text;
    for (int32_t i = 0; i < map->Count(); ++i) {
        char* name = nullptr;
        char* value = nullptr;
        map->GetNameAt(i, &name);
        map->GetValueAt(i, &value);
        text += std::string(name) + "=" + value + ";";
    }
    return text;
}

TEST_F(LayoutTest, DirectoriesOfAProgramDirectory) {
    ASSERT_EQ(BuildLayout("C:\\cgi"), CMS_OK);
    EXPECT_STREQ(GetRootDir(), "C:\\cgi/");
    EXPECT_STREQ(GetDataDir(), "C:\\cgi/krwmldata/");
    EXPECT_STREQ(GetShareDir(), "C:\\cgi/krwmldata/share/");
    EXPECT_STREQ(GetFileDir(), "C:\\cgi/krwmlfile/");
    EXPECT_STREQ(GetPageDir(), "C:\\cgi/krwmlpage/");
    EXPECT_STREQ(GetDbDir(), "C:\\cgi/krwmldata/share/db/");
    EXPECT_STREQ(GetDocRoot(), "/krwmlroot/");

    char path[CMS_PATH_SIZE];
    ASSERT_EQ(GetEnvironment()->GetPath(path), CMS_OK);
    EXPECT_STREQ(path, "C:\\cgi/krwmldata/app");
}

TEST_F(LayoutTest, SharePathFileMovesShareAndFileDirectories) {
    struct Case {
        const char* text;
        std::string share;  // "" = the default below the data directory
        std::string file;
    } cases[] = {
        {"share=D:\\share\n", "D:\\share/", "D:\\share/krwmlfile/"},
        {"share=/srv/share/\n", "/srv/share/", "/srv/share/krwmlfile/"},
        {"share=D:\\share\\\n", "D:\\share\\", "D:\\share\\krwmlfile/"},
        {"share=\n", "", ""},
        {"other=/srv\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ResetProcessState();
        Write("krwmlsharepath", c.text);
        ASSERT_EQ(BuildLayout(ProgramDir().c_str()), CMS_OK);
        EXPECT_EQ(GetShareDir(), c.share.empty() ? Root() + "krwmldata/share/" : c.share);
        EXPECT_EQ(GetFileDir(), c.file.empty() ? Root() + "krwmlfile/" : c.file);
        EXPECT_EQ(GetDbDir(), std::string(GetShareDir()) + "db/");
    }
}

TEST_F(LayoutTest, UnreadableSharePathFileFails) {
    std::filesystem::create_directories(Root() + "krwmlsharepath");
    EXPECT_EQ(BuildLayout(ProgramDir().c_str()), CMS_ERR_SHAREPATH);
    EXPECT_EQ(ReadAppConfig(ProgramDir().c_str()), CMS_ERR_SHAREPATH);
}

TEST_F(LayoutTest, ConfiguredDirectoriesReplaceTheLayout) {
    Write("krwmlsharepath", "share=/srv/share\n");
    Write("krwmldata/app", "dbdirfile=/files/\ndocroot=/w/\n");
    ASSERT_EQ(ReadAppConfig(ProgramDir().c_str()), CMS_OK);
    EXPECT_STREQ(GetFileDir(), "/files/");
    EXPECT_STREQ(GetDocRoot(), "/w/");
    EXPECT_STREQ(GetDbDir(), "/srv/share/db/");
}

TEST_F(LayoutTest, NothingWithoutEnvironment) {
    NUString out;
    out.SetValue("old");
    GetTempDir(nullptr, &out, true);
    EXPECT_STREQ(out.GetValue(), "");
    EXPECT_EQ(GetRootDir(), nullptr);
    EXPECT_EQ(GetDbDir(), nullptr);
    EXPECT_EQ(GetTraceFileName(), nullptr);
    EXPECT_EQ(GetCommonTableMap(), nullptr);
    EXPECT_EQ(GetPrivateTableMap("0001"), nullptr);
    char buffer[64];
    EXPECT_EQ(GetPrivateDbName("0001", buffer, sizeof buffer), CMS_ERR_NOT_READY);
    EXPECT_EQ(GetPrivateDbPath("0001", buffer, sizeof buffer), CMS_ERR_NOT_READY);
    EXPECT_EQ(GetPrivateDbTemplatePath(buffer, sizeof buffer), CMS_ERR_NOT_READY);
    EXPECT_EQ(GetEnvironment(), nullptr);
}

TEST_F(LayoutTest, DerivedPaths) {
    ASSERT_EQ(BuildLayout("/cgi"), CMS_OK);
    struct Case {
        const char* what;
        void (*make)(NUString*);
        const char* want;
    } cases[] = {
        {"user dir", [](NUString* o) { GetUserDir("u1", o, false); },
         "/cgi/krwmldata/share/user/u1"},
        {"user dir/", [](NUString* o) { GetUserDir("u1", o, true); },
         "/cgi/krwmldata/share/user/u1/"},
        {"user data dir", [](NUString* o) { GetUserDataDir("u1", o, true); },
         "/cgi/krwmldata/user/u1/"},
        {"shared tmp", [](NUString* o) { GetTempDir(nullptr, o, false); },
         "/cgi/krwmldata/share/tmp"},
        {"shared tmp/", [](NUString* o) { GetTempDir("", o, true); }, "/cgi/krwmldata/share/tmp/"},
        {"user tmp", [](NUString* o) { GetTempDir("u1", o, true); },
         "/cgi/krwmldata/share/user/u1/tmp/"},
        {"current tmp, no user", [](NUString* o) { GetCurrentTempDir(o, false); },
         "/cgi/krwmldata/share/tmp"},
        {"upload", [](NUString* o) { GetUploadDir(o); }, "/cgi/krwmldata/share/tmp/"},
        {"language", [](NUString* o) { GetLanguageDir("en", o); }, "/cgi/krwmllocal/en"},
        {"template", [](NUString* o) { GetTemplatePath("ja", "krwmlflashtop.html", o); },
         "/cgi/krwmlpage/ja/krwmlflashtop.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NUString out;
        c.make(&out);
        EXPECT_STREQ(out.GetValue(), c.want);
    }

    NUString kept;
    kept.SetValue("kept");
    GetUserDir(nullptr, &kept, true);  // no user id: no effect
    EXPECT_STREQ(kept.GetValue(), "kept");

    ASSERT_EQ(SetCurrentUser(new FakeUser("u7")), CMS_OK);
    NUString current;
    GetCurrentTempDir(&current, true);
    EXPECT_STREQ(current.GetValue(), "/cgi/krwmldata/share/user/u7/tmp/");
}

TEST_F(LayoutTest, TableMapsAndDatabaseNames) {
    ASSERT_EQ(BuildLayout("/cgi"), CMS_OK);
    const std::string common = "KRWMLTM_=krwmlcom.db;KRWML_TBL00000000001=krwmlcom.db;";
    EXPECT_EQ(MapText(GetCommonTableMap()), common);
    EXPECT_EQ(MapText(GetCommonTableMap()), common);  // rebuilt, not doubled
    EXPECT_STREQ(GetCommonDbName(), "krwmlcom.db");

    const std::string pri0001 =
        "KRWMLTMPR_=krwmlpri0001.db;KRWML_TBL00000000002=krwmlpri0001.db;"
        "KRWML_TBLATT00000000002=krwmlpri0001.db;KRWML_TBL00000000003=krwmlpri0001.db;"
        "KRWML_TBL00000000004=krwmlpri0001.db;";
    EXPECT_EQ(MapText(GetPrivateTableMap("0001")), pri0001);
    EXPECT_EQ(MapText(GetPrivateTableMap(nullptr)), "(null)");  // no current user

    char buffer[CMS_PATH_SIZE];
    EXPECT_EQ(GetPrivateDbName(nullptr, buffer, sizeof buffer), CMS_ERR_NO_SESSION);
    ASSERT_EQ(SetCurrentUser(new FakeUser("0001")), CMS_OK);
    EXPECT_EQ(MapText(GetPrivateTableMap("")), pri0001);
    ASSERT_EQ(GetPrivateDbName(nullptr, buffer, sizeof buffer), CMS_OK);
    EXPECT_STREQ(buffer, "krwmlpri0001.db");
    ASSERT_EQ(GetPrivateDbPath("0002", buffer, sizeof buffer), CMS_OK);
    EXPECT_STREQ(buffer, "/cgi/krwmldata/share/db/krwmlpri0002.db");
    ASSERT_EQ(GetPrivateDbTemplatePath(buffer, sizeof buffer), CMS_OK);
    EXPECT_STREQ(buffer, "/cgi/krwmldata/share/db/krwmlpri.db");

    char small[8];
    EXPECT_EQ(GetPrivateDbName("0001", small, sizeof small), CMS_ERR_NULL_ARGUMENT);
    EXPECT_EQ(GetPrivateDbPath("0001", small, sizeof small), CMS_ERR_NULL_ARGUMENT);
}

}  // namespace
