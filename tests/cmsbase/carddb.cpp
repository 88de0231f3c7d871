// The process-wide card definitions and the reset of all process-wide state.
#include <gtest/gtest.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSCardDb.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSTrace.h"
#include "cmsbase/CMSioObj.h"
#include "foundation/NUDate.h"
#include "foundation/NULog.h"
#include "platform/PlatformFile.h"
#include "tests/cmsbase/CmsBaseFixture.h"
#include "tmcom/comCgiOutput.h"

namespace {

class CardDbTest : public cmsbasetest::InstallTree {};

TEST_F(CardDbTest, LoadsReloadsAndFrees) {
    EXPECT_EQ(GetCardDb(), nullptr);
    Write("krwmllocal/ja/carddb", "card1=Name\ncard2=Mail\n");
    Write("krwmllocal/en/carddb", "card1=Other\n");

    ASSERT_EQ(LoadCardDb((Root() + "krwmllocal/ja").c_str()), CMS_OK);
    ASSERT_NE(GetCardDb(), nullptr);
    EXPECT_STREQ(GetCardDb()->GetEntryValueOrNull("card2"), "Mail");

    ASSERT_EQ(LoadCardDb((Root() + "krwmllocal/en/").c_str()), CMS_OK);
    EXPECT_STREQ(GetCardDb()->GetEntryValueOrNull("card1"), "Other");
    EXPECT_EQ(GetCardDb()->GetEntryValueOrNull("card2"), nullptr);  // the old object went

    FreeCardDb();
    EXPECT_EQ(GetCardDb(), nullptr);
    FreeCardDb();
}

TEST_F(CardDbTest, FailedLoadsKeepTheObject) {
    EXPECT_EQ(LoadCardDb((Root() + "krwmllocal/xx").c_str()), NU_ERR_FILEIO_MISSING);
    EXPECT_NE(GetCardDb(), nullptr);
    EXPECT_EQ(GetCardDb()->EntryCount(), 0);

    std::filesystem::create_directories(Root() + "krwmllocal/dir/carddb");
    EXPECT_EQ(LoadCardDb((Root() + "krwmllocal/dir").c_str()), NU_ERR_FILEIO_OPEN);

    const std::string tooLong(1100, 'd');
    EXPECT_EQ(LoadCardDb(tooLong.c_str()), DB_ERR_NO_MEMORY);
}

TEST_F(CardDbTest, ResetReturnsEveryProcessWideStateToItsStart) {
    Write("krwmllocal/ja/carddb", "card1=Name\n");
    ASSERT_EQ(LoadCardDb((Root() + "krwmllocal/ja").c_str()), CMS_OK);
    ASSERT_EQ(SetLanguage("en"), CMS_OK);
    TraceMessage("line");
    const std::string current = temp_.at("current.log");
    const std::string numbered = temp_.at("numbered.log");
    SetLogFile(current.c_str());
    RegisterLogFile(numbered.c_str(), 3);
    SetLastErrorCode(-1106);
    PlatformSetLastError(PLATFORM_ERROR_SHARING_VIOLATION);
    std::string captured;
    CgiSetOutputSink(&captured);
    CgiTextHeader();

    ResetProcessState();

    EXPECT_EQ(GetCardDb(), nullptr);
    EXPECT_EQ(GetEnvironment(), nullptr);
    EXPECT_EQ(GetTrail(), nullptr);
    EXPECT_EQ(GetLastErrorCode(), 0);
    EXPECT_EQ(PlatformLastError(), PLATFORM_ERROR_NONE);
    EXPECT_FALSE(CgiHeaderWritten());
    WriteLog("after reset\n");
    WriteLogTo(3, "after reset\n");
    EXPECT_FALSE(testsupport::FileExists(current));
    EXPECT_FALSE(testsupport::FileExists(numbered));
    CgiPrint("\n");  // back on standard output: a blank line in the test log
    EXPECT_EQ(captured, "Content-Type: text/plain\n\n");
}

}  // namespace
