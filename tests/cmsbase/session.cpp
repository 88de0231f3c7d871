// The session store: names, cookies, loading, creation by several processes, sweeping.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSScramble.h"
#include "cmsbase/CMSioObjSession.h"
#include "foundation/NUDate.h"
#include "foundation/NUFileIO.h"
#include "tests/cmsbase/CmsBaseFixture.h"
#include "tests/support/ForkedChild.h"
#include "tmcom/comCgiInput.h"

namespace {

class SessionTest : public cmsbasetest::InstallTree {
  protected:
    void SetUp() override {
        InstallTree::SetUp();
        ASSERT_EQ(BuildLayout(ProgramDir().c_str()), CMS_OK);
    }
    std::string Share() const { return Root() + "krwmldata/share/"; }

    // The cookie value of a plain id, as CreateSession makes it.
    static std::string CookieOf(const std::string& id) {
        char scrambled[kScrambledMax + 1];
        EXPECT_GE(ScrambleText(id.c_str(), scrambled, sizeof scrambled), 0);
        std::unique_ptr<char, decltype(&std::free)> encoded(CgiUrlEncode(scrambled), &std::free);
        return encoded ? encoded.get() : "";
    }

    static std::string PathOf(CMSioObjSession& session) {
        char path[CMS_PATH_SIZE];
        const int32_t ret = session.GetPath(path);
        return ret == CMS_OK ? path : "ret " + std::to_string(ret);
    }

    // Creates a session holding a user id and writes its file; returns the cookie value.
    std::string CreateWithUser(const char* userId) {
        CMSioObjSession session;
        EXPECT_EQ(session.CreateSession(3), CMS_OK);
        session.StoreEntry("userid", userId, "");
        session.StoreEntry("pwd", "scrambled", "");
        NUFileIO writer;
        EXPECT_EQ(writer.FileOutValue(&session), CMS_OK);
        return session.SessionKey();
    }

    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }
};

TEST_F(SessionTest, FileNameHoldsDateBucketAndName) {
    CMSioObjSession session;
    EXPECT_EQ(PathOf(session), "ret " + std::to_string(CMS_ERR_NULL_ARGUMENT));
    ASSERT_EQ(session.SetCreated("20080315100700"), CMS_OK);
    ASSERT_EQ(session.SetFileName("0012345678"), CMS_OK);
    EXPECT_EQ(PathOf(session), Share() + "session/20080315/07/0012345678");

    CMSioObjSession other("sess2");
    other.SetCreated("20080315100700");
    other.SetFileName("0012345678");
    EXPECT_EQ(PathOf(other), Share() + "sess2/20080315/07/0012345678");

    CMSioObjSession noFolder("");
    EXPECT_EQ(noFolder.CreateSession(3), CMS_ERR_NULL_ARGUMENT);
    EXPECT_EQ(session.SetCreated("20080230100700"), NU_ERR_INVALID_DIGITS);
}

TEST_F(SessionTest, CreatedSessionLoadsBack) {
    CMSioObjSession created;
    ASSERT_EQ(created.CreateSession(3), CMS_OK);
    const std::string path = PathOf(created);
    EXPECT_TRUE(testsupport::FileExists(path + ".lk"));
    EXPECT_EQ(ModeOf(path + ".lk"), 0600u);
    EXPECT_EQ(ModeOf(std::filesystem::path(path).parent_path()), 0700u);
    EXPECT_EQ(created.EntryCount(), 0);

    // The key is the URL-encoded scrambled id: date, minute bucket, 10-digit name.
    std::string key = created.SessionKey();
    CgiUrlDecode(key.data());
    char id[kScramblePlainMax + 1];
    ASSERT_EQ(UnscrambleText(key.c_str(), id, sizeof id), 20);
    const std::string now = created.Created();
    EXPECT_EQ(std::string(id, 8), now.substr(0, 8));
    EXPECT_EQ(std::string(id + 8, 2), now.substr(10, 2));
    EXPECT_EQ(path, Share() + "session/" + now.substr(0, 8) + "/" + now.substr(10, 2) + "/" +
                        std::string(id + 10));

    created.StoreEntry("userid", "U0001", "");
    created.StoreEntry("pwd", "Zx9", "");
    NUFileIO writer;
    ASSERT_EQ(writer.FileOutValue(&created), CMS_OK);
    EXPECT_EQ(ModeOf(path), 0600u);

    CMSioObjSession loaded;
    ASSERT_EQ(loaded.LoadSession(created.SessionKey()), CMS_OK);
    EXPECT_STREQ(loaded.SessionKey(), created.SessionKey());
    EXPECT_EQ(PathOf(loaded), path);
    EXPECT_STREQ(loaded.GetEntryValueOrNull("userid"), "U0001");
    EXPECT_STREQ(loaded.GetEntryValueOrNull("pwd"), "Zx9");
    const char* value = nullptr;
    EXPECT_EQ(loaded.GetEntryValue("missing", &value), IO_ERR_NOT_FOUND);
}

TEST_F(SessionTest, SessionsOfOneMinuteShareTheBucket) {
    // Two sessions created back to back fall in the same minute unless a minute ends between
    // them; then the pair is created again (a minute cannot end twice in a few milliseconds).
    for (int attempt = 0; attempt < 3; ++attempt) {
        CMSioObjSession first;
        CMSioObjSession second;
        ASSERT_EQ(first.CreateSession(3), CMS_OK);
        ASSERT_EQ(second.CreateSession(3), CMS_OK);
        EXPECT_STRNE(first.FileNameText(), second.FileNameText());
        if (std::string(first.Created()).substr(0, 12) !=
            std::string(second.Created()).substr(0, 12)) {
            continue;
        }
        EXPECT_EQ(std::filesystem::path(PathOf(first)).parent_path(),
                  std::filesystem::path(PathOf(second)).parent_path());
        return;
    }
    FAIL() << "no two sessions created within one minute";
}

TEST_F(SessionTest, HostileAndStaleCookiesLoadNothing) {
    // A file that a traversal would reach; it must never be read.
    WriteAt(Share() + "session/20080315/secret99", "userid=admin\n");
    WriteAt(Share() + "session/20080315/07/0012345678", "userid=U1\n");

    struct Case {
        const char* what;
        std::string cookie;
        int32_t want;
    } cases[] = {
        {"valid", CookieOf("20080315070012345678"), CMS_OK},
        {"missing file", CookieOf("20080315070012345679"), NU_ERR_FILEIO_MISSING},
        {"name with ..", CookieOf("2008031507../secret99"), CMS_ERR_NO_SESSION},
        {"name with /", CookieOf("200803150700/1234567"), CMS_ERR_NO_SESSION},
        {"name too long", CookieOf("200803150700123456789"), CMS_ERR_NO_SESSION},
        {"name too short", CookieOf("2008031507001234567"), CMS_ERR_NO_SESSION},
        {"name not digits", CookieOf("2008031507001234567a"), CMS_ERR_NO_SESSION},
        {"bucket 60", CookieOf("20080315600012345678"), CMS_ERR_NO_SESSION},
        {"invalid date", CookieOf("20080230070012345678"), NU_ERR_INVALID_DIGITS},
        {"not scrambled", "20080315070012345678", CMS_ERR_NO_SESSION},
        {"encoded NUL", "GB%00GB", CMS_ERR_NO_SESSION},
        {"encoded slash", "%2F%2E%2E", CMS_ERR_NO_SESSION},
        {"overlong", std::string(5000, 'G'), CMS_ERR_NO_SESSION},
        {"empty", "", CMS_ERR_EMPTY_COOKIE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMSioObjSession session;
        EXPECT_EQ(session.LoadSession(c.cookie.c_str()), c.want);
        const char* user = session.GetEntryValueOrNull("userid");
        EXPECT_STREQ(user, c.want == CMS_OK ? "U1" : nullptr);
    }
    CMSioObjSession session;
    EXPECT_EQ(session.LoadSession(nullptr), CMS_ERR_NULL_ARGUMENT);
}

TEST_F(SessionTest, ReusedObjectHoldsOnlyTheLastSession) {
    const std::string first = CreateWithUser("U1");
    const std::string second = CreateWithUser("U2");
    CMSioObjSession session;
    ASSERT_EQ(session.LoadSession(first.c_str()), CMS_OK);
    ASSERT_EQ(session.LoadSession(second.c_str()), CMS_OK);
    EXPECT_STREQ(session.GetEntryValueOrNull("userid"), "U2");
}

TEST_F(SessionTest, SweepRemovesDatesUpToTheCutOff) {
    const std::string root = Share() + "session/";
    WriteAt(root + "20080314/07/0000000001", "userid=a\n");
    WriteAt(root + "20080315/07/0000000002", "userid=b\n");
    WriteAt(root + "20080316/07/0000000003", "userid=c\n");
    WriteAt(root + "stray.txt", "x");
    std::filesystem::create_directories(root + "zzz");

    CMSioObjSession session;
    EXPECT_EQ(session.RemoveOldSessions("20080315"), CMS_OK);
    EXPECT_FALSE(testsupport::FileExists(root + "20080314"));
    EXPECT_FALSE(testsupport::FileExists(root + "20080315"));  // the cut-off day goes too
    EXPECT_TRUE(testsupport::FileExists(root + "20080316/07/0000000003"));
    EXPECT_FALSE(testsupport::FileExists(root + "stray.txt"));
    EXPECT_TRUE(testsupport::FileExists(root + "zzz"));

    std::filesystem::remove(root + "zzz");
    EXPECT_EQ(session.RemoveOldSessions("20991231"), CMS_OK);
    EXPECT_FALSE(testsupport::FileExists(root));  // emptied, so removed

    for (const char* bad : {"2008031", "200803150", "20081301", "2008-3-1", "abcdefgh"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(session.RemoveOldSessions(bad), CMS_ERR_NULL_ARGUMENT);
    }
    EXPECT_EQ(session.RemoveOldSessions(nullptr), CMS_ERR_NULL_ARGUMENT);
}

TEST_F(SessionTest, SweptSessionIsStale) {
    const std::string cookie = CreateWithUser("U1");
    char today[16];
    GetToday(today);
    CMSioObjSession sweeper;
    ASSERT_EQ(sweeper.RemoveOldSessions(today), CMS_OK);
    CMSioObjSession session;
    EXPECT_EQ(session.LoadSession(cookie.c_str()), NU_ERR_FILEIO_MISSING);
}

TEST_F(SessionTest, CreateSweepsOldDates) {
    WriteAt(Share() + "session/20000101/00/0000000001", "userid=old\n");
    CMSioObjSession session;
    ASSERT_EQ(session.CreateSession(3), CMS_OK);
    EXPECT_FALSE(testsupport::FileExists(Share() + "session/20000101"));
}

TEST(SessionNoEnvironmentTest, SweepRefusesWithoutShareDirectory) {
    ResetProcessState();
    CMSioObjSession session;
    EXPECT_EQ(session.RemoveOldSessions("20080315"), CMS_ERR_NULL_ARGUMENT);
    EXPECT_EQ(session.CreateSession(3), CMS_ERR_NULL_ARGUMENT);
    ResetProcessState();
}

TEST_F(SessionTest, ProcessesCreatingAtOnceGetDistinctNames) {
    // The creators meet at a gate before each session, so every round is a real race; each
    // writes the keys it got to a file of its own.
    constexpr int kProcesses = 6;
    constexpr int kRounds = 100;
    std::vector<std::unique_ptr<testsupport::StartGate>> rounds;
    for (int i = 0; i < kRounds; ++i) rounds.push_back(std::make_unique<testsupport::StartGate>());
    std::vector<std::unique_ptr<testsupport::ForkedChild>> creators;
    for (int p = 0; p < kProcesses; ++p) {
        const std::string keysFile = Root() + "keys" + std::to_string(p);
        creators.push_back(std::make_unique<testsupport::ForkedChild>(
            [&, keysFile](testsupport::ForkedChild& self) {
                std::string keys;
                for (int i = 0; i < kRounds; ++i) {
                    rounds[i]->Wait();
                    CMSioObjSession session;
                    if (session.CreateSession(3) != CMS_OK) return 1;
                    keys += std::string(session.SessionKey()) + "\n";
                    self.Ready();
                }
                WriteAt(keysFile, keys);
                return 0;
            }));
    }
    for (int i = 0; i < kRounds; ++i) {
        rounds[i]->Open();
        for (auto& creator : creators) ASSERT_TRUE(creator->WaitReady()) << "round " << i;
    }
    std::string all;
    for (int p = 0; p < kProcesses; ++p) {
        EXPECT_EQ(creators[p]->Wait(), 0);
        all += testsupport::ReadFileOrEmpty(Root() + "keys" + std::to_string(p));
    }

    std::set<std::string> paths;
    std::istringstream lines(all);
    for (std::string key; std::getline(lines, key);) {
        CMSioObjSession session;
        // No session file was written, so the load stops at the missing file; the path and
        // its claimed lock file are known by then.
        EXPECT_EQ(session.LoadSession(key.c_str()), NU_ERR_FILEIO_MISSING);
        const std::string path = PathOf(session);
        EXPECT_TRUE(testsupport::FileExists(path + ".lk")) << path;
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), static_cast<size_t>(kProcesses * kRounds));
}

}  // namespace
