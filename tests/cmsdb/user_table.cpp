// The user table: login and address rules, the login placeholder, uniqueness, lookups by ID,
// the current user, private databases made from the template, and deleting a user's files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbUser.h"
#include "cmsdb/sqlite/CMSdbSQLite.h"
#include "foundation/NUDate.h"
#include "tests/support/DbBackend.h"
#include "tests/support/DbConnection.h"
#include "tests/support/DbFixture.h"
#include "tests/support/DbLockHolder.h"
#include "tests/support/ForkedChild.h"

namespace {

using testsupport::FileExists;

constexpr char kCom[] = "krwmlcom.db";
constexpr char kUserTable[] = "000000000011";

// What SetColumn left for the next insert: the statement, or "" when nothing is set.
std::string PendingInsert(CMSdbUser& user) {
    std::string sql;
    return user.BuildInsert(sql) == CMS_OK ? sql : std::string();
}

TEST(UserColumns, LoginNamesAreCheckedAndLowerCased) {
    struct Case {
        const char* login;
        int32_t want;
        const char* stored;
    } cases[] = {
        {"Demo.User", CMS_OK, "demo.user"},
        {"-.09=@AZ[]^_`az", CMS_OK, "-.09=@az[]^_`az"},
        {"demo user", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a/b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a:b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a;b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a<b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a>b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a?b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a\\b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a,b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a{b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"a'b", CMS_ERR_LOGIN_CHAR, nullptr},
        {"\xc3\xbc"
         "ber",
         CMS_ERR_LOGIN_CHAR, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        ResetProcessState();
        CMSdbUser user;
        EXPECT_EQ(user.SetColumn("COL000000002", c.login), c.want);
        if (c.stored != nullptr) {
            EXPECT_FALSE(user.IsLoginEmpty());
            EXPECT_EQ(PendingInsert(user), std::string("INSERT INTO KRWML_TBL000000000011 "
                                                       "(COL000000002) VALUES ('") +
                                               c.stored + "')");
            EXPECT_EQ(GetLastErrorCode(), 0);
        } else {
            EXPECT_TRUE(user.IsLoginEmpty());
            EXPECT_EQ(PendingInsert(user), "");
            EXPECT_EQ(GetLastErrorCode(), c.want);
        }
    }
    // An empty login only forgets the login name; the column is not set.
    CMSdbUser user;
    ASSERT_EQ(user.SetColumn("COL000000002", "x"), CMS_OK);
    user.ClearColumns();
    ASSERT_EQ(user.SetColumn("COL000000002", ""), CMS_OK);
    EXPECT_TRUE(user.IsLoginEmpty());
    EXPECT_EQ(PendingInsert(user), "");
}

TEST(UserColumns, AddressesAreCheckedAndLoseLeadingSpaces) {
    struct Case {
        const char* address;
        int32_t want;
        const char* stored;
    } cases[] = {
        {"  user@example.jp", CMS_OK, "user@example.jp"},
        {"user@example.jp", CMS_OK, "user@example.jp"},
        {"user@example.jp ", CMS_ERR_MAIL_SPACE, nullptr},
        {"user @example.jp", CMS_ERR_MAIL_SPACE, nullptr},
        {"us\xc3\xa9r@example.jp", CMS_ERR_MAIL_8BIT, nullptr},
        {"\xc3\xa9<@x", CMS_ERR_MAIL_8BIT, nullptr},  // 8-bit is checked first
        {"a<b@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a\"b@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a(b)@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a,b@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a:b@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a;b@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a=b@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a>b@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a[b]@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a\\b@x", CMS_ERR_MAIL_CHAR, nullptr},
        // Control bytes would start header lines of their own in a mail.
        {"a@x\r\nBcc: b@y", CMS_ERR_MAIL_CHAR, nullptr},
        {"a@x\nBcc:b@y", CMS_ERR_MAIL_CHAR, nullptr},
        {"a@x\r", CMS_ERR_MAIL_CHAR, nullptr},
        {"a\tb@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a\x01@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a\x1f@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"a\x7f@x", CMS_ERR_MAIL_CHAR, nullptr},
        {"o'neil@x", CMS_OK, "o''neil@x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ResetProcessState();
        CMSdbUser user;
        EXPECT_EQ(user.SetColumn("COL000000004", c.address), c.want);
        if (c.stored != nullptr) {
            EXPECT_EQ(PendingInsert(user), std::string("INSERT INTO KRWML_TBL000000000011 "
                                                       "(COL000000004) VALUES ('") +
                                               c.stored + "')");
        } else {
            EXPECT_EQ(PendingInsert(user), "");
            EXPECT_EQ(GetLastErrorCode(), c.want);
        }
    }
}

// Makes `root` the share directory of the environment, so that the database directory is its
// "db/" (`dbDir`) and the record file directory its "file/".
void UseAsLayout(const std::string& root, const std::string& dbDir) {
    testsupport::WriteFileOrFail(root + "/krwmlsharepath", "share=" + root + "\n");
    ASSERT_EQ(BuildLayout(root.c_str()), CMS_OK);
    ASSERT_EQ(std::string(GetDbDir()), dbDir);
}

// Inserts a user (with a login and an address when given) and returns the new ID.
std::string InsertUser(CMSdbConnect* conn, const char* login, const char* address) {
    CMSdbUser user;
    if (login != nullptr) {
        EXPECT_EQ(user.SetColumn("COL000000002", login), CMS_OK);
    }
    if (address != nullptr) {
        EXPECT_EQ(user.SetColumn("COL000000004", address), CMS_OK);
    }
    EXPECT_EQ(user.SetColumn("COL000000001", "name"), CMS_OK);
    char id[kDbIdSize] = "";
    EXPECT_EQ(user.InsertRecord(conn, kUserTable, false, id, nullptr), CMS_OK);
    EXPECT_EQ(strlen(id), 12u);
    return id;
}

// The user table on either backend, the stores' directories being the environment's.
class UserTable : public ::testing::TestWithParam<testsupport::DbBackend> {
  protected:
    void SetUp() override {
        ResetProcessState();
        stores_ = std::make_unique<testsupport::BackendStores>(GetParam());
        UseAsLayout(stores_->root(), stores_->dbDir());
        if (HasFatalFailure()) return;
        conn_ = stores_->NewConnection();
        ASSERT_EQ(conn_->Open(GetDbDir(), GetFileDir(), testsupport::CommonRouting().get(), 1),
                  CMS_OK);
    }
    void TearDown() override {
        conn_.reset();
        stores_.reset();
        ResetProcessState();
    }

    std::string Insert(const char* login, const char* address = nullptr) {
        return InsertUser(conn_.get(), login, address);
    }

    std::unique_ptr<testsupport::BackendStores> stores_;
    std::unique_ptr<CMSdbConnect> conn_;
};

// The files of users on SQLite: private database files copied from the template, and the
// files a deletion removes.
class UserFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProcessState();
        UseAsLayout(db_.root(), db_.dbDir());
        if (HasFatalFailure()) return;
        ASSERT_EQ(conn_.Open(GetDbDir(), GetFileDir(), testsupport::CommonRouting().get(), 1),
                  CMS_OK);
    }
    void TearDown() override { ResetProcessState(); }

    std::string Insert(const char* login, const char* address = nullptr) {
        return InsertUser(&conn_, login, address);
    }

    // The files a user owns, made on disk; returns their paths.
    std::vector<std::string> MakeUserFiles(const std::string& id) {
        std::vector<std::string> paths = {
            db_.dbPath("krwmlpri" + id + ".db"),
            std::string(GetShareDir()) + "user/" + id,
            std::string(GetDataDir()) + "user/" + id,
            std::string(GetFileDir()) + kUserTable + "/" + id,
        };
        db_.CreatePrivateDb(id);
        for (size_t i = 1; i < paths.size(); ++i) {
            std::filesystem::create_directories(paths[i] + "/sub");
            testsupport::WriteFileOrFail(paths[i] + "/sub/f", "x");
        }
        return paths;
    }

    testsupport::DbFixture db_;
    CMSdbSQLite conn_;
};

TEST_P(UserTable, UsersWithoutLoginGetAPlaceholderThatReadsEmpty) {
    const std::string anonymous = Insert(nullptr, "  me@example.jp");
    const std::string named = Insert("Demo.User");
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->QueryOne(kCom,
                                "SELECT COL000000002 || '|' || COL000000004 FROM "
                                "KRWML_TBL000000000011 WHERE ID='" +
                                    anonymous + "'"),
              "*" + anonymous + "|me@example.jp");
    EXPECT_EQ(stores_->QueryOne(
                  kCom, "SELECT COL000000002 FROM KRWML_TBL000000000011 WHERE ID='" + named + "'"),
              "demo.user");

    CMSdbUser user;
    ASSERT_EQ(user.SelectById(conn_.get(), anonymous.c_str()), CMS_OK);
    ASSERT_EQ(user.RowCount(), 1);
    const char* names[4] = {};
    for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(user.GetValueAt(0, i, &names[i]), CMS_OK);
    EXPECT_EQ(std::vector<std::string>(names, names + 4),
              (std::vector<std::string>{"ID", "COL000000001", "COL000000004", "COL000000002"}));
    const char* login = "unset";
    EXPECT_EQ(user.GetValue(1, "COL000000002", &login), CMS_FOUND);
    EXPECT_STREQ(login, "");
    ASSERT_EQ(user.GetValueAt(1, 3, &login), CMS_OK);
    EXPECT_STREQ(login, "");

    // Any select hides the placeholder as the rows are handed out.
    user.SetValues({});
    ASSERT_EQ(user.SetSql("select COL000000002, ID from KRWML_TBL000000000011 order by ID"), 0);
    ASSERT_EQ(user.Select(conn_.get(), 0, 0), CMS_OK);
    std::vector<std::string> logins;
    for (int32_t row = 1; row <= user.RowCount(); ++row) {
        ASSERT_EQ(user.GetValueAt(row, 0, &login), CMS_OK);
        logins.emplace_back(login);
    }
    EXPECT_EQ(logins, (std::vector<std::string>{"", "demo.user"}));

    // Lookups of ids that do not exist find nothing; the id is bound, never spliced.
    for (const char* id : {"nobody", "x' OR '1'='1", ""}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(user.SelectById(conn_.get(), id), CMS_OK);
        EXPECT_EQ(user.RowCount(), 0);
    }
}

TEST_P(UserTable, ALoginNameIsUsedByOneUserOnly) {
    Insert("demo.user");
    for (const char* login : {"demo.user", "DEMO.User"}) {
        SCOPED_TRACE(login);
        ResetLastErrorCode();
        CMSdbUser user;
        ASSERT_EQ(user.SetColumn("COL000000002", login), CMS_OK);
        char id[kDbIdSize] = "";
        EXPECT_EQ(user.InsertRecord(conn_.get(), kUserTable, false, id, nullptr),
                  DB_ERR_CONSTRAINT);
        EXPECT_EQ(GetLastErrorCode(), CMS_ERR_LOGIN_USED);
    }
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(stores_->QueryOne(kCom, "SELECT COUNT(*) FROM KRWML_TBL000000000011"), "1");
}

// The private store goes with the user's row: kept when the deletion rolls back.
TEST_P(UserTable, DeletingAUserTakesThePrivateStoreWithTheCommitOnly) {
    const std::string gone = Insert("gone");
    const std::string kept = Insert("kept");
    for (const std::string& id : {gone, kept}) {
        ASSERT_EQ(stores_->AttachPrivate(*conn_, id), CMS_OK) << conn_->ErrorMessage();
    }
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    const std::string goneStore = "krwmlpri" + gone + ".db";
    auto users = [&] {
        std::string ids;
        for (const std::string& id :
             stores_->Query(kCom, "SELECT ID FROM KRWML_TBL000000000011 ORDER BY ID")) {
            ids += id + ";";
        }
        return ids;
    };

    CMSdbUser user;
    ASSERT_EQ(user.DeleteByKey(conn_.get(), "ID", gone.c_str(), nullptr), CMS_OK)
        << conn_->ErrorMessage();
    ASSERT_EQ(conn_->Rollback(), CMS_OK);
    EXPECT_EQ(users(), gone + ";" + kept + ";");
    EXPECT_TRUE(stores_->HasStore(goneStore));

    ASSERT_EQ(user.DeleteByKey(conn_.get(), "COL000000002", "gone", nullptr), CMS_OK)
        << conn_->ErrorMessage();
    ASSERT_EQ(conn_->Commit(), CMS_OK);
    EXPECT_EQ(users(), kept + ";");
    EXPECT_FALSE(stores_->HasStore(goneStore));
    EXPECT_TRUE(stores_->HasStore("krwmlpri" + kept + ".db"));
    EXPECT_TRUE(stores_->HasStore("krwmlpri.db"));

    // A user whose store was never made is deleted all the same.
    const std::string bare = Insert("bare");
    EXPECT_EQ(user.DeleteByKey(conn_.get(), "ID", bare.c_str(), nullptr), CMS_OK)
        << conn_->ErrorMessage();
    EXPECT_EQ(conn_->Commit(), CMS_OK);
}

TEST_F(UserFiles, TheFoundUserBecomesTheCurrentUser) {
    const std::string id = Insert("me");
    auto* user = new CMSdbUser;
    ASSERT_EQ(user->SelectById(&conn_, id.c_str()), CMS_OK);
    ASSERT_EQ(SetCurrentUser(user), CMS_OK);
    const char* current = nullptr;
    ASSERT_EQ(GetCurrentUserId(&current), CMS_OK);
    EXPECT_EQ(current, id);

    // The current user's private database is made from the template, once.
    ASSERT_EQ(CMSdbUser::CreatePrivateDatabase(nullptr), CMS_OK);
    const std::string path = db_.dbPath("krwmlpri" + id + ".db");
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(testsupport::ReadFileOrEmpty(path),
              testsupport::ReadFileOrEmpty(db_.dbPath("krwmlpri.db")));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(testsupport::AttachPrivate(conn_, db_, id, false), CMS_OK);
}

// First requests of one user racing to make the private database: one copy wins, and every
// other finds the winner's file already whole when its own copy is refused.
TEST_F(UserFiles, RacingCopiesOfThePrivateDatabaseNeverShowAHalfFile) {
    // A template large enough that a copy takes a while.
    ASSERT_TRUE(db_.Exec("krwmlpri.db",
                         "CREATE TABLE PAD (B); INSERT INTO PAD VALUES (zeroblob(16000000));"));
    const std::string model = testsupport::ReadFileOrEmpty(db_.dbPath("krwmlpri.db"));
    const std::string path = db_.dbPath("krwmlpriracer.db");
    const std::vector<int> codes = testsupport::RunTogether(6, [&](int) {
        const int32_t ret = CMSdbUser::CreatePrivateDatabase("racer");
        if (ret != CMS_OK && ret != CMS_ERR_TEMPLATE_COPY) return 1;
        // At once: the size the file has the moment the copy is refused.
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 ||
            static_cast<size_t>(status.st_size) != model.size() ||
            testsupport::ReadFileOrEmpty(path) != model) {
            return 3;
        }
        return ret == CMS_OK ? 0 : 2;
    });
    int winners = 0;
    for (int code : codes) {
        EXPECT_NE(code, 3) << "a racer saw a half copy";
        EXPECT_TRUE(code == 0 || code == 2) << code;
        winners += code == 0;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_TRUE(testsupport::ReadFileOrEmpty(path) == model);
    // Nothing but the database files is left in the directory.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(db_.dbDir())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"krwmlcom.db", "krwmlpri.db", "krwmlpriracer.db"}));
}

TEST_F(UserFiles, CreatePrivateDatabaseNeverOverwritesOrLeavesTheDatabaseDirectory) {
    ASSERT_EQ(CMSdbUser::CreatePrivateDatabase("u1"), CMS_OK);
    testsupport::WriteFileOrFail(db_.dbPath("krwmlpriu1.db"), "the user's data");
    EXPECT_EQ(CMSdbUser::CreatePrivateDatabase("u1"), CMS_ERR_TEMPLATE_COPY);
    EXPECT_EQ(testsupport::ReadFileOrEmpty(db_.dbPath("krwmlpriu1.db")), "the user's data");

    EXPECT_EQ(CMSdbUser::CreatePrivateDatabase("../x"), DB_ERR_ARGUMENT);
    EXPECT_EQ(CMSdbUser::CreatePrivateDatabase(".."), DB_ERR_ARGUMENT);
    EXPECT_EQ(CMSdbUser::CreatePrivateDatabase(nullptr), CMS_ERR_NO_SESSION);  // no current user

    std::filesystem::remove(db_.dbPath("krwmlpri.db"));
    EXPECT_EQ(CMSdbUser::CreatePrivateDatabase("u2"), CMS_ERR_TEMPLATE_COPY);
    EXPECT_FALSE(FileExists(db_.dbPath("krwmlpriu2.db")));
}

TEST_F(UserFiles, DeletingAUserRemovesItsFilesOnlyWithASuccessfulCommit) {
    const std::string gone = Insert("gone");
    const std::string byLogin = Insert("bylogin");
    const std::string kept = Insert("kept");
    ASSERT_EQ(conn_.Commit(), CMS_OK);
    const std::vector<std::string> goneFiles = MakeUserFiles(gone);
    const std::vector<std::string> byLoginFiles = MakeUserFiles(byLogin);
    const std::vector<std::string> keptFiles = MakeUserFiles(kept);
    auto expectFiles = [](const std::vector<std::string>& paths, bool exist) {
        for (const std::string& path : paths) EXPECT_EQ(FileExists(path), exist) << path;
    };
    const std::string allUsers = gone + ";" + byLogin + ";" + kept + ";";
    auto users = [&] {
        std::string ids;
        for (const std::string& id :
             db_.Query(kCom, "SELECT ID FROM KRWML_TBL000000000011 ORDER BY ID")) {
            ids += id + ";";
        }
        return ids;
    };
    auto deleteTwo = [&] {
        CMSdbUser user;
        ASSERT_EQ(user.DeleteByKey(&conn_, "ID", gone.c_str(), nullptr), CMS_OK);
        ASSERT_EQ(user.DeleteByKey(&conn_, "COL000000002", "bylogin", nullptr), CMS_OK);
        // Nothing goes before the transaction ends.
        expectFiles(goneFiles, true);
        expectFiles(byLoginFiles, true);
    };

    // Rolled back: the rows are back, and so are all their files.
    deleteTwo();
    ASSERT_EQ(conn_.Rollback(), CMS_OK);
    EXPECT_EQ(users(), allUsers);
    expectFiles(goneFiles, true);
    expectFiles(byLoginFiles, true);

    // A COMMIT that fails (another process reads the common file) keeps the rows and files.
    {
        testsupport::DbLockHolder reader(db_.dbPath(kCom),
                                         "BEGIN; SELECT count(*) FROM KRWML_TBL000000000011");
        ASSERT_TRUE(reader.holding());
        CMSdbSQLite busy;
        ASSERT_EQ(busy.Open(GetDbDir(), GetFileDir(), testsupport::CommonRouting().get(), 0),
                  CMS_OK);
        CMSdbUser user;
        ASSERT_EQ(user.DeleteByKey(&busy, "ID", gone.c_str(), nullptr), CMS_OK);
        EXPECT_EQ(busy.Commit(), DB_ERR_COMMIT);
    }
    EXPECT_EQ(users(), allUsers);
    expectFiles(goneFiles, true);

    // Committed: the files go with the rows; another user's stay.
    deleteTwo();
    ASSERT_EQ(conn_.Commit(), CMS_OK);
    EXPECT_EQ(users(), kept + ";");
    expectFiles(goneFiles, false);
    expectFiles(byLoginFiles, false);
    expectFiles(keptFiles, true);

    // Nothing left to remove is no failure.
    const std::string bare = Insert("bare");
    CMSdbUser user;
    EXPECT_EQ(user.DeleteByKey(&conn_, nullptr, bare.c_str(), nullptr), CMS_OK);
    EXPECT_EQ(conn_.Commit(), CMS_OK);
}

TEST_F(UserFiles, DeletingRefusesUnsafeIdsAndReportsAPrivateDatabaseThatStays) {
    const std::string id = Insert("stays");
    ASSERT_EQ(conn_.Commit(), CMS_OK);
    std::filesystem::create_directories(std::string(GetShareDir()) + "user");
    CMSdbUser user;
    for (const char* unsafe : {"..", "../user", "a/b", "a\\b"}) {
        SCOPED_TRACE(unsafe);
        EXPECT_EQ(user.DeleteByKey(&conn_, "ID", unsafe, nullptr), DB_ERR_ARGUMENT);
    }
    EXPECT_TRUE(FileExists(std::string(GetShareDir()) + "user"));
    EXPECT_TRUE(FileExists(db_.dbPath("krwmlcom.db")));

    // A private database path that cannot be removed (here a non-empty directory).
    const std::string stuck = db_.dbPath("krwmlpri" + id + ".db");
    std::filesystem::create_directories(stuck + "/inside");
    ResetLastErrorCode();
    EXPECT_EQ(user.DeleteByKey(&conn_, "ID", id.c_str(), nullptr), CMS_ERR_PRIVATE_DB_REMOVE);
    EXPECT_EQ(GetLastErrorCode(), CMS_ERR_PRIVATE_DB_REMOVE);
}

INSTANTIATE_TEST_SUITE_P(Backends, UserTable, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
