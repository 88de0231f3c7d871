// The read-only file cache of a persistent process: settings files read through NUFileIO and
// whole files (templates) give what the file on disk gives, are read from disk only when the
// file changed, and every kind of change is seen by the very next read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "cmsapp/CMSResult.h"
#include "foundation/NUFileCache.h"
#include "foundation/NUFileIO.h"
#include "tests/support/MemoryStore.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::MemoryStore;
using testsupport::TempDir;
using testsupport::WriteFileOrFail;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Bytes this process has read through read() so far (the kernel's count, /proc/self/io).
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Lets the file system's clock move past the change time of files just written, so that
// the cache may keep them (it never keeps a file changed within its timestamp granularity).
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

class FileCache : public testing::Test {
  protected:
    void SetUp() override { NUFileCacheEnable(true); }
    void TearDown() override { NUFileCacheEnable(false); }

    // Reads `path` as the configuration readers do; the entries, or the result code as the
    // single entry "result" when it is not 0.
    static Entries ReadSettings(const std::string& path) {
        MemoryStore store(path);
        NUFileIO io;
        io.SetNoLock(true);
        io.SetCacheable(true);
        const int32_t result = io.FileInValue(&store);
        if (result != 0) return {{"result", std::to_string(result)}};
        return store.entries;
    }

    static std::string ReadBytes(const std::string& path) {
        const auto bytes = NUCachedFileBytes(path.c_str());
        return bytes ? *bytes : "(none)";
    }

    // Bytes read from disk by `read`.
    static long long DiskBytesOf(const std::function<void()>& read) {
        const long long before = BytesRead();
        read();
        return BytesRead() - before;
    }

    TempDir dir;
};

TEST_F(FileCache, CachedSettingsAreWhatTheFileGives) {
    // Continuations (also one before any entry), comments, and a line longer than a chunk.
    const std::string content =
        "\tlost\na=1\n;comment\nk=one\n\ttwo\t;x\n\t\nlong=" + std::string(5000, 'v') +
        "\t;tail\nu=\xe5\x90\x8d\r\n";
    const std::string path = dir.at("settings");
    WriteFileOrFail(path, content);
    NUFileCacheEnable(false);
    const Entries want = ReadSettings(path);
    NUFileCacheEnable(true);
    Settle();
    EXPECT_EQ(ReadSettings(path), want);  // read and kept
    EXPECT_EQ(ReadSettings(path), want);  // from memory
    ASSERT_EQ(want.size(), 4u);

    // An object refusing an entry stops the entries at the same place with its code.
    MemoryStore failing(path);
    failing.failStoreAt = 2;
    NUFileIO io;
    io.SetNoLock(true);
    io.SetCacheable(true);
    EXPECT_EQ(io.FileInValue(&failing), NU_ERR_NO_MEMORY);
    EXPECT_EQ(failing.entries, Entries(want.begin(), want.begin() + 2));
}

TEST_F(FileCache, UnchangedSettledFilesAreReadFromDiskOnce) {
    const std::string settings = dir.at("settings");
    const std::string page = dir.at("page.html");
    WriteFileOrFail(settings, "k=" + std::string(100000, 's') + "\n");
    WriteFileOrFail(page, std::string(100000, 'p'));
    const auto readSettings = [&] { ReadSettings(settings); };
    const auto readPage = [&] { ReadBytes(page); };

    Settle();
    EXPECT_GE(DiskBytesOf(readSettings), 100000);
    EXPECT_LT(DiskBytesOf(readSettings), 1000);
    EXPECT_GE(DiskBytesOf(readPage), 100000);
    EXPECT_LT(DiskBytesOf(readPage), 1000);

    // Off (a CGI process), or a reader that did not ask for it: always from disk.
    NUFileCacheEnable(false);
    EXPECT_GE(DiskBytesOf(readSettings), 100000);
    EXPECT_EQ(ReadBytes(page), "(none)");
    NUFileCacheEnable(true);
    const auto readUncacheable = [&] {
        MemoryStore store(settings);
        NUFileIO io;
        io.SetNoLock(true);
        io.FileInValue(&store);
    };
    EXPECT_GE(DiskBytesOf(readUncacheable), 100000);
}

// A change right after a read may land on the same clock tick as the change before it: only
// content of files changed before the granularity window is kept.
TEST(FileStamp, OnlyFilesChangedBeforeTheGranularityWindowAreSettled) {
    const timespec readStart = {1000000, 5000000};  // 5 ms into a second
    struct Case {
        timespec changed;
        bool settled;
    } cases[] = {
        {{1000000, 4000000}, false},   // 1 ms before
        {{999999, 996000000}, false},  // 9 ms before, across the second
        {{999999, 994000000}, true},   // 11 ms before
        {{999999, 0}, false},          // whole seconds only (a 2 s window): 1.005 s before
        {{999998, 0}, true},           // 2.005 s before
        {{1000001, 1}, false},         // in the future
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.changed.tv_sec) + "." + std::to_string(c.changed.tv_nsec));
        NUFileStamp stamp;
        stamp.changed = c.changed;
        EXPECT_EQ(NUFileStampSettled(stamp, readStart), c.settled);
    }
}

TEST_F(FileCache, EveryChangeIsSeenByTheNextRead) {
    // Each change keeps the size; the modification time is put back where the change would
    // otherwise be visible only through it.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        const char* settings;  // what a read gives afterwards
        const char* bytes;
    } cases[] = {
        {"replaced by rename, same size and times",
         [](const std::string& path) {
             struct stat old;
             ASSERT_EQ(stat(path.c_str(), &old), 0);
             WriteFileOrFail(path + ".new", "k=v2\n");
             const timespec times[2] = {old.st_atim, old.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0), 0);
             ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
         },
         "k=v2", "k=v2\n"},
        {"rewritten in place, same size, new modification time",
         [](const std::string& path) { WriteFileOrFail(path, "k=v3\n"); }, "k=v3", "k=v3\n"},
        {"rewritten in place, same size, modification time put back",
         [](const std::string& path) {
             struct stat old;
             ASSERT_EQ(stat(path.c_str(), &old), 0);
             WriteFileOrFail(path, "k=v4\n");
             const timespec times[2] = {old.st_atim, old.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         "k=v4", "k=v4\n"},
        {"removed", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); },
         "result=-16", "(none)"},
        {"replaced by a directory",
         [](const std::string& path) {
             ASSERT_EQ(unlink(path.c_str()), 0);
             ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         },
         "result=-10", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.at(std::string("f") + std::to_string(&c - cases));
        WriteFileOrFail(path, "k=v1\n");
        Settle();
        ASSERT_EQ(ReadSettings(path), (Entries{{"k", "v1"}}));
        ASSERT_EQ(ReadBytes(path), "k=v1\n");
        ASSERT_EQ(ReadSettings(path), (Entries{{"k", "v1"}}));  // now kept
        c.change(path);
        const Entries got = ReadSettings(path);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first + "=" + got[0].second, c.settings);
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
}

}  // namespace
