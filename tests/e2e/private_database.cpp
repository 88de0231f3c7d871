// The private database of a user's first request: made from the template whole or not at all,
// also when the program is killed in the middle of the copy (whose temporary file the sweep
// removes once abandoned) or a second first request of the same user copies at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CgiRunOptions.h"
#include "tests/support/FastCgiResponder.h"
#include "tests/support/InstallTree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CgiResult;
using Vars = std::map<std::string, std::string>;

const std::string kTestCgi = KRWML_BINARY_DIR "/tools/krwmltestcgi";
const std::string kAdmin = KRWML_BINARY_DIR "/tools/krwmladmin";
const std::string kUserId = "000000000001";

class PrivateDatabase : public testing::Test {
  protected:
    void SetUp() override {
        tree_.AddUser(kUserId, "taro");
        key_ = tree_.AddSession(kUserId, "secret");
        privateDb_ = tree_.dbDir() + "krwmlpri" + kUserId + ".db";
        template_ = testsupport::ReadFileOrEmpty(tree_.dbDir() + "krwmlpri.db");
        ASSERT_GT(template_.size(), kCopyLimit) << "the template must be larger than the limit";
    }

    // A request that reads the user and so attaches (and first creates) the private database.
    CgiResult WhoAmI(const testsupport::CgiRunOptions& options = {}) {
        const Vars vars = {{"SCRIPT_FILENAME", tree_.root() + "/krwmltestcgi"},
                           {"REQUEST_METHOD", "GET"},
                           {"QUERY_STRING", "cmd=whoami"},
                           {"HTTP_COOKIE", "krwmlsid=" + key_}};
        return testsupport::RunCgiWith(kTestCgi, vars, "", options);
    }

    void ExpectWholeCopy() const {
        const std::string copy = testsupport::ReadFileOrEmpty(privateDb_);
        EXPECT_TRUE(copy == template_) << copy.size() << " bytes of " << template_.size();
    }

    // The temporary files of private-database copies in the database directory.
    std::vector<fs::path> CopyTemporaries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(tree_.dbDir())) {
            if (entry.path().filename().string().rfind("krwmlpri" + kUserId + ".db.", 0) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    int Sweep() const {
        return testsupport::RunCommand({kAdmin, "--dir", tree_.root(), "sweep", "3"}).exitStatus;
    }

    static void ExpectOk(const CgiResult& result) {
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_NE(result.output.find("<status>ok</status>"), std::string::npos) << result.output;
    }

    static constexpr size_t kCopyLimit = 4096;
    testsupport::InstallTree tree_;
    std::string key_;
    std::string privateDb_;
    std::string template_;
};

TEST_F(PrivateDatabase, AProgramKilledMidCopyLeavesNoHalfDatabase) {
    // The first write past the limit kills the program, in the middle of the copy.
    testsupport::CgiRunOptions killed;
    killed.fileSizeLimit = kCopyLimit;
    killed.killedByFileSizeLimit = true;
    EXPECT_EQ(WhoAmI(killed).exitStatus, -1) << "the program was not killed";
    EXPECT_FALSE(fs::exists(privateDb_)) << fs::file_size(privateDb_) << " bytes";

    // Its temporary file stays behind until the sweep finds it abandoned: kept while it may
    // still be written, removed once idle for more than an hour.
    const std::vector<fs::path> left = CopyTemporaries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Sweep(), 0);
    EXPECT_EQ(CopyTemporaries(), left);
    fs::last_write_time(left[0], fs::last_write_time(left[0]) - std::chrono::hours(2));
    EXPECT_EQ(Sweep(), 0);
    EXPECT_EQ(CopyTemporaries(), std::vector<fs::path>{});
    EXPECT_EQ(testsupport::ReadFileOrEmpty(tree_.dbDir() + "krwmlpri.db"), template_);

    // The next request makes the database again, whole.
    ExpectOk(WhoAmI());
    ExpectWholeCopy();
}

TEST_F(PrivateDatabase, TwoFirstRequestsOfOneUserBothUseOneWholeDatabase) {
    if (testsupport::FastCgiModeRequested()) {
        GTEST_SKIP() << "one responder answers its requests one after another: the race needs "
                        "two processes of the program at the same time";
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        fs::remove(privateDb_);
        CgiResult results[2];
        std::thread other([&] { results[1] = WhoAmI(); });
        results[0] = WhoAmI();
        other.join();
        ExpectOk(results[0]);
        ExpectOk(results[1]);
        ExpectWholeCopy();
    }
}

}  // namespace
