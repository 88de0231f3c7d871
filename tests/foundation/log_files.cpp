#include "foundation/NULog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "cmsapp/CMSResult.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFileOrEmpty;
using testsupport::TempDir;

class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLogState(); }
    void TearDown() override { ResetLogState(); }
    TempDir dir_;
};

// "YYYY/MM/DD hh:mm:ss " then the message.
const std::regex kStampedLine(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*))");

TEST_F(LogFilesTest, WriteLogStampsLinesAndWritesCrLf) {
    const std::string path = dir_.at("current.log");
    SetLogFile(path.c_str());
    WriteLog("rename[%s->%s] errno=[%d]\n", "a", "b", 2);
    WriteLog("second\n");

    const std::string text = ReadFileOrEmpty(path);
    const std::string first = text.substr(0, text.find("\r\n"));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(first, match, kStampedLine)) << text;
    EXPECT_EQ(match[1], "rename[a->b] errno=[2]");
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 9), " second\r\n");

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFilesTest, SetLogFileHandsBackThePreviousPathAndSwitchesOff) {
    const std::string first = dir_.at("one.log");
    const std::string second = dir_.at("two.log");
    char previous[512] = "junk";
    SetLogFile(first.c_str(), previous, sizeof previous);
    EXPECT_STREQ(previous, "");
    SetLogFile(second.c_str(), previous, sizeof previous);
    EXPECT_EQ(previous, first);
    WriteLog("to two\n");

    SetLogFile("", previous, sizeof previous);
    EXPECT_EQ(previous, second);
    WriteLog("nowhere\n");
    SetLogFile(previous);  // switching back, as the error log writer does
    WriteLog("two again\n");

    EXPECT_FALSE(FileExists(first));
    const std::string text = ReadFileOrEmpty(second);
    EXPECT_NE(text.find("to two"), std::string::npos);
    EXPECT_NE(text.find("two again"), std::string::npos);
    EXPECT_EQ(text.find("nowhere"), std::string::npos);
}

TEST_F(LogFilesTest, LongMessagesAreCutAndLongPathsRefusedNotOverrun) {
    const std::string path = dir_.at("long.log");
    SetLogFile(path.c_str());
    const std::string big(20000, 'x');
    WriteLog("%s", big.c_str());
    const std::string text = ReadFileOrEmpty(path);
    EXPECT_EQ(text.size(), std::string("2024/01/01 00:00:00 ").size() + 8191);

    // A path beyond 511 bytes is cut; the cut path names a missing directory, so nothing is
    // written and nothing fails.
    const std::string deep = dir_.at(std::string(600, 'd') + "/x.log");
    SetLogFile(deep.c_str());
    WriteLog("lost\n");
    char previous[512];
    SetLogFile(nullptr, previous, sizeof previous);
    EXPECT_EQ(std::string(previous), deep.substr(0, 511));
}

TEST_F(LogFilesTest, NumberedLogFiles) {
    const std::string lockLog = dir_.at("lock.txt");
    const std::string other = dir_.at("other.txt");
    EXPECT_EQ(RegisterLogFile(nullptr, 1), NU_ERR_NULL);
    ASSERT_EQ(RegisterLogFile(other.c_str(), 1), 0);
    ASSERT_EQ(RegisterLogFile(lockLog.c_str(), 1), 0);  // same id: the second path wins
    ASSERT_EQ(RegisterLogFile("", 2), 0);

    WriteLogTo(1, "RETRY[%d]\n", 3);
    WriteLogTo(2, "empty path\n");
    WriteLogTo(7, "unregistered\n");
    EXPECT_FALSE(FileExists(other));
    EXPECT_NE(ReadFileOrEmpty(lockLog).find(" RETRY[3]\r\n"), std::string::npos);
    EXPECT_EQ(testsupport::CountEntries(dir_.path()), 1);

    EXPECT_EQ(ClearLogFiles(), 0);
    WriteLogTo(1, "after clear\n");
    EXPECT_EQ(ReadFileOrEmpty(lockLog).find("after clear"), std::string::npos);
}

TEST_F(LogFilesTest, UnopenableFileIsSkippedSilently) {
    SetLogFile(dir_.path().c_str());  // a directory cannot be opened for appending
    WriteLog("nothing\n");
    EXPECT_EQ(testsupport::CountEntries(dir_.path()), 0);
}

}  // namespace
