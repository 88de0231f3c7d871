// Settings files shared by several processes: lock exclusion, retries, concurrent writers
// and readers, and a writer killed in the middle of writing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "foundation/NUFileIO.h"
#include "foundation/NULog.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/MemoryStore.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::FileExists;
using testsupport::ForkedChild;
using testsupport::MemoryStore;
using testsupport::ReadFileOrEmpty;
using testsupport::StartGate;
using testsupport::TempDir;
using testsupport::WriteFileOrFail;

class SettingsLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogState();
        path_ = dir_.at("store");
        WriteFileOrFail(path_, "old=1\r\n");
        WriteFileOrFail(path_ + ".lk", "");
        SetLogFile(dir_.at("current.log").c_str());
        ASSERT_EQ(RegisterLogFile(dir_.at("lock.log").c_str(), 1), 0);
    }
    void TearDown() override { ResetLogState(); }

    // A second process that takes the lock (write or read) and holds it until released.
    std::unique_ptr<ForkedChild> HoldLock(bool write) {
        auto child = std::make_unique<ForkedChild>([this, write](ForkedChild& self) {
            NUFileIO io;
            io.SetRetry(1, 0);
            const int32_t ret =
                write ? io.LockFileWrite_(path_.c_str()) : io.LockFileRead_(path_.c_str());
            if (ret != 0) return 1;
            self.Ready();
            self.WaitRelease();
            return 0;
        });
        EXPECT_TRUE(child->WaitReady());
        return child;
    }

    TempDir dir_;
    std::string path_;
};

TEST_F(SettingsLockTest, WriteGivesUpWhileAnotherProcessHoldsTheLock) {
    auto holder = HoldLock(true);
    MemoryStore out(path_);
    out.entries = {{"new", "2"}};
    NUFileIO io;
    io.SetRetry(2, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(io.FileOutValue(&out), NU_ERR_FILEIO_LOCKED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));  // one pause
    EXPECT_EQ(ReadFileOrEmpty(path_), "old=1\r\n");
    EXPECT_FALSE(FileExists(path_ + ".bk"));

    const std::string lockLog = ReadFileOrEmpty(dir_.at("lock.log"));
    EXPECT_NE(lockLog.find("RETRY[2] SLEEPTIME[1] LOCKMODE[0] ERRNO[13] WINERRNO[32]\r\n"
                           "                    FILE[" +
                           path_ + ".lk]\r\n"),
              std::string::npos)
        << lockLog;
    EXPECT_NE(ReadFileOrEmpty(dir_.at("current.log"))
                  .find("NUFileIO::LockFileWrite_[" + path_ + ".lk]errno=[13]\r\n"),
              std::string::npos);

    holder->Release();
    EXPECT_EQ(holder->Wait(), 0);
    EXPECT_EQ(io.FileOutValue(&out), 0);
    EXPECT_EQ(ReadFileOrEmpty(path_), "new=2\r\n");
}

TEST_F(SettingsLockTest, ReadersShareAndExcludeWriters) {
    auto reader = HoldLock(false);
    NUFileIO io;
    io.SetRetry(1, 0);
    EXPECT_EQ(io.LockFileRead_(path_.c_str()), 0);
    io.UnlockFile();
    EXPECT_EQ(io.LockFileWrite_(path_.c_str()), NU_ERR_FILEIO_LOCKED);

    MemoryStore in(path_);
    EXPECT_EQ(io.FileInValue(&in), 0);
    EXPECT_EQ(in.entries.size(), 1u);
    reader->Release();
    EXPECT_EQ(reader->Wait(), 0);
}

TEST_F(SettingsLockTest, ForcedReadGoesPastABusyLock) {
    auto writer = HoldLock(true);
    NUFileIO io;
    MemoryStore in(path_);
    EXPECT_EQ(io.FileInValue(&in, true), NU_ERR_FILEIO_LOCKED);
    ASSERT_EQ(in.entries.size(), 1u);
    EXPECT_EQ(in.entries[0].first, "old");

    MemoryStore blocked(path_);
    io.SetRetry(1, 0);
    EXPECT_EQ(io.FileInValue(&blocked), NU_ERR_FILEIO_LOCKED);
    EXPECT_TRUE(blocked.entries.empty());
    writer->Release();
    EXPECT_EQ(writer->Wait(), 0);
}

// Every successful write adds one entry "w<writer>-<n>" under the write lock, followed by a
// trailer "count" with the number of such entries, so a reader can tell a complete version.
int RunWriter(const std::string& path, int writer, int writes) {
    int succeeded = 0;
    for (int n = 0; n < writes; ++n) {
        NUFileIO io;
        io.SetRetry(2000, 0);
        MemoryStore store(path);
        const int32_t locked = io.LockFileWrite(&store);
        if (locked == NU_ERR_FILEIO_LOCKED) continue;
        if (locked != 0) return 255;
        io.SetNoLock(true);
        const int32_t read = io.FileInValue(&store);
        if (read != 0 && read != NU_ERR_FILEIO_MISSING) return 254;
        if (!store.entries.empty()) store.entries.pop_back();  // the old trailer
        store.entries.emplace_back("w" + std::to_string(writer) + "-" + std::to_string(n), "1");
        store.entries.emplace_back("count", std::to_string(store.entries.size()));
        const int32_t written = io.FileOutValue(&store, true);
        if (written == 0) {
            ++succeeded;
        } else if (written != NU_ERR_FILEIO_LOCKED) {
            return 253;
        }
    }
    return succeeded;
}

// Exit codes of a reader: the number of versions it saw, or one of these.
constexpr int kReadFailed = 252;
constexpr int kReadNoTrailer = 253;
constexpr int kReadTorn = 254;

// Reads until released, and once more after that; returns how many versions it saw (told
// apart by their counts), or an error code for any read that is not one complete version.
int RunReader(const std::string& path, bool locked, ForkedChild& self) {
    int versions = 0;
    size_t lastCount = 0;
    for (;;) {
        const bool last = self.Released();
        NUFileIO io;
        io.SetNoLock(!locked);
        io.SetRetry(2000, 0);
        MemoryStore store(path);
        const int32_t ret = io.FileInValue(&store);
        if (ret == NU_ERR_FILEIO_LOCKED) continue;
        if (ret != 0) return kReadFailed;
        if (store.entries.empty() || store.entries.back().first != "count") return kReadNoTrailer;
        const size_t count = std::stoul(store.entries.back().second);
        if (count != store.entries.size() - 1 || count < lastCount) return kReadTorn;
        if (versions == 0 || count != lastCount) ++versions;
        if (versions == 1) self.Ready();  // has read the version before any writer
        lastCount = count;
        if (last) break;
    }
    return std::min(versions, 200);
}

TEST_F(SettingsLockTest, ConcurrentWritersAndReadersSeeWholeVersions) {
    // Readers, one with and one without the read lock, read all the time the writers write.
    WriteFileOrFail(path_, "count=0\r\n");
    constexpr int kWriters = 4;
    constexpr int kWrites = 25;
    std::vector<std::unique_ptr<ForkedChild>> readers;
    for (bool locked : {false, true}) {
        readers.push_back(std::make_unique<ForkedChild>(
            [this, locked](ForkedChild& self) { return RunReader(path_, locked, self); }));
        ASSERT_TRUE(readers.back()->WaitReady());
    }
    StartGate start;
    std::vector<std::unique_ptr<ForkedChild>> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(std::make_unique<ForkedChild>([this, w, &start](ForkedChild&) {
            start.Wait();
            return RunWriter(path_, w, kWrites);
        }));
    }
    start.Open();
    int succeeded = 0;
    for (auto& writer : writers) {
        const int code = writer->Wait();
        ASSERT_LE(code, kWrites) << "writer failed with " << code;
        succeeded += code;
    }
    for (auto& reader : readers) {
        reader->Release();
        const int versions = reader->Wait();
        EXPECT_LT(versions, kReadFailed) << "a reader saw a broken version";
        EXPECT_GT(versions, 1) << "a reader saw no write";
    }

    MemoryStore final(path_);
    NUFileIO io;
    ASSERT_EQ(io.FileInValue(&final), 0);
    // Each successful write is in the file: none was overwritten by a concurrent writer.
    EXPECT_EQ(static_cast<int>(final.entries.size()) - 1, succeeded);
    EXPECT_GT(succeeded, 0);
    EXPECT_FALSE(FileExists(path_ + ".bk"));
}

// Stops in the middle of yielding its entries so that the writing process can be killed
// while the temporary file is half written.
class StallingStore : public MemoryStore {
  public:
    StallingStore(const std::string& path, ForkedChild* self) : MemoryStore(path), self_(self) {}
    int32_t GetEntry(int32_t index, const char** name, const char** value,
                     const char* section) override {
        if (index == static_cast<int32_t>(entries.size()) / 2) {
            self_->Ready();
            self_->WaitRelease();  // never released: the parent kills us here
        }
        return MemoryStore::GetEntry(index, name, value, section);
    }

  private:
    ForkedChild* self_;
};

TEST_F(SettingsLockTest, WriterKilledMidWayLeavesTheFileAsItWas) {
    ForkedChild writer([this](ForkedChild& self) {
        StallingStore store(path_, &self);
        for (int i = 0; i < 20000; ++i) store.entries.emplace_back("k" + std::to_string(i), "v");
        NUFileIO io;
        return io.FileOutValue(&store) == 0 ? 0 : 1;
    });
    ASSERT_TRUE(writer.WaitReady());
    EXPECT_TRUE(FileExists(path_ + ".bk"));  // the new content exists only there so far
    writer.Kill(SIGKILL);
    EXPECT_EQ(writer.Wait(), 128 + SIGKILL);

    EXPECT_EQ(ReadFileOrEmpty(path_), "old=1\r\n");
    // The dead writer's lock went with it; the next write succeeds and cleans up.
    MemoryStore out(path_);
    out.entries = {{"after", "1"}};
    NUFileIO io;
    io.SetRetry(1, 0);
    EXPECT_EQ(io.FileOutValue(&out), 0);
    EXPECT_EQ(ReadFileOrEmpty(path_), "after=1\r\n");
    EXPECT_FALSE(FileExists(path_ + ".bk"));
}

}  // namespace
