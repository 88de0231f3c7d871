#include "foundation/NUFileIO.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/MemoryStore.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::FileExists;
using testsupport::ForkedChild;
using testsupport::MemoryStore;
using testsupport::ReadFileOrEmpty;
using testsupport::TempDir;
using testsupport::WriteFileOrFail;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Reads `content` from a fresh file without locking.
Entries ReadBack(const TempDir& dir, const std::string& content) {
    const std::string path = dir.at("settings");
    WriteFileOrFail(path, content);
    MemoryStore store(path);
    NUFileIO io;
    io.SetNoLock(true);
    EXPECT_EQ(io.FileInValue(&store), 0);
    return store.entries;
}

TEST(NUFileIOReadTest, ReadingRules) {
    struct Case {
        const char* name;
        std::string content;
        Entries want;
    } cases[] = {
        {"repeated names stay in order", "a=1\na=2\n", {{"a", "1"}, {"a", "2"}}},
        {"CR LF and LF alike", "a=1\r\nb=2\n", {{"a", "1"}, {"b", "2"}}},
        {"no final line feed", "a=1", {{"a", "1"}}},
        {"semicolon after a blank stays in the value", "k=word ;note\n", {{"k", "word ;note"}}},
        {"tab before the semicolon ends the value", "k=word\t;note\n", {{"k", "word"}}},
        {"blanks around the equals sign", "name = value  \n", {{"name", " value"}}},
        {"leading blanks of the name stay", "  n=v\n", {{"  n", "v"}}},
        {"continuation line", "k=one\n\ttwo  \n", {{"k", "one\ntwo"}}},
        {"continuation is taken whole", "k=one\n\ttwo\t;x\n", {{"k", "one\ntwo\t;x"}}},
        {"continuation before any entry", "\tlost\nk=v\n", {{"k", "v"}}},
        {"empty continuation keeps its line feed", "k=a\n\t\n\tb\n", {{"k", "a\n\nb"}}},
        {"blank continuation keeps its line feed", "k=a\r\n\t  \t\r\n\tb\r\n", {{"k", "a\n\nb"}}},
        {"continuation ending the value", "k=a\n\t\nn=v\n", {{"k", "a\n"}, {"n", "v"}}},
        {"section line and bare words", "[section]\nword\n\nk=v\n", {{"k", "v"}}},
        {"comment in the first column", ";k=v\nx=y\n", {{"x", "y"}}},
        {"semicolon inside the name", "a;b=v\n", {{"a;b", "v"}}},
        {"blank before the semicolon makes a comment", "a ;b=v\n", {}},
        {"tab before the semicolon makes a comment", "a\t;b=v\n", {}},
        {"semicolon after the equals sign", "a=b;c\n", {{"a", "b;c"}}},
        {"empty value", "a=\n", {{"a", ""}}},
        {"equals sign in the value", "url=a=b\n", {{"url", "a=b"}}},
        {"multibyte bytes pass unchanged", "\xe5\x90\x8d=\x82\xa0\n", {{"\xe5\x90\x8d", "\x82\xa0"}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadBack(dir, c.content), c.want);
    }
}

TEST(NUFileIOReadTest, LongLinesAreReadInChunks) {
    TempDir dir;
    // 5000 bytes in one line: the value is the concatenation of its chunks.
    std::string value;
    for (int i = 0; value.size() < 4998; ++i) value += static_cast<char>('a' + i % 26);
    Entries got = ReadBack(dir, "k=" + value + "\nnext=1\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, value);

    // A later chunk loses a trailing tab comment.
    got = ReadBack(dir, "k=" + std::string(3000, 'v') + "\t;comment\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, std::string(3000, 'v'));

    // The tail of a long comment line does not leak into the previous entry.
    got = ReadBack(dir, "k=v\n;" + std::string(5000, 'c') + "\n");
    EXPECT_EQ(got, (Entries{{"k", "v"}}));
}

TEST(NUFileIOReadTest, Failures) {
    TempDir dir;
    NUFileIO io;
    io.SetNoLock(true);
    EXPECT_EQ(io.FileInValue(nullptr), NU_ERR_FILEIO_NULL);

    MemoryStore noPath;
    EXPECT_EQ(io.FileInValue(&noPath), -11);  // the object's own code passes through

    MemoryStore missing(dir.at("absent"));
    EXPECT_EQ(io.FileInValue(&missing), NU_ERR_FILEIO_MISSING);
    MemoryStore missingDir(dir.at("nodir/absent"));
    EXPECT_EQ(io.FileInValue(&missingDir), NU_ERR_FILEIO_MISSING);
    EXPECT_TRUE(missing.entries.empty());

    MemoryStore directory(dir.path());
    EXPECT_EQ(io.FileInValue(&directory), NU_ERR_FILEIO_OPEN);

    // A failing store stops the read and its code comes back.
    WriteFileOrFail(dir.at("three"), "a=1\nb=2\nc=3\n");
    MemoryStore failing(dir.at("three"));
    failing.failStoreAt = 1;
    EXPECT_EQ(io.FileInValue(&failing), NU_ERR_NO_MEMORY);
    EXPECT_EQ(failing.entries.size(), 1u);

    // A locked read of a file that was never written under lock finds no lock file.
    NUFileIO locking;
    MemoryStore neverLocked(dir.at("three"));
    EXPECT_EQ(locking.FileInValue(&neverLocked), NU_ERR_FILEIO_MISSING);
}

TEST(NUFileIOWriteTest, WriteThenReadGivesTheEntriesBack) {
    TempDir dir;
    const std::string path = dir.at("sub/store");
    MemoryStore out(path);
    out.entries = {{"plain", "value"},
                   {"multi", "line one\r\nline two\nthree"},
                   {"", "skipped: no name"},
                   {"empty", ""},
                   {"dup", "1"},
                   {"dup", "2"},
                   {"semi", "a ;b"}};
    NUFileIO io;
    ASSERT_EQ(io.FileOutValue(&out), 0);  // creates the missing directory for the lock file

    EXPECT_EQ(ReadFileOrEmpty(path),
              "plain=value\r\nmulti=line one\r\n\tline two\r\n\tthree\r\nempty=\r\n"
              "dup=1\r\ndup=2\r\nsemi=a ;b\r\n");
    EXPECT_FALSE(FileExists(path + ".bk"));
    EXPECT_TRUE(FileExists(path + ".lk"));
    EXPECT_FALSE(io.HoldsLock());

    MemoryStore in(path);
    ASSERT_EQ(io.FileInValue(&in), 0);  // locked read: the lock file exists now
    EXPECT_EQ(in.entries, (Entries{{"plain", "value"},
                                   {"multi", "line one\nline two\nthree"},
                                   {"empty", ""},
                                   {"dup", "1"},
                                   {"dup", "2"},
                                   {"semi", "a ;b"}}));

    for (const std::string& file : {path, path + ".lk"}) {
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    struct stat st;
    ASSERT_EQ(stat(dir.at("sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(NUFileIOWriteTest, BlankValueLinesRoundTrip) {
    const Entries values = {{"gap", "a\n\nb"},
                            {"leading", "\nb"},
                            {"trailing", "a\n"},
                            {"only breaks", "\n\n"},
                            {"CR LF gaps", "a\r\n\r\nb"}};
    TempDir dir;
    const std::string path = dir.at("store");
    MemoryStore out(path);
    out.entries = values;
    NUFileIO io;
    ASSERT_EQ(io.FileOutValue(&out), 0);
    MemoryStore in(path);
    ASSERT_EQ(io.FileInValue(&in), 0);
    Entries want = values;
    want.back().second = "a\n\nb";  // CR before a line feed is not written
    EXPECT_EQ(in.entries, want);
}

TEST(NUFileIOWriteTest, FailedWriteLeavesTheFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.at("store");
    WriteFileOrFail(path, "old=1\r\n");
    // The temporary name is taken by a directory: the write cannot start.
    ASSERT_EQ(mkdir((path + ".bk").c_str(), 0700), 0);
    MemoryStore out(path);
    out.entries = {{"new", "2"}};
    NUFileIO io;
    EXPECT_EQ(io.FileOutValue(&out), NU_ERR_FILEIO_OPEN);
    EXPECT_EQ(ReadFileOrEmpty(path), "old=1\r\n");
    EXPECT_FALSE(io.HoldsLock());
    EXPECT_EQ(io.FileOutValue(nullptr), NU_ERR_FILEIO_NULL);

    // A path that leaves no room for the suffix is refused, not cut.
    const std::string longPath = dir.at(std::string(1020, 'x'));
    MemoryStore tooLong(longPath);
    EXPECT_EQ(io.FileOutValue(&tooLong), NU_ERR_FILEIO_OPEN);
    EXPECT_EQ(io.LockFileWrite_(longPath.c_str()), NU_ERR_FILEIO_WRITE_LOCK);
    EXPECT_EQ(io.LockFileRead_(longPath.c_str()), NU_ERR_FILEIO_READ_LOCK);
}

TEST(NUFileIOWriteTest, WriteAndRenameFailuresNeverDamageTheFile) {
    TempDir dir;
    const std::string path = dir.at("store");
    const std::string old = "old=1\r\n";

    // Writing fails part-way (the file-size limit stops the temporary file): -12. Run in a
    // child so the limit stays there.
    WriteFileOrFail(path, old);
    ForkedChild writer([&path](ForkedChild&) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
        MemoryStore out(path);
        out.entries = {{"big", std::string(64 * 1024, 'x')}};
        NUFileIO io;
        const int32_t ret = io.FileOutValue(&out);
        return io.HoldsLock() ? 101 : -ret;
    });
    EXPECT_EQ(writer.Wait(), -NU_ERR_FILEIO_WRITE);
    EXPECT_EQ(ReadFileOrEmpty(path), old);
    EXPECT_FALSE(FileExists(path + ".bk"));

    // The new file cannot take the place of the old one (a directory is in the way): -13.
    const std::string blocked = dir.at("blocked");
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    WriteFileOrFail(blocked + "/inside", old);
    MemoryStore out(blocked);
    out.entries = {{"new", "2"}};
    NUFileIO io;
    EXPECT_EQ(io.FileOutValue(&out), NU_ERR_FILEIO_RENAME);
    EXPECT_FALSE(io.HoldsLock());
    EXPECT_EQ(ReadFileOrEmpty(blocked + "/inside"), old);
    EXPECT_FALSE(FileExists(blocked + ".bk"));
}

TEST(NUFileIOWriteTest, KeepLockAndRemove) {
    TempDir dir;
    const std::string path = dir.at("store");
    MemoryStore out(path);
    out.entries = {{"a", "1"}};
    NUFileIO io;
    ASSERT_EQ(io.LockFileWrite(&out), 0);
    ASSERT_TRUE(io.HoldsLock());
    ASSERT_EQ(io.FileOutValue(&out, true), 0);
    out.entries.emplace_back("b", "2");
    ASSERT_EQ(io.FileOutValue(&out, true), 0);
    EXPECT_TRUE(io.HoldsLock());
    EXPECT_EQ(ReadFileOrEmpty(path), "a=1\r\nb=2\r\n");

    ASSERT_EQ(io.FileRemove(&out, true), 0);
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(FileExists(path + ".lk"));
    EXPECT_TRUE(io.HoldsLock());

    ASSERT_EQ(io.FileOutValue(&out), 0);  // not keeping: released afterwards
    EXPECT_FALSE(io.HoldsLock());
    ASSERT_EQ(io.FileRemove(&out), 0);
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FileExists(path + ".lk"));
    EXPECT_FALSE(io.HoldsLock());
}

}  // namespace
