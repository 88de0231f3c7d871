// Faults around the built programs: writes that fail, files and directories of the wrong
// kind, a broken or locked database, a settings writer killed mid-write and a session tree
// that cannot be made. Each request still gets a complete response with the result code that
// belongs to the fault. The tests run as root, so faults come from file kinds and rlimits,
// never from permission bits.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CgiRunOptions.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/FormBody.h"
#include "tests/support/InstallTree.h"
#include "tests/support/ProgramAnswers.h"
#include "tests/support/ShippedMessages.h"
#include "tests/support/SilentListener.h"
#include "tests/support/TreeListing.h"

namespace {

using testsupport::ExpectFlashAnswer;
using testsupport::ExpectXmlAnswer;

namespace fs = std::filesystem;
using testsupport::CgiResult;
using testsupport::CgiRunOptions;
using Vars = std::map<std::string, std::string>;

const std::string kFlash = KRWML_BINARY_DIR "/krwmlflash.exe";
const std::string kTestCgi = KRWML_BINARY_DIR "/tools/krwmltestcgi";
const std::string kAdmin = KRWML_BINARY_DIR "/tools/krwmladmin";
const std::string kUserId = "000000000001";

class Faults : public testing::Test {
protected:
    CgiResult Run(const std::string& program, Vars vars, const std::string& body = "",
                  long long fileSizeLimit = -1) {
        CgiRunOptions options;
        options.fileSizeLimit = fileSizeLimit;
        return RunWith(program, std::move(vars), body, options);
    }
    CgiResult RunWith(const std::string& program, Vars vars, const std::string& body,
                      const CgiRunOptions& options) {
        vars.emplace("SCRIPT_FILENAME", tree.root() + "/" + fs::path(program).filename().string());
        vars.emplace("REQUEST_METHOD", "GET");
        return testsupport::RunCgiWith(program, vars, body, options);
    }
    std::string SignIn() {
        tree.AddUser(kUserId, "taro");
        return tree.AddSession(kUserId, "secret");
    }
    void SetConfig(const std::string& from, const std::string& to) {
        std::string app = testsupport::ReadFileOrEmpty(tree.at("krwmldata/app"));
        const size_t at = app.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        tree.Write("krwmldata/app", app.replace(at, from.size(), to));
    }
    testsupport::InstallTree tree;
};

// A multipart POST carrying one uploaded file of `size` bytes.
Vars UploadVars(const std::string& body) {
    return {{"REQUEST_METHOD", "POST"},
            {"CONTENT_TYPE", "multipart/form-data; boundary=Fz"},
            {"CONTENT_LENGTH", std::to_string(body.size())}};
}

std::string UploadBody(size_t size) {
    return testsupport::MultipartBody(
        "Fz", {testsupport::FormPart{"up", "big.bin", "application/octet-stream",
                                     std::string(size, 'u')}});
}

TEST_F(Faults, WritesPastTheFileSizeLimitFailCleanly) {
    if (getenv("KRWML_CGI_WRAPPER")) {
        GTEST_SKIP() << "the wrapper (valgrind) writes files of its own, which the file-size "
                        "limit makes it fail on before the program runs";
    }
    // An upload copy that cannot be written: the form is refused and no part of it stays.
    const std::string upload = UploadBody(64 * 1024);
    ExpectFlashAnswer(Run(kFlash, UploadVars(upload), upload, 4096), -10115);
    EXPECT_EQ(testsupport::ListTree(tree.shareDir() + "tmp"), std::set<std::string>{});

    // The private database copy of a first sign-in cannot be written: -10029, and no half copy
    // is left to be taken for a database by the next request.
    const std::string key = SignIn();
    const std::string privateDb = tree.dbDir() + "krwmlpri" + kUserId + ".db";
    const Vars whoami = {{"QUERY_STRING", "cmd=whoami"}, {"HTTP_COOKIE", "krwmlsid=" + key}};
    ExpectXmlAnswer(Run(kTestCgi, whoami, "", 4096), -10029);
    EXPECT_FALSE(testsupport::FileExists(privateDb));
    ExpectXmlAnswer(Run(kTestCgi, whoami), 0);
    EXPECT_EQ(testsupport::ReadFileOrEmpty(privateDb),
              testsupport::ReadFileOrEmpty(tree.dbDir() + "krwmlpri.db"));

    // An error log that cannot be written does not cost the client its answer.
    ExpectXmlAnswer(Run(kTestCgi, {{"QUERY_STRING", "cmd=whoami"}}, "", 0), -10011);
}

// The upload copies in the temporary directory ("tmp<n>.<pid>"; error logs aside).
std::set<std::string> UploadCopies(const std::string& shareDir) {
    std::set<std::string> copies;
    for (const std::string& name : testsupport::ListTree(shareDir + "tmp")) {
        if (name.rfind("tmp", 0) == 0) copies.insert(name);
    }
    return copies;
}

TEST_F(Faults, ClientGoneBeforeTheResponseEndsNormallyAndRemovesUploads) {
    // Nobody reads the response: its writes fail, yet the program ends with status 0 (as a
    // FastCGI responder: it finishes the request and serves on) and the upload copies of the
    // request are removed all the same.
    const std::string upload = UploadBody(64 * 1024);
    CgiRunOptions options;
    options.responseClosed = true;
    for (const std::string& program : {kFlash, kTestCgi}) {
        SCOPED_TRACE(program);
        const CgiResult result = RunWith(program, UploadVars(upload), upload, options);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(UploadCopies(tree.shareDir()), std::set<std::string>{});
    }
}

TEST_F(Faults, WrongKindOfFileGivesTheCodeOfTheStepThatNeedsIt) {
    struct Case {
        const char* name;
        const char* path;
        bool makeDirectory;  // else a plain file
        int code;
        bool upload = false;
    };
    const Case cases[] = {
        {"card definitions are a directory", "krwmllocal/ja/carddb", true, -10028},
        {"configuration is a directory", "krwmldata/app", true, -10},
        {"database directory is a file", "krwmldata/share/db", false, -10022},
        {"upload directory is a file", "krwmldata/share/tmp", false, -10115, true},
        {"top page is a directory", "krwmlpage/ja/krwmlflashtop.html", true, -20023},
    };
    const std::string upload = UploadBody(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::InstallTree fresh;
        fresh.Remove(c.path);
        if (c.makeDirectory) {
            ASSERT_EQ(mkdir(fresh.at(c.path).c_str(), 0700), 0);
        } else {
            fresh.Write(c.path, "not a directory\n");
        }
        Vars vars = c.upload ? UploadVars(upload) : Vars{};
        vars["SCRIPT_FILENAME"] = fresh.root() + "/krwmlflash.exe";
        vars.emplace("REQUEST_METHOD", "GET");
        const CgiResult result = testsupport::RunCgiWith(kFlash, vars, upload, {});
        ExpectFlashAnswer(result, c.code);
        if (!c.makeDirectory) {
            EXPECT_EQ(testsupport::ReadFileOrEmpty(fresh.at(c.path)), "not a directory\n");
        }
    }
}

TEST_F(Faults, MissingShareDirectoryMeansNoDatabase) {
    tree.Remove("krwmldata/share");
    ExpectFlashAnswer(Run(kFlash, {}), -10022);
    ExpectXmlAnswer(Run(kTestCgi, {{"QUERY_STRING", "cmd=whoami"}}), -10022);
}

TEST_F(Faults, GarbageDatabaseIsNeitherUsedNorChanged) {
    const std::string key = SignIn();
    std::string garbage;
    for (int i = 0; i < 20000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 251);
    tree.Write("krwmldata/share/db/krwmlcom.db", garbage);
    // The entry page never reads the database: opening alone does not look inside the file.
    ExpectFlashAnswer(Run(kFlash, {{"HTTP_COOKIE", "krwmlsid=" + key}}), 0);
    // The user lookup reads it and fails: no user, no private database.
    ExpectXmlAnswer(Run(kTestCgi, {{"QUERY_STRING", "cmd=whoami"}, {"HTTP_COOKIE", "krwmlsid=" + key}}),
                    -10021);
    EXPECT_FALSE(testsupport::FileExists(tree.dbDir() + "krwmlpri" + kUserId + ".db"));
    EXPECT_EQ(testsupport::ReadFileOrEmpty(tree.dbDir() + "krwmlcom.db"), garbage);
}

// A database server that accepts connections and never answers (a stalled host or pooler):
// each request gives up after dbconnecttimeout with the warning page and its error-log line,
// instead of waiting for ever.
TEST_F(Faults, ADatabaseServerThatNeverAnswersGivesTheWarningPageAfterTheConnectTimeout) {
#if !KRWML_PROGRAMS_HAVE_PGSQL
    GTEST_SKIP() << "the programs of this build are statically linked and carry no PostgreSQL "
                    "backend; configure with -DKRWML_STATIC=OFF to run this test";
#endif
    const std::string key = SignIn();
    testsupport::SilentListener server;
    ASSERT_FALSE(server.port().empty());
    tree.Write("krwmldata/app", testsupport::ReadFileOrEmpty(tree.at("krwmldata/app")) +
                                    "dbtype=pgsql\ndbhost=127.0.0.1\ndbport=" + server.port() +
                                    "\ndbconnecttimeout=1\n");
    ExpectFlashAnswer(Run(kFlash, {{"HTTP_COOKIE", "krwmlsid=" + key}}), -10022);
    ExpectXmlAnswer(
        Run(kTestCgi, {{"QUERY_STRING", "cmd=whoami"}, {"HTTP_COOKIE", "krwmlsid=" + key}}),
        -10022);
    std::string logs;
    for (const auto& entry : fs::directory_iterator(tree.shareDir() + "tmp")) {
        if (entry.is_regular_file()) logs += testsupport::ReadFileOrEmpty(entry.path().string());
    }
    EXPECT_NE(logs.find("-10022:"), std::string::npos) << logs;
}

// The sqlite3 shell in a child process, inside BEGIN EXCLUSIVE on a database file until the
// object goes away (its input is closed, the shell rolls back and exits). With -bail the shell
// stops at a BEGIN EXCLUSIVE that fails, so "held" is printed only while the lock is held.
class ExclusiveDbLock {
public:
    explicit ExclusiveDbLock(const std::string& dbPath) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            execlp("sqlite3", "sqlite3", "-bail", dbPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        const std::string sql = "BEGIN EXCLUSIVE;\nSELECT 'held';\n";
        EXPECT_EQ(write(input_, sql.data(), sql.size()), static_cast<ssize_t>(sql.size()));
        char reply[16] = {};
        const ssize_t n = read(out[0], reply, sizeof reply - 1);
        close(out[0]);
        holding_ = n > 0 && std::string(reply, static_cast<size_t>(n)) == "held\n";
    }
    ~ExclusiveDbLock() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ExclusiveDbLock(const ExclusiveDbLock&) = delete;
    ExclusiveDbLock& operator=(const ExclusiveDbLock&) = delete;
    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool holding_ = false;
};

TEST_F(Faults, DatabaseLockedPastTheTimeOut) {
    const std::string key = SignIn();
    SetConfig("dbtimeout=30", "dbtimeout=1");
    const Vars whoami = {{"QUERY_STRING", "cmd=whoami"}, {"HTTP_COOKIE", "krwmlsid=" + key}};
    {
        ExclusiveDbLock lock(tree.dbDir() + "krwmlcom.db");
        ASSERT_TRUE(lock.holding());
        // The user lookup is the first read of the common database: busy after one second.
        ExpectXmlAnswer(Run(kTestCgi, whoami), -1010);
        // The entry page only opens the database, which takes no lock.
        ExpectFlashAnswer(Run(kFlash, {{"HTTP_COOKIE", "krwmlsid=" + key}}), 0);
    }
    ExpectXmlAnswer(Run(kTestCgi, whoami), 0);
}

// The session files below share/session (lock files aside).
std::vector<std::string> SessionFiles(const std::string& shareDir) {
    std::vector<std::string> found;
    for (const std::string& name : testsupport::ListTree(shareDir + "session")) {
        if (name.back() != '/' && fs::path(name).extension() != ".lk") {
            found.push_back(shareDir + "session/" + name);
        }
    }
    return found;
}

// The same settings text with its lines in the opposite order.
std::string ReversedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    std::string reversed;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) reversed += *line;
    return reversed;
}

TEST_F(Faults, SessionFileRewrittenOrWriterKilledWhileTheProgramReads) {
    // Two valid sessions of two users, of different lengths and with their entries in another
    // order: a read that mixes them, or takes part of one, cannot pass for either.
    const std::string key = SignIn();
    const std::vector<std::string> files = SessionFiles(tree.shareDir());
    ASSERT_EQ(files.size(), 1u);
    const std::string path = files[0];
    const std::string otherUser = "000000000002";
    tree.AddUser(otherUser, "hanako");
    tree.AddSession(otherUser, "a much longer password");
    std::vector<std::string> versions = {testsupport::ReadFileOrEmpty(path)};
    for (const std::string& file : SessionFiles(tree.shareDir())) {
        if (file != path) versions.push_back(ReversedLines(testsupport::ReadFileOrEmpty(file)));
    }
    ASSERT_EQ(versions.size(), 2u);
    ASSERT_NE(versions[0].find("userid="), versions[1].find("userid="));
    const Vars whoami = {{"QUERY_STRING", "cmd=whoami"}, {"HTTP_COOKIE", "krwmlsid=" + key}};

    // A writer that keeps replacing the file as settings files are replaced, one session and
    // then the other: the new text into "<file>.bk" in slow pieces, then renamed over the file.
    testsupport::ForkedChild writer([&](testsupport::ForkedChild& self) {
        const std::string temp = path + ".bk";
        self.Ready();
        for (size_t round = 1;; ++round) {
            const std::string& text = versions[round % 2];
            const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) return 1;
            for (size_t at = 0; at < text.size(); at += 5) {
                if (write(fd, text.data() + at, std::min<size_t>(5, text.size() - at)) < 0) {
                    return 2;
                }
                usleep(200);
            }
            close(fd);
            if (rename(temp.c_str(), path.c_str()) != 0) return 3;
        }
    });
    ASSERT_TRUE(writer.WaitReady());
    // Every request reads one whole session: it answers for one of the two users.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const CgiResult answer = Run(kTestCgi, whoami);
        ExpectXmlAnswer(answer, 0);
        const bool first =
            answer.output.find("<userid>" + kUserId + "</userid>") != std::string::npos;
        const bool second =
            answer.output.find("<userid>" + otherUser + "</userid>") != std::string::npos;
        EXPECT_NE(first, second) << answer.output;
    }
    // Killed in the middle of some write: the file itself stays whole.
    writer.Kill(SIGKILL);
    EXPECT_EQ(writer.Wait(), 128 + SIGKILL);
    const std::string last = testsupport::ReadFileOrEmpty(path);
    EXPECT_TRUE(last == versions[0] || last == versions[1]) << last;
    ExpectXmlAnswer(Run(kTestCgi, whoami), 0);
    ExpectFlashAnswer(Run(kFlash, {{"HTTP_COOKIE", "krwmlsid=" + key}}), 0);
}

TEST_F(Faults, SessionTreeThatCannotBeCreated) {
    const std::string key = SignIn();
    tree.Remove("krwmldata/share/session");
    tree.Write("krwmldata/share/session", "in the way\n");

    const CgiResult admin = testsupport::RunCommand(
        {kAdmin, "--dir", tree.root(), "session", kUserId, "secret"});
    EXPECT_EQ(admin.exitStatus, 1);
    EXPECT_EQ(admin.output, "") << "no cookie value for a session that was not made";

    ExpectFlashAnswer(Run(kFlash, {{"HTTP_COOKIE", "krwmlsid=" + key}}), 0);
    ExpectXmlAnswer(Run(kTestCgi, {{"QUERY_STRING", "cmd=whoami"}, {"HTTP_COOKIE", "krwmlsid=" + key}}),
                    -10011);
    EXPECT_EQ(testsupport::ReadFileOrEmpty(tree.at("krwmldata/share/session")), "in the way\n");
}

}  // namespace
