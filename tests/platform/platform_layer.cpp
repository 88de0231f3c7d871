#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "platform/PlatformDir.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformTime.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFileOrEmpty;
using testsupport::TempDir;
using testsupport::WriteFileOrFail;

TEST(PlatformFileTest, LocksAreHeldPerOpenNotPerProcess) {
    TempDir dir;
    const std::string path = dir.at("f.lk");
    PlatformFile first(PlatformOpenLocked(path.c_str(), PLATFORM_ACCESS_READ, PlatformShare::Read,
                                          PlatformDisposition::OpenAlways));
    ASSERT_TRUE(first.IsValid());
    PlatformFile second(PlatformOpenLocked(path.c_str(), PLATFORM_ACCESS_READ, PlatformShare::Read,
                                           PlatformDisposition::OpenExisting));
    EXPECT_TRUE(second.IsValid());
    PlatformFile writer(PlatformOpenLocked(path.c_str(), PLATFORM_ACCESS_WRITE, PlatformShare::None,
                                           PlatformDisposition::OpenAlways));
    EXPECT_FALSE(writer.IsValid());
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(PlatformLastError(), PLATFORM_ERROR_SHARING_VIOLATION);

    first.Reset();
    second.Reset();
    writer.Reset(PlatformOpenLocked(path.c_str(), PLATFORM_ACCESS_WRITE, PlatformShare::None,
                                    PlatformDisposition::OpenAlways));
    EXPECT_TRUE(writer.IsValid());
}

TEST(PlatformFileTest, OpenErrorsAreMapped) {
    TempDir dir;
    struct Case {
        std::string path;
        PlatformDisposition disposition;
        int wantErrno;
        int32_t wantCode;
    } cases[] = {
        {dir.at("missing"), PlatformDisposition::OpenExisting, ENOENT,
         PLATFORM_ERROR_FILE_NOT_FOUND},
        {dir.at("nodir/f"), PlatformDisposition::OpenAlways, ENOENT, PLATFORM_ERROR_PATH_NOT_FOUND},
        {dir.path(), PlatformDisposition::OpenAlways, EISDIR, PLATFORM_ERROR_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PlatformFile file(PlatformOpenLocked(c.path.c_str(), PLATFORM_ACCESS_WRITE,
                                             PlatformShare::None, c.disposition));
        EXPECT_FALSE(file.IsValid());
        EXPECT_EQ(errno, c.wantErrno);
        EXPECT_EQ(PlatformLastError(), c.wantCode);
    }
}

TEST(PlatformFileTest, LockFollowsAReplacedFile) {
    // A holder that deletes the lock file while holding it must not leave a later opener
    // locking the deleted file: the later opener gets the file now at the path.
    TempDir dir;
    const std::string path = dir.at("f.lk");
    PlatformFile held(PlatformOpenLocked(path.c_str(), PLATFORM_ACCESS_WRITE, PlatformShare::None,
                                         PlatformDisposition::OpenAlways));
    ASSERT_TRUE(held.IsValid());
    ASSERT_EQ(PlatformDeleteFile(path.c_str()), 0);
    PlatformFile next(PlatformOpenLocked(path.c_str(), PLATFORM_ACCESS_WRITE, PlatformShare::None,
                                         PlatformDisposition::OpenAlways));
    ASSERT_TRUE(next.IsValid());
    struct stat byHandle;
    struct stat byPath;
    ASSERT_EQ(fstat(next.Get(), &byHandle), 0);
    ASSERT_EQ(stat(path.c_str(), &byPath), 0);
    EXPECT_EQ(byHandle.st_ino, byPath.st_ino);
}

TEST(PlatformFileTest, CopyFile) {
    TempDir dir;
    const std::string big(200000, 'b');
    WriteFileOrFail(dir.at("src"), big);
    ASSERT_TRUE(PlatformCopyFile(dir.at("src").c_str(), dir.at("dst").c_str(), true));
    EXPECT_EQ(ReadFileOrEmpty(dir.at("dst")), big);
    struct stat st;
    ASSERT_EQ(stat(dir.at("dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(PlatformCopyFile(dir.at("src").c_str(), dir.at("dst").c_str(), true));
    EXPECT_EQ(PlatformLastError(), PLATFORM_ERROR_FILE_EXISTS);
    EXPECT_FALSE(PlatformCopyFile(dir.at("none").c_str(), dir.at("dst2").c_str(), false));
    EXPECT_EQ(PlatformLastError(), PLATFORM_ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(FileExists(dir.at("dst2")));
}

TEST(PlatformFileTest, RemovesOnlyAbandonedCopyTemporaries) {
    TempDir dir;
    struct Case {
        const char* name;
        long ageSeconds;
        bool removed;
    };
    const Case cases[] = {
        {"krwmlpri000000000001.db.Ab3xZ9", 7200, true},   // idle for two hours
        {"krwmlpri000000000001.db.Ab3xZ8", 600, false},   // may still be written
        {"krwmlpri000000000001.db", 7200, false},         // the database itself
        {"krwmlpri.db.Ab3xZ9", 7200, false},              // no id: not a copy's target
        {"krwmlcom.db.Ab3xZ9", 7200, false},              // another file's name
        {"krwmlpri000000000001.db.bk", 7200, false},      // not six random characters
        {"krwmlpri000000000001.db.Ab3x-9", 7200, false},  // not mkstemp's alphabet
        {"krwmlpri000000000001.db-journal", 7200, false},
        {"xkrwmlpri000000000001.db.Ab3xZ9", 7200, false},
    };
    const time_t now = time(nullptr);
    for (const Case& c : cases) {
        WriteFileOrFail(dir.at(c.name), "copy");
        const timespec times[2] = {{now - c.ageSeconds, 0}, {now - c.ageSeconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.at(c.name).c_str(), times, 0), 0) << c.name;
    }
    // A directory and a link with a temporary's name are never taken for one.
    ASSERT_EQ(mkdir(dir.at("krwmlpri000000000002.db.Ab3xZ9").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/nonexistent", dir.at("krwmlpri000000000003.db.Ab3xZ9").c_str()), 0);
    const timespec old[2] = {{now - 7200, 0}, {now - 7200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.at("krwmlpri000000000002.db.Ab3xZ9").c_str(), old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, dir.at("krwmlpri000000000003.db.Ab3xZ9").c_str(), old,
                        AT_SYMLINK_NOFOLLOW),
              0);

    EXPECT_EQ(PlatformRemoveAbandonedCopies(dir.path().c_str(), "krwmlpri", ".db", 3600), 1);
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(dir.at(c.name)), !c.removed) << c.name;
    }
    EXPECT_TRUE(FileExists(dir.at("krwmlpri000000000002.db.Ab3xZ9")));
    struct stat st;
    EXPECT_EQ(lstat(dir.at("krwmlpri000000000003.db.Ab3xZ9").c_str(), &st), 0);

    EXPECT_EQ(PlatformRemoveAbandonedCopies(dir.at("missing").c_str(), "krwmlpri", ".db", 3600),
              -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformDirTest, ListsEntriesWithoutFollowingLinks) {
    TempDir dir;
    WriteFileOrFail(dir.at("file"), "12345");
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.at("sub").c_str(), dir.at("link").c_str()), 0);
    std::vector<PlatformDirEntry> entries;
    ASSERT_EQ(PlatformListDir(dir.path().c_str(), &entries), 0);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "file");
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_EQ(entries[1].name, "link");
    EXPECT_FALSE(entries[1].isDirectory);
    EXPECT_EQ(entries[2].name, "sub");
    EXPECT_TRUE(entries[2].isDirectory);

    EXPECT_EQ(PlatformListDir(dir.at("file").c_str(), &entries), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(PlatformListDir(dir.at("none").c_str(), &entries), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformTimeTest, TicksAdvanceAcrossASleep) {
    const uint32_t before = PlatformGetTickCount();
    PlatformSleepSeconds(1);
    const uint32_t elapsed = PlatformGetTickCount() - before;  // modular, like the counter
    EXPECT_GE(elapsed, 1000u);
    PlatformSleepSeconds(0);
    PlatformSleepSeconds(-3);
    EXPECT_EQ(PlatformProcessId(), static_cast<int32_t>(getpid()));
}

}  // namespace
