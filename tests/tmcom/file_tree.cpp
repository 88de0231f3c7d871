// Directory trees and single files: removal, size, mirroring, copying, replacing rename and
// directory creation.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/NULog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeListing.h"
#include "tmcom/comCgiFile.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFileOrEmpty;
using testsupport::TempDir;
using testsupport::WriteFileOrFail;

// Relative paths of everything below `root` ("dir/" for directories, "file=content").
std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> out;
    for (const std::string& name : testsupport::ListTree(root)) {
        out.insert(name.back() == '/' ? name : name + "=" + ReadFileOrEmpty(root + "/" + name));
    }
    return out;
}

void MakeTree(const std::string& root, const std::set<std::string>& layout) {
    for (const std::string& item : layout) {
        if (item.back() == '/') {
            std::filesystem::create_directories(root + "/" + item);
        } else {
            const size_t eq = item.find('=');
            const std::string path = root + "/" + item.substr(0, eq);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            WriteFileOrFail(path, item.substr(eq + 1));
        }
    }
}

class FileTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLogState();
        SetLogFile(dir_.at("current.log").c_str());
        root_ = dir_.at("work");
        ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
    }
    void TearDown() override { ResetLogState(); }
    std::string Log() { return ReadFileOrEmpty(dir_.at("current.log")); }

    TempDir dir_;
    std::string root_;
};

TEST_F(FileTreeTest, RemoveTree) {
    MakeTree(root_, {"t/a=1", "t/sub/b=2", "t/sub/deeper/c=3", "t/empty/"});
    EXPECT_EQ(CgiRemoveTree((root_ + "/t").c_str()), 0);
    EXPECT_FALSE(FileExists(root_ + "/t"));

    WriteFileOrFail(root_ + "/file", "x");
    EXPECT_EQ(CgiRemoveTree((root_ + "/file").c_str()), 0);
    EXPECT_FALSE(FileExists(root_ + "/file"));
    EXPECT_EQ(CgiRemoveTree((root_ + "/missing").c_str()), 0);
}

TEST_F(FileTreeTest, RemoveTreeWithAFilterKeepsWhatItRejects) {
    // As the session sweep uses it: every file goes, only date directories up to a cut-off.
    MakeTree(root_, {"s/stray=x", "s/20240101/07/a=1", "s/20240102/b=2", "s/20240103/c=3"});
    const CgiRemoveFilter upTo0102 = [](const char* name, bool isFile, const PlatformDirEntry&) {
        return isFile || std::string(name) <= "20240102";
    };
    EXPECT_EQ(CgiRemoveTree((root_ + "/s").c_str(), upTo0102), 0);
    EXPECT_EQ(Listing(root_), (std::set<std::string>{"s/", "s/20240103/", "s/20240103/c=3"}));

    const CgiRemoveFilter everything = [](const char*, bool, const PlatformDirEntry&) {
        return true;
    };
    EXPECT_EQ(CgiRemoveTree((root_ + "/s").c_str(), everything), 0);
    EXPECT_EQ(Listing(root_), std::set<std::string>{});
}

TEST_F(FileTreeTest, RemoveTreeNeverFollowsLinks) {
    const std::string outside = dir_.at("outside");
    MakeTree(outside, {"keep=1", "dir/keep2=2"});
    MakeTree(root_, {"t/own=1"});
    ASSERT_EQ(symlink(outside.c_str(), (root_ + "/t/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root_ + "/toplink").c_str()), 0);

    EXPECT_EQ(CgiRemoveTree((root_ + "/t").c_str()), 0);
    EXPECT_EQ(CgiRemoveTree((root_ + "/toplink").c_str()), 0);
    EXPECT_EQ(Listing(root_), std::set<std::string>{});
    EXPECT_EQ(Listing(outside), (std::set<std::string>{"keep=1", "dir/", "dir/keep2=2"}));
}

TEST_F(FileTreeTest, OverlongPathsAreRefused) {
    // Build a chain deeper than PATH_MAX with relative mkdir calls.
    std::string path = root_;
    const std::string part(200, 'p');
    while (path.size() < 4300) {
        ASSERT_EQ(mkdir((path + "/" + part).c_str(), 0700), 0) << path.size();
        path += "/" + part;
        if (path.size() + 201 >= 4096) break;
    }
    std::string chdirPath = path;
    ASSERT_EQ(chdir(chdirPath.c_str()), 0);
    ASSERT_EQ(mkdir(part.c_str(), 0700), 0);  // its full path reaches PATH_MAX
    ASSERT_EQ(chdir("/"), 0);

    EXPECT_EQ(CgiRemoveTree((root_ + "/" + part).c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(CgiTreeSize((root_ + "/" + part).c_str()), -1);

    // Clean up from inside, where the paths are short.
    ASSERT_EQ(chdir(chdirPath.c_str()), 0);
    ASSERT_EQ(rmdir(part.c_str()), 0);
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FileTreeTest, TreeSizeAndFileSize) {
    MakeTree(root_, {"a=12345", "sub/b=123", "sub/skip/c=1234567", "skip=99", "sub/deep/d=1"});
    const char* const skip[] = {"skip", nullptr};
    EXPECT_EQ(CgiTreeSize(root_.c_str(), skip), 9.0);
    EXPECT_EQ(CgiTreeSize(root_.c_str()), 18.0);
    EXPECT_EQ(CgiTreeSize((root_ + "/a").c_str()), 5.0);
    EXPECT_EQ(CgiTreeSize((root_ + "/missing").c_str()), 0.0);

    EXPECT_EQ(CgiFileSize((root_ + "/a").c_str()), 5);
    EXPECT_EQ(CgiFileSize((root_ + "/missing").c_str()), -1);
    // A trailing "/" is tried without: a file named like a directory, and a directory, whose
    // size is what the file system says of it.
    EXPECT_EQ(CgiFileSize((root_ + "/a/").c_str()), 5);
    struct stat dir;
    ASSERT_EQ(stat((root_ + "/sub").c_str(), &dir), 0);
    EXPECT_EQ(CgiFileSize((root_ + "/sub/").c_str()), dir.st_size);
    EXPECT_EQ(CgiFileSize((root_ + "/missing/").c_str()), -1);
}

TEST_F(FileTreeTest, MirrorTree) {
    const std::string source = root_ + "/S";
    const std::string target = root_ + "/T";
    MakeTree(source, {"a=new", "sub/b=2", "emptydir/", "sub/inner/c=3"});
    MakeTree(target, {"a=old", "extra=x", "sub/gone=1", "sub/inner=was a file"});

    EXPECT_EQ(CgiMirrorTree(source.c_str(), target.c_str(), nullptr, true), 0);
    std::set<std::string> want = Listing(source);
    want.insert("extra=x");
    want.insert("sub/gone=1");
    EXPECT_EQ(Listing(target), want);

    EXPECT_EQ(CgiMirrorTree(source.c_str(), target.c_str()), 0);
    EXPECT_EQ(Listing(target), Listing(source));

    // A filter leaves entries out; the ones it rejects are not copied.
    const std::string filtered = root_ + "/F";
    const CgiMirrorFilter noSub = [](const char*, const char*, const PlatformDirEntry& e) {
        return e.name != "sub";
    };
    EXPECT_EQ(CgiMirrorTree(source.c_str(), filtered.c_str(), noSub), 0);
    EXPECT_EQ(Listing(filtered), (std::set<std::string>{"a=new", "emptydir/"}));

    // A source file replaces a target directory as a file.
    EXPECT_EQ(CgiMirrorTree((source + "/a").c_str(), filtered.c_str()), 0);
    EXPECT_EQ(ReadFileOrEmpty(filtered), "new");
}

TEST_F(FileTreeTest, CopyFile) {
    WriteFileOrFail(root_ + "/src", "content");
    EXPECT_EQ(CgiCopyFile((root_ + "/src").c_str(), (root_ + "/new/dir/dst").c_str(), false), 0);
    EXPECT_EQ(ReadFileOrEmpty(root_ + "/new/dir/dst"), "content");
    struct stat st;
    ASSERT_EQ(stat((root_ + "/new/dir/dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    WriteFileOrFail(root_ + "/src", "changed");
    EXPECT_EQ(CgiCopyFile((root_ + "/src").c_str(), (root_ + "/new/dir/dst").c_str(), true), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(CgiCopyFileRaw((root_ + "/src").c_str(), (root_ + "/new/dir/dst").c_str(), false), 1);
    EXPECT_EQ(ReadFileOrEmpty(root_ + "/new/dir/dst"), "changed");

    // A vanished source is nothing to copy.
    EXPECT_EQ(CgiCopyFile((root_ + "/gone").c_str(), (root_ + "/out/x").c_str(), false), 0);
    EXPECT_FALSE(FileExists(root_ + "/out"));
    EXPECT_EQ(CgiCopyFileRaw((root_ + "/gone").c_str(), (root_ + "/x").c_str(), false), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(CgiCopyFileRaw(root_.c_str(), (root_ + "/x").c_str(), false), 0);
    EXPECT_EQ(errno, ENOSPC);  // anything else, here a directory as the source
}

TEST_F(FileTreeTest, RenameReplace) {
    WriteFileOrFail(root_ + "/src", "1");
    WriteFileOrFail(root_ + "/dst", "old");
    EXPECT_EQ(CgiRenameReplace((root_ + "/src").c_str(), (root_ + "/dst").c_str()), 0);
    EXPECT_EQ(ReadFileOrEmpty(root_ + "/dst"), "1");
    EXPECT_FALSE(FileExists(root_ + "/src"));

    // Onto a non-empty directory: the tree goes first.
    MakeTree(root_, {"busy/a=1", "busy/sub/b=2", "src2=2"});
    EXPECT_EQ(CgiRenameReplace((root_ + "/src2").c_str(), (root_ + "/busy").c_str()), 0);
    EXPECT_EQ(ReadFileOrEmpty(root_ + "/busy"), "2");
    EXPECT_NE(Log().find("rename unlink[" + root_ + "/busy] errno=[21]"), std::string::npos);

    // A directory onto a file: the file goes.
    MakeTree(root_, {"dirsrc/x=1"});
    EXPECT_EQ(CgiRenameReplace((root_ + "/dirsrc").c_str(), (root_ + "/dst").c_str()), 0);
    EXPECT_EQ(ReadFileOrEmpty(root_ + "/dst/x"), "1");

    EXPECT_NE(CgiRenameReplace((root_ + "/missing").c_str(), (root_ + "/busy").c_str()), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ReadFileOrEmpty(root_ + "/busy"), "2");
}

TEST_F(FileTreeTest, MakeDirs) {
    EXPECT_EQ(CgiMakeDirs((root_ + "/x/y/z/file").c_str()), 0);
    EXPECT_TRUE(FileExists(root_ + "/x/y/z"));
    EXPECT_EQ(CgiMakeDirs((root_ + "/x/y/z/other").c_str()), -1);  // exists already
    EXPECT_EQ(errno, EEXIST);
    EXPECT_NE(Log().find("_mkdir[" + root_ + "/x/y/z] errno=[17]"), std::string::npos);
    EXPECT_EQ(CgiMakeDirs("file-without-directory"), -1);
    EXPECT_EQ(CgiMakeDirs((root_ + "/" + std::string(600, 'n') + "/f").c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(CgiMakeDir((root_ + "/x").c_str()), -1);
}

// A directory chain is made at any depth, whatever separators end its path, and refused only
// where a file stands in the way.
TEST_F(FileTreeTest, MakeDirsBuildsEveryChain) {
    std::string deep = "deep";
    for (int level = 0; level < 40; ++level) deep += "/d";
    struct Case {
        std::string path;       // below root_
        std::string directory;  // the directory it names
    };
    const Case cases[] = {
        {"a/b/c/file", "a/b/c"},
        {"share//file", "share"},  // a directory named with its separator, and a file in it
        {"e/f/g//file", "e/f/g"},
        {"h/i//", "h/i"},
        {"j//k/file", "j//k"},
        {deep + "/file", deep},
        {"other-" + deep + "//file", "other-" + deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CgiMakeDirs((root_ + "/" + c.path).c_str()), 0) << strerror(errno);
        EXPECT_TRUE(std::filesystem::is_directory(root_ + "/" + c.directory));
    }
    WriteFileOrFail(root_ + "/file", "in the way");
    EXPECT_EQ(CgiMakeDirs((root_ + "/file/x/y").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(CgiMakeDirs((root_ + "/file/").c_str()), -1);
    EXPECT_EQ(ReadFileOrEmpty(root_ + "/file"), "in the way");
}

}  // namespace
