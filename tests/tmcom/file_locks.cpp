// Lock files shared between processes: retrying opens, the lock log, exclusive creation.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NULog.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempDir.h"
#include "tmcom/comCgiFile.h"

namespace {

using testsupport::FileExists;
using testsupport::ForkedChild;
using testsupport::ReadFileOrEmpty;
using testsupport::StartGate;
using testsupport::TempDir;

enum class Hold { Exclusive, Shared, ShareRead };

CgiHandle Open(Hold how, const std::string& path, int32_t attempts, int32_t pause) {
    switch (how) {
        case Hold::Exclusive:
            return CgiOpenExclusive(path.c_str(), attempts, pause);
        case Hold::Shared:
            return CgiOpenShared(path.c_str(), attempts, pause, false);
        case Hold::ShareRead:
            return CgiOpenShareRead(path.c_str(), attempts, pause, CGI_ACCESS_READ);
    }
    return CGI_INVALID_HANDLE;
}

class LockFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogState();
        lock_ = dir_.at("file.lk");
        ASSERT_EQ(RegisterLogFile(dir_.at("lock.log").c_str(), 1), 0);
        SetLogFile(dir_.at("current.log").c_str());
    }
    void TearDown() override { ResetLogState(); }

    std::unique_ptr<ForkedChild> HoldInChild(Hold how) {
        const std::string path = lock_;
        auto child = std::make_unique<ForkedChild>([path, how](ForkedChild& self) {
            PlatformFile held(Open(how, path, 1, 0));
            if (!held.IsValid()) return 1;
            self.Ready();
            self.WaitRelease();
            return 0;
        });
        EXPECT_TRUE(child->WaitReady());
        return child;
    }

    std::string LockLog() { return ReadFileOrEmpty(dir_.at("lock.log")); }

    TempDir dir_;
    std::string lock_;
};

TEST_F(LockFileTest, SharingRulesAcrossProcesses) {
    struct Case {
        Hold held;
        Hold wanted;
        bool opens;
    } cases[] = {
        {Hold::Exclusive, Hold::Exclusive, false}, {Hold::Exclusive, Hold::Shared, false},
        {Hold::Exclusive, Hold::ShareRead, false}, {Hold::Shared, Hold::Exclusive, false},
        {Hold::Shared, Hold::Shared, true},        {Hold::Shared, Hold::ShareRead, true},
        {Hold::ShareRead, Hold::Exclusive, false}, {Hold::ShareRead, Hold::Shared, true},
    };
    testsupport::WriteFileOrFail(lock_, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.held) * 10 + static_cast<int>(c.wanted));
        auto holder = HoldInChild(c.held);
        PlatformFile opened(Open(c.wanted, lock_, 1, 0));
        EXPECT_EQ(opened.IsValid(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(errno, EACCES);
        }
        holder->Release();
        EXPECT_EQ(holder->Wait(), 0);
    }
    // Once the holder is gone, an exclusive open succeeds again.
    PlatformFile free(CgiOpenExclusive(lock_.c_str(), 1, 0));
    EXPECT_TRUE(free.IsValid());
}

TEST_F(LockFileTest, BusyFileIsRetriedThenLogged) {
    auto holder = HoldInChild(Hold::Exclusive);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CgiOpenExclusive(lock_.c_str(), 3, 1), CGI_INVALID_HANDLE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // two pauses
    EXPECT_EQ(errno, EACCES);
    const std::string log = LockLog();
    EXPECT_NE(log.find("RETRY[3] SLEEPTIME[1] LOCKMODE[0] ERRNO[13] WINERRNO[32]\r\n"
                       "                    FILE[" +
                       lock_ + "]\r\n"),
              std::string::npos)
        << log;

    EXPECT_EQ(CgiOpenShared(lock_.c_str(), 1, 0, true), CGI_INVALID_HANDLE);
    EXPECT_NE(LockLog().find("LOCKMODE[3]"), std::string::npos);
    EXPECT_EQ(CgiOpenShareRead(lock_.c_str(), 1, 0, CGI_ACCESS_READ), CGI_INVALID_HANDLE);
    EXPECT_NE(LockLog().find("LOCKMODE[1]"), std::string::npos);

    // No attempt at all: nothing is opened and the line is written all the same.
    holder->Release();
    EXPECT_EQ(holder->Wait(), 0);
    EXPECT_EQ(CgiOpenExclusive(lock_.c_str(), 0, 5), CGI_INVALID_HANDLE);
    EXPECT_NE(LockLog().find("RETRY[0] SLEEPTIME[5] LOCKMODE[0] ERRNO[13] WINERRNO[0]"),
              std::string::npos);
}

TEST_F(LockFileTest, MissingFilesAndDirectories) {
    // A shared open of a missing file fails at once, without waiting or logging: a single
    // pause would outlast the test's time limit.
    EXPECT_EQ(CgiOpenShared(lock_.c_str(), 3, 3600, false), CGI_INVALID_HANDLE);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(LockLog(), "");

    // Creating opens build the missing directory chain, even with a single attempt.
    const std::string deep = dir_.at("a/b/c/file.lk");
    PlatformFile created(CgiOpenExclusive(deep.c_str(), 1, 0));
    ASSERT_TRUE(created.IsValid());
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir_.at("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    PlatformFile shared(CgiOpenShareRead(dir_.at("x/y.lk").c_str(), 1, 0, CGI_ACCESS_WRITE));
    EXPECT_TRUE(shared.IsValid());

    // A file in the way of a directory cannot be fixed by creating directories.
    testsupport::WriteFileOrFail(dir_.at("plain"), "");
    EXPECT_EQ(CgiOpenExclusive(dir_.at("plain/sub/f.lk").c_str(), 3, 10), CGI_INVALID_HANDLE);
    EXPECT_EQ(LockLog(), "");
}

TEST_F(LockFileTest, CreateNewHasExactlyOneWinner) {
    // Racers meet at a gate before each claim, so every round is a real race.
    constexpr int kRacers = 8;
    constexpr int kRounds = 300;
    const std::string claimed = dir_.at("claim");
    std::vector<std::unique_ptr<StartGate>> rounds;
    for (int r = 0; r < kRounds; ++r) rounds.push_back(std::make_unique<StartGate>());
    std::vector<std::unique_ptr<ForkedChild>> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.push_back(std::make_unique<ForkedChild>([&](ForkedChild& self) {
            int wins = 0;
            for (int r = 0; r < kRounds; ++r) {
                rounds[r]->Wait();
                if (CgiCreateNew((claimed + std::to_string(r)).c_str()) == 0) {
                    ++wins;
                } else if (errno != EEXIST) {
                    return 255;
                }
                self.Ready();
            }
            return wins;
        }));
    }
    for (int r = 0; r < kRounds; ++r) {
        rounds[r]->Open();
        for (auto& racer : racers) ASSERT_TRUE(racer->WaitReady()) << "round " << r;
    }
    int winners = 0;
    for (auto& racer : racers) {
        const int wins = racer->Wait();
        ASSERT_NE(wins, 255);
        winners += wins;
    }
    EXPECT_EQ(winners, kRounds);  // one per round

    // Losing is logged with the system error code; a missing directory gives ENOENT.
    EXPECT_EQ(CgiCreateNew((claimed + "0").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(CgiCreateNew(dir_.at("none/claim").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    const std::string log = ReadFileOrEmpty(dir_.at("current.log"));
    EXPECT_NE(log.find("CreateFile[" + claimed + "0] errno=[80]\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("CreateFile[" + dir_.at("none/claim") + "] errno=[3]\r\n"),
              std::string::npos);
}

TEST_F(LockFileTest, CreateNewNeverFollowsALink) {
    const std::string target = dir_.at("elsewhere");
    const std::string link = dir_.at("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CgiCreateNew(link.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(FileExists(target));
}

}  // namespace
