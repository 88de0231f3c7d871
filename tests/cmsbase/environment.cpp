// The global environment: language, message catalogue, current user and password.
#include <gtest/gtest.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSScramble.h"
#include "cmsbase/CMSTrace.h"
#include "foundation/NULog.h"
#include "tests/cmsbase/CmsBaseFixture.h"

namespace {

using cmsbasetest::FakeUser;

class EnvironmentTest : public cmsbasetest::InstallTree {};

std::string OrNull(const char* text) { return text != nullptr ? text : "(null)"; }

TEST_F(EnvironmentTest, SetLanguageRules) {
    struct Case {
        const char* code;
        int32_t want;
        const char* language;  // the language afterwards (it starts as "fr")
    } cases[] = {
        {"en-US,en", CMS_OK, "en-US"},
        {"en", CMS_OK, "en"},
        {"abcde", CMS_OK, "abcde"},
        {"abcdef", CMS_ERR_LANGUAGE, "fr"},
        {"abcdef,en", CMS_ERR_LANGUAGE, "fr"},
        {"", CMS_OK, "ja"},
        {nullptr, CMS_OK, "ja"},
        {",en", CMS_OK, "ja"},
        // A language names a directory: nothing that leaves it.
        {"../..", CMS_ERR_LANGUAGE, "fr"},
        {"..", CMS_ERR_LANGUAGE, "fr"},
        {"a/b", CMS_ERR_LANGUAGE, "fr"},
        {"a\\b", CMS_ERR_LANGUAGE, "fr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OrNull(c.code));
        ASSERT_EQ(SetLanguage("fr"), CMS_OK);
        EXPECT_EQ(SetLanguage(c.code), c.want);
        EXPECT_EQ(OrNull(GetLanguage()), c.language);
    }
}

TEST_F(EnvironmentTest, EnvironmentIsMadeOnFirstUseAndDeleted) {
    EXPECT_EQ(GetLanguage(), nullptr);
    EXPECT_EQ(GetEnvironment(), nullptr);
    EXPECT_EQ(GetRetryCount(), 5);
    EXPECT_EQ(GetRetryTime(), 5);
    EXPECT_EQ(GetDbTimeout(), -1);
    EXPECT_EQ(GetLocalText("k"), nullptr);
    EXPECT_EQ(GetCurrentPassword(), nullptr);

    CMSioObjApp* env = CreateEnvironment();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(CreateEnvironment(), env);
    EXPECT_STREQ(GetLanguage(), "ja");
    EXPECT_EQ(GetDbTimeout(), 30);
    DeleteEnvironment();
    EXPECT_EQ(GetEnvironment(), nullptr);
    DeleteEnvironment();  // twice is harmless
}

TEST_F(EnvironmentTest, CatalogueAccumulatesFilesOfTheLanguageAtItsCreation) {
    Write("krwmllocal/en/com", "verproduct=Mail\ncomselect=Select\n");
    Write("krwmllocal/en/version", "version=9.1\nverproduct=Other\n");
    Write("krwmllocal/ja/wmlsys", "wmlsys=ja only\n");
    ASSERT_EQ(BuildLayout(ProgramDir().c_str()), CMS_OK);
    ASSERT_EQ(SetLanguage("en"), CMS_OK);

    EXPECT_EQ(LoadLocalFile("com"), CMS_OK);
    ASSERT_EQ(SetLanguage("ja"), CMS_OK);  // the catalogue stays in en
    EXPECT_EQ(LoadLocalFile("version"), CMS_OK);
    EXPECT_EQ(LoadLocalFile("wmlsys"), CMS_OK);  // not in en: counts as loaded, adds nothing
    EXPECT_EQ(LoadLocalFile(nullptr), CMS_ERR_NULL_ARGUMENT);

    EXPECT_STREQ(GetLocalText("verproduct"), "Mail");  // the first entry wins
    EXPECT_STREQ(GetLocalText("version"), "9.1");
    EXPECT_STREQ(GetLocalText("comselect"), "Select");
    EXPECT_EQ(GetLocalText("wmlsys"), nullptr);
    EXPECT_EQ(GetLocalText("VERSION"), nullptr);
}

TEST_F(EnvironmentTest, UnreadableCatalogueIsAnError) {
    std::filesystem::create_directories(Root() + "krwmllocal/ja/com");  // a directory
    ASSERT_EQ(BuildLayout(ProgramDir().c_str()), CMS_OK);
    EXPECT_EQ(LoadLocalFile("com"), NU_ERR_FILEIO_OPEN);
    EXPECT_NE(std::string(GetTrail()), "");
}

TEST_F(EnvironmentTest, CurrentUserIsOwnedAndGivesTheId) {
    CMSCurrentUser* user = nullptr;
    const char* id = nullptr;
    EXPECT_EQ(GetCurrentUser(&user), CMS_ERR_NO_SESSION);
    EXPECT_EQ(GetCurrentUserId(&id), CMS_ERR_NO_SESSION);

    int deletions = 0;
    ASSERT_EQ(SetCurrentUser(new FakeUser("U0001", &deletions)), CMS_OK);
    EXPECT_EQ(GetCurrentUser(nullptr), CMS_ERR_NULL_ARGUMENT);
    ASSERT_EQ(GetCurrentUser(&user), CMS_OK);
    ASSERT_EQ(GetCurrentUserId(&id), CMS_OK);
    EXPECT_STREQ(id, "U0001");

    ASSERT_EQ(SetCurrentUser(new FakeUser(nullptr, &deletions)), CMS_OK);
    EXPECT_EQ(deletions, 1);  // the previous record went
    EXPECT_EQ(GetCurrentUserId(&id), CMS_ERR_NO_SESSION);
    ASSERT_EQ(SetCurrentUser(new FakeUser("", &deletions)), CMS_OK);
    EXPECT_EQ(GetCurrentUserId(&id), CMS_ERR_NO_SESSION);  // an empty id is no id

    DeleteEnvironment();
    EXPECT_EQ(deletions, 3);
}

TEST_F(EnvironmentTest, NewUserRegistersItsLockLogWhenConfigured) {
    const std::string prefix = temp_.at("lock_");
    Write("krwmldata/app", "locklog=" + prefix + "\n");
    ASSERT_EQ(ReadAppConfig(ProgramDir().c_str()), CMS_OK);
    RegisterLogFile(temp_.at("stale.txt").c_str(), 7);

    ASSERT_EQ(SetCurrentUser(new FakeUser("U1")), CMS_OK);
    WriteLogTo(1, "first\n");
    WriteLogTo(7, "to a forgotten id\n");
    ASSERT_EQ(SetCurrentUser(new FakeUser("U2")), CMS_OK);
    WriteLogTo(1, "second\n");
    ASSERT_EQ(SetCurrentUser(new FakeUser(nullptr)), CMS_OK);
    WriteLogTo(1, "nobody\n");

    EXPECT_NE(testsupport::ReadFileOrEmpty(prefix + "U1.txt").find("first\r\n"), std::string::npos);
    EXPECT_NE(testsupport::ReadFileOrEmpty(prefix + "U2.txt").find("second\r\n"),
              std::string::npos);
    EXPECT_EQ(testsupport::ReadFileOrEmpty(prefix + "U2.txt").find("nobody"), std::string::npos);
    EXPECT_FALSE(testsupport::FileExists(temp_.at("stale.txt")));
}

TEST_F(EnvironmentTest, WithoutLockLogTheRegistryIsLeftAlone) {
    RegisterLogFile(temp_.at("kept.txt").c_str(), 1);
    ASSERT_EQ(SetCurrentUser(new FakeUser("U1")), CMS_OK);
    WriteLogTo(1, "kept\n");
    EXPECT_TRUE(testsupport::FileExists(temp_.at("kept.txt")));
}

TEST_F(EnvironmentTest, CurrentPasswordIsStoredUnscrambled) {
    char scrambled[kScrambledMax + 1];
    ASSERT_GT(ScrambleText("s3cret pass", scrambled, sizeof scrambled), 0);
    EXPECT_EQ(SetCurrentPassword(scrambled), CMS_OK);
    EXPECT_STREQ(GetCurrentPassword(), "s3cret pass");

    EXPECT_EQ(SetCurrentPassword(nullptr), CMS_OK);
    EXPECT_STREQ(GetCurrentPassword(), "");
    EXPECT_EQ(SetCurrentPassword("not scrambled!"), CMS_ERR_NULL_ARGUMENT);
    EXPECT_STREQ(GetCurrentPassword(), "");
}

}  // namespace
