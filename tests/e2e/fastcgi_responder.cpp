// The programs as persistent FastCGI responders: one process answers a mixed sequence of
// requests exactly as a fresh CGI process answers each of them, starts itself afresh at its
// request limit without losing a queued request, ends on SIGTERM (finishing the request in
// progress first), and keeps serving after a client that went away in the middle of a request.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CgiProcess.h"
#include "tests/support/FastCgiClient.h"
#include "tests/support/FastCgiResponder.h"
#include "tests/support/InstallTree.h"
#include "tests/support/PgServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeListing.h"

namespace {

using Vars = std::map<std::string, std::string>;

const std::string kFlash = KRWML_BINARY_DIR "/krwmlflash.exe";
const std::string kTestCgi = KRWML_BINARY_DIR "/tools/krwmltestcgi";

struct Request {
    const char* name;
    Vars vars;
    std::string body;
};

std::string MultipartUpload(size_t size) {
    return "--b1\r\nContent-Disposition: form-data; name=\"cmd\"\r\n\r\nwhoami\r\n"
           "--b1\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           std::string(size, 'x') + "\r\n--b1--\r\n";
}

Request Post(const char* name, Vars vars, const std::string& type, const std::string& body) {
    vars["REQUEST_METHOD"] = "POST";
    vars["CONTENT_TYPE"] = type;
    vars["CONTENT_LENGTH"] = std::to_string(body.size());
    return {name, vars, body};
}

// VmRSS of a process, in KiB (0 when it cannot be read).
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

class Responder : public testing::Test {
  protected:
    void SetUp() override {
        tree.AddUser("000000000001", "taro");
        tree.AddUser("000000000002", "hanako");
        keyA = tree.AddSession("000000000001", "secret");
        keyB = tree.AddSession("000000000002", "other");
    }

    // The request as the program in `tree` gets it from a web server.
    Vars Complete(Vars vars, const std::string& script) const {
        vars.emplace("SCRIPT_FILENAME", tree.root() + "/" + script);
        vars.emplace("REQUEST_METHOD", "GET");
        return vars;
    }

    // Sends every request to one responder of `program` and compares each answer with the
    // answer of a CGI process to the same request; nothing may stay in share/tmp.
    void ExpectSameAsCgi(const std::string& program, const std::string& script,
                         const std::vector<Request>& requests) {
        testsupport::FastCgiResponder responder(program);
        for (const Request& request : requests) {
            SCOPED_TRACE(request.name);
            const Vars vars = Complete(request.vars, script);
            const testsupport::CgiResult cgi = testsupport::RunCgi(program, vars, request.body);
            const testsupport::CgiResult fastcgi = responder.Send(vars, request.body);
            EXPECT_EQ(fastcgi.exitStatus, 0);
            EXPECT_EQ(fastcgi.output, cgi.output);
            ExpectNoUploadLeft();
        }
        EXPECT_TRUE(responder.Running());
        EXPECT_EQ(responder.Stop(), 0);
    }

    // Uploads are saved in share/tmp for the time of their request; error log files stay.
    void ExpectNoUploadLeft() {
        for (const std::string& left : testsupport::ListTree(tree.shareDir() + "tmp")) {
            EXPECT_EQ(left.rfind("err", 0), 0u) << "left in share/tmp: " << left;
        }
    }

    // Waits (bounded) until an upload file appears in share/tmp.
    bool UploadInProgress() {
        for (int tries = 0; tries < 12000; ++tries) {
            for (const std::string& entry : testsupport::ListTree(tree.shareDir() + "tmp")) {
                if (entry.rfind("err", 0) != 0) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The mixed sequence: signed-in users, a garbage cookie, a failing request, a language
    // cookie, a huge upload, and user A again at the end.
    std::vector<Request> MixedSequence(const std::string& command) const {
        const std::string query = command.empty() ? "" : "cmd=" + command;
        const std::string upload = MultipartUpload(3 << 20);
        return {
            {"user A", {{"HTTP_COOKIE", "krwmlsid=" + keyA}, {"QUERY_STRING", query}}, ""},
            {"garbage cookie",
             {{"HTTP_COOKIE", "krwmlsid=\x01\xFF../x; lang=zz"}, {"QUERY_STRING", query}},
             ""},
            {"user B by rssid", {{"QUERY_STRING", query + "&rssid=" + keyB}}, ""},
            {"no session", {{"QUERY_STRING", query}}, ""},
            {"failing: bad length",
             {{"REQUEST_METHOD", "POST"},
              {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
              {"CONTENT_LENGTH", "-5"}},
             "a=b"},
            {"failing code",
             {{"HTTP_COOKIE", "krwmlsid=" + keyB}, {"QUERY_STRING", "cmd=fail&code=-10110"}},
             ""},
            {"lang cookie en, user B",
             {{"HTTP_COOKIE", "lang=en; krwmlsid=" + keyB}, {"QUERY_STRING", query}},
             ""},
            {"browser language en",
             {{"HTTP_ACCEPT_LANGUAGE", "en"},
              {"HTTP_COOKIE", "krwmlsid=" + keyA},
              {"QUERY_STRING", query}},
             ""},
            Post("huge multipart, user A", {{"HTTP_COOKIE", "krwmlsid=" + keyA}},
                 "multipart/form-data; boundary=b1", upload),
            Post("body shorter than its length",
                 {{"HTTP_COOKIE", "krwmlsid=" + keyA}, {"CONTENT_LENGTH", "999"}},
                 "multipart/form-data; boundary=b1", MultipartUpload(10)),
            {"user A again", {{"HTTP_COOKIE", "krwmlsid=" + keyA}, {"QUERY_STRING", query}}, ""},
        };
    }

    testsupport::InstallTree tree;
    std::string keyA, keyB;
};

TEST_F(Responder, MixedSequenceGetsTheCgiAnswersFromOneProcess) {
    ExpectSameAsCgi(kTestCgi, "krwmltestcgi", MixedSequence("whoami"));
    ExpectSameAsCgi(kFlash, "krwmlflash.exe", MixedSequence(""));
}

// Inode of the file a process runs (0 when it cannot be read).
ino_t ProgramFileOf(pid_t pid) {
    struct stat file = {};
    return stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &file) == 0 ? file.st_ino : 0;
}

// At its request limit the responder starts the program afresh in the same process, on the
// same socket: requests already queued there are all answered. The program file is replaced
// (a new inode) before the requests, so the process running the new file shows the restart.
TEST_F(Responder, StartsAfreshAtTheRequestLimitWithoutLosingQueuedRequests) {
    tree.Write("krwmldata/app", "maxrequests=2\n");
    testsupport::TempDir bin;
    const std::string program = bin.at("krwmlflash.exe");
    std::filesystem::copy_file(kFlash, program);
    testsupport::FastCgiResponder responder(program);
    const Vars vars = Complete({}, "krwmlflash.exe");
    const std::string page = testsupport::RunCgi(kFlash, vars).output;
    EXPECT_EQ(responder.Send(vars).output, page);
    std::filesystem::copy_file(kFlash, program + ".new");
    ASSERT_EQ(rename((program + ".new").c_str(), program.c_str()), 0);
    struct stat replaced = {};
    ASSERT_EQ(stat(program.c_str(), &replaced), 0);

    // Every request is sent before any answer is read: the restart after the second one
    // happens while the others wait on the listening socket.
    constexpr int kQueued = 5;
    std::vector<std::unique_ptr<testsupport::FastCgiConnection>> connections;
    for (int i = 0; i < kQueued; ++i) {
        connections.push_back(
            std::make_unique<testsupport::FastCgiConnection>(responder.socketPath()));
        ASSERT_TRUE(connections.back()->connected());
        connections.back()->SendBeginAndParams(vars);
        connections.back()->EndBody();
    }
    for (int i = 0; i < kQueued; ++i) {
        const testsupport::CgiResult result = connections[i]->ReadResponse();
        EXPECT_EQ(result.exitStatus, 0) << i;
        EXPECT_EQ(result.output, page) << i;
    }
    const pid_t pid = responder.pid();
    EXPECT_EQ(responder.Send(vars).output, page);
    EXPECT_TRUE(responder.Running());
    EXPECT_EQ(responder.pid(), pid);
    // A wrapper (valgrind) is the file the process runs; the restarted program is not.
    // It keeps the name it shows in the process list.
    if (!getenv("KRWML_CGI_WRAPPER")) {
        EXPECT_EQ(ProgramFileOf(pid), replaced.st_ino);
        EXPECT_EQ(testsupport::ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/comm"),
                  "krwmlflash.exe\n");
    }
    EXPECT_EQ(responder.Stop(), 0);
}

// Started as systemd's socket activation starts it (the socket as descriptor 3, standard input
// on /dev/null), the responder answers as the CGI does, before and after its restart at the
// request limit, and passes the activation variables on to no program it starts.
TEST_F(Responder, TakesTheSocketAsSystemdPassesIt) {
    tree.Write("krwmldata/app", "maxrequests=2\n");
    testsupport::FastCgiResponder responder(kTestCgi, testsupport::SocketPassing::SystemdListenFds);
    const Vars vars = Complete(
        {{"HTTP_COOKIE", "krwmlsid=" + keyA}, {"QUERY_STRING", "cmd=whoami"}}, "krwmltestcgi");
    const std::string want = testsupport::RunCgi(kTestCgi, vars).output;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(responder.Send(vars).output, want) << i;
    const std::string environ =
        testsupport::ReadFileOrEmpty("/proc/" + std::to_string(responder.pid()) + "/environ");
    EXPECT_EQ(environ.find("LISTEN_"), std::string::npos) << environ;
    EXPECT_EQ(responder.Stop(), 0);
}

// Whether process `pid` holds `path` open (as one of its descriptors).
bool HoldsOpen(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == path) return true;
    }
    return false;
}

// Where close_range is refused (kernels before 5.9 lack it, the seccomp profiles of older
// container runtimes refuse it) the responder still starts afresh at its request limit,
// passing on nothing but standard input, output and error: a descriptor it inherited is gone
// after the restart. Where no exec is possible either, it serves on in the same image.
TEST_F(Responder, RequestLimitWithCloseRangeRefused) {
    if (getenv("KRWML_CGI_WRAPPER")) GTEST_SKIP() << "a wrapper (valgrind) execs the program itself";
    tree.Write("krwmldata/app", "maxrequests=2\n");
    const Vars vars = Complete({}, "krwmlflash.exe");
    const std::string page = testsupport::RunCgi(kFlash, vars).output;
    struct Case {
        const char* name;
        testsupport::RefusedCalls refused;
        bool restarts;
    };
    const Case cases[] = {
        {"close_range missing (kernel before 5.9)", {{SYS_close_range, ENOSYS}}, true},
        {"close_range flag unknown (kernel 5.9, 5.10)", {{SYS_close_range, EINVAL}}, true},
        {"close_range refused by a seccomp profile", {{SYS_close_range, EPERM}}, true},
        {"exec refused too", {{SYS_close_range, EPERM}, {SYS_execve, EPERM}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir bin;
        const std::string program = bin.at("krwmlflash.exe");
        std::filesystem::copy_file(kFlash, program);
        const std::string inherited = bin.at("inherited");
        testsupport::FastCgiResponder responder(program, -1, false,
                                                testsupport::SocketPassing::StandardInput,
                                                {c.refused, inherited});
        const pid_t pid = responder.pid();
        EXPECT_EQ(responder.Send(vars).output, page);
        EXPECT_TRUE(HoldsOpen(pid, inherited));
        // A new program file (a new inode) shows whether the process runs it after the limit.
        std::filesystem::copy_file(kFlash, program + ".new");
        ASSERT_EQ(rename((program + ".new").c_str(), program.c_str()), 0);
        struct stat replaced = {};
        ASSERT_EQ(stat(program.c_str(), &replaced), 0);
        // Three limits pass: the one image that cannot exec meets each of them.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(responder.Send(vars).output, page) << i;
        ASSERT_TRUE(responder.Running());
        EXPECT_EQ(responder.pid(), pid);
        EXPECT_EQ(ProgramFileOf(pid) == replaced.st_ino, c.restarts);
        EXPECT_EQ(HoldsOpen(pid, inherited), !c.restarts);
        EXPECT_EQ(responder.Stop(), 0);
    }
}

// SIGTERM ends the responder cleanly at its restart (before, during or after the exec) and
// in the restarted program, and no upload is left behind.
TEST_F(Responder, SigtermAroundTheRestartEndsCleanly) {
    tree.Write("krwmldata/app", "maxrequests=2\n");
    const Request upload = Post("upload", {{"HTTP_COOKIE", "krwmlsid=" + keyA}},
                                "multipart/form-data; boundary=b1", MultipartUpload(20000));
    const Vars vars = Complete(upload.vars, "krwmltestcgi");
    const std::string want = testsupport::RunCgi(kTestCgi, vars, upload.body).output;
    for (int served : {2, 3}) {
        SCOPED_TRACE(served);
        testsupport::FastCgiResponder responder(kTestCgi);
        for (int i = 0; i < served; ++i) EXPECT_EQ(responder.Send(vars, upload.body).output, want);
        EXPECT_EQ(responder.Stop(), 0);
        ExpectNoUploadLeft();
    }
}

TEST_F(Responder, SigtermFinishesTheRequestInProgressThenEnds) {
    testsupport::FastCgiResponder responder(kTestCgi);
    const Request upload = Post("upload", {{"HTTP_COOKIE", "krwmlsid=" + keyA}},
                                "multipart/form-data; boundary=b1", MultipartUpload(100000));
    const Vars vars = Complete(upload.vars, "krwmltestcgi");
    const std::string want = testsupport::RunCgi(kTestCgi, vars, upload.body).output;

    testsupport::FastCgiConnection connection(responder.socketPath());
    ASSERT_TRUE(connection.connected());
    connection.SendBeginAndParams(vars);
    connection.SendBody(upload.body.substr(0, 50000));
    // SIGTERM must arrive while the responder is inside the request: once the upload's file
    // exists in share/tmp it is reading the body. (A SIGTERM before it accepted the request
    // ends it between requests, which another test covers.)
    ASSERT_TRUE(UploadInProgress()) << "the responder never started saving the upload";
    ASSERT_EQ(kill(responder.pid(), SIGTERM), 0);
    connection.SendBody(upload.body.substr(50000));
    connection.EndBody();
    const testsupport::CgiResult result = connection.ReadResponse();
    EXPECT_EQ(result.output, want);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(responder.Wait(), 0);
    ExpectNoUploadLeft();
}

TEST_F(Responder, IdleResponderEndsOnSigterm) {
    testsupport::FastCgiResponder responder(kFlash);
    EXPECT_EQ(responder.Send(Complete({}, "krwmlflash.exe")).exitStatus, 0);
    EXPECT_EQ(responder.Stop(), 0);
}

// True while `pid` is blocked reading a descriptor other than 0 (the listening socket): it has
// accepted a connection and waits for its records (Linux /proc/<pid>/syscall).
bool ReadingAConnection(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    file >> number >> fd;
    return file && number == SYS_read && fd != "0x0";
}

// A SIGTERM that comes while the responder reads a connection which then ends without a
// request (a web server's check, a client gone at once) ends it all the same: it does not go
// back to waiting for the next connection.
TEST_F(Responder, SigtermWhileReadingAConnectionWithoutRequestEndsIt) {
    testsupport::FastCgiResponder responder(kFlash);
    testsupport::FastCgiConnection silent(responder.socketPath());
    ASSERT_TRUE(silent.connected());
    // A record but no request: libfcgi reads on, waiting for the request's first record.
    silent.EndBody();
    while (!ReadingAConnection(responder.pid())) usleep(1000);
    ASSERT_EQ(kill(responder.pid(), SIGTERM), 0);
    silent.Close();
    // A responder still serving accepts the next connection and closes it.
    testsupport::FastCgiConnection next(responder.socketPath());
    const bool serving = next.connected() && next.EndsWithoutRequest();
    EXPECT_FALSE(serving) << "the responder went on serving after SIGTERM";
    if (serving) kill(responder.pid(), SIGKILL);
    EXPECT_EQ(responder.Wait(), 0);
}

// Clients that go away after the variables, in the middle of an upload, or before reading
// the answer: the responder deletes the partial upload and answers the next request.
TEST_F(Responder, ClientGoneMidRequestLeavesItServing) {
    testsupport::FastCgiResponder responder(kFlash);
    const Request upload =
        Post("upload", {}, "multipart/form-data; boundary=b1", MultipartUpload(300000));
    const Vars uploadVars = Complete(upload.vars, "krwmlflash.exe");
    for (size_t sent : {size_t(0), size_t(1000), size_t(200000), upload.body.size()}) {
        SCOPED_TRACE(sent);
        testsupport::FastCgiConnection connection(responder.socketPath());
        ASSERT_TRUE(connection.connected());
        connection.SendBeginAndParams(uploadVars);
        connection.SendBody(upload.body.substr(0, sent));
        if (sent == upload.body.size()) connection.EndBody();
        connection.Close();
        const Vars vars = Complete({}, "krwmlflash.exe");
        EXPECT_EQ(responder.Send(vars).output, testsupport::RunCgi(kFlash, vars).output);
        ExpectNoUploadLeft();
    }
    EXPECT_EQ(responder.Stop(), 0);
}

// Stores one note for user A and one for user B through CGI processes of the test program of
// the installation at `root` (session keys `keyA`, `keyB`), then sends one responder user A,
// user B and a request without user in turn: each answer is the CGI answer and lists exactly
// the notes of its own user.
void ExpectOwnNotesOnly(const std::string& root, const std::string& keyA, const std::string& keyB) {
    const auto request = [&](const std::string& key, const std::string& query) {
        Vars vars{{"QUERY_STRING", query},
                  {"REQUEST_METHOD", "GET"},
                  {"SCRIPT_FILENAME", root + "/krwmltestcgi"}};
        if (!key.empty()) vars["HTTP_COOKIE"] = "krwmlsid=" + key;
        return vars;
    };
    for (const auto& [key, note] : {std::pair(keyA, "a-only"), std::pair(keyB, "b-only")}) {
        const std::string stored =
            testsupport::RunCgi(kTestCgi, request(key, std::string("cmd=note&text=") + note))
                .output;
        ASSERT_NE(stored.find("<status>ok</status>"), std::string::npos) << stored;
    }
    struct Step {
        const char* name;
        std::string key;
        const char* sees;  // the one note the answer lists, or null for none
    } steps[] = {{"user A", keyA, "a-only"},     {"user B", keyB, "b-only"},
                 {"no user", "", nullptr},       {"user A again", keyA, "a-only"},
                 {"no user again", "", nullptr}, {"user B again", keyB, "b-only"}};
    testsupport::FastCgiResponder responder(kTestCgi);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Vars vars = request(step.key, "cmd=notes");
        const std::string answer = responder.Send(vars).output;
        EXPECT_EQ(answer, testsupport::RunCgi(kTestCgi, vars).output);
        for (const char* note : {"a-only", "b-only"}) {
            const bool listed =
                answer.find(std::string("<note>") + note + "</note>") != std::string::npos;
            EXPECT_EQ(listed, step.sees != nullptr && strcmp(step.sees, note) == 0) << note;
        }
    }
    EXPECT_EQ(responder.Stop(), 0);
}

// The responder keeps the common database open between requests, never a user's private
// store (a database file of its own).
TEST_F(Responder, PrivateStoreNeverCarriesOverToTheNextRequest) {
    ExpectOwnNotesOnly(tree.root(), keyA, keyB);
}

// The same on the database server, where the responder keeps its connection and a user's
// store is a schema of the same database: an installation laid out there by krwmladmin.
TEST(ServerResponder, PrivateStoreNeverCarriesOverToTheNextRequest) {
#if !KRWML_PROGRAMS_HAVE_PGSQL
    GTEST_SKIP() << "the programs of this build are statically linked and carry no PostgreSQL "
                    "backend; configure with -DKRWML_STATIC=OFF (or the sanitizer build)";
#endif
    const std::string serverDir = KRWML_BINARY_DIR "/pgserver-fcgi-" + std::to_string(getpid());
    const std::string serverScript = KRWML_SOURCE_DIR "/tests/support/pgserver.sh";
    ASSERT_EQ(testsupport::RunCommand({serverScript, "start", serverDir}).exitStatus, 0);
    setenv("KRWML_PGSERVER", serverDir.c_str(), 1);
    {
        testsupport::PgDatabase db(testsupport::PgDatabase::Stores::kNone);
        testsupport::TempDir root;
        const auto admin = [&](std::vector<std::string> args) {
            if (args.front() != "init") args.insert(args.begin(), {"--dir", root.path()});
            args.insert(args.begin(), KRWML_BINARY_DIR "/tools/krwmladmin");
            const testsupport::CgiResult done = testsupport::RunCommand(args);
            EXPECT_EQ(done.exitStatus, 0) << args[1] << ": " << done.output;
            return done.output.substr(0, done.output.find('\n'));
        };
        admin({"init", "--new", root.path()});
        const CMSdbPgsql::Login login = db.login();
        std::ofstream(root.at("krwmldata/app"), std::ios::app)
            << "dbtype=pgsql\ndbhost=" << login.host << "\ndbport=" << login.port
            << "\ndbname=" << login.database << "\ndbuser=" << login.user
            << "\ndbpwd=" << login.password << "\n";
        admin({"init", "--new", root.path()});  // the server's stores
        const std::string userA = admin({"useradd", "taro", "taro@example.com"});
        const std::string userB = admin({"useradd", "hanako", "hanako@example.com"});
        ExpectOwnNotesOnly(root.path(), admin({"session", userA, "secret"}),
                           admin({"session", userB, "other"}));
    }
    EXPECT_EQ(testsupport::RunCommand({serverScript, "stop", serverDir}).exitStatus, 0);
}

// What the responder keeps between requests (configuration, catalogues, templates) is read
// again by the very next request once the file changed: replaced by rename, rewritten in place
// with the same size, or removed (the warning page a CGI gives). Each file is kept first: it is
// left unchanged long enough for the cache to trust it and served once.
TEST_F(Responder, ChangedFilesAreSeenByTheNextRequest) {
    const std::string page = "krwmlpage/ja/krwmlflashtop.html";
    const std::string pageText = testsupport::ReadFileOrEmpty(tree.at(page));
    const auto replaceInPage = [&](const std::string& from, const std::string& to) {
        std::string text = pageText;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"template replaced by rename",
         [&] {
             tree.Write(page + ".new", replaceInPage("<title>", "<TITLE>"));
             ASSERT_EQ(rename(tree.at(page + ".new").c_str(), tree.at(page).c_str()), 0);
         }},
        {"template rewritten in place",
         [&] { tree.Write(page, replaceInPage("<main>", "<MAIN>")); }},
        {"catalogue rewritten in place",
         [&] {
             tree.Write("krwmllocal/ja/version",
                        "verproductflash=Korvel - Group eMail for FLASH\n");
         }},
        {"configuration rewritten in place", [&] { tree.Write("krwmldata/app", "docroot=/r/\n"); }},
        {"template removed", [&] { tree.Remove(page); }},
        {"template back", [&] { tree.Write(page, pageText); }},
    };
    testsupport::FastCgiResponder responder(kFlash);
    const Vars vars = Complete({}, "krwmlflash.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string before = responder.Send(vars).output;
        ASSERT_EQ(before, responder.Send(vars).output);
        c.change();
        const std::string after = responder.Send(vars).output;
        EXPECT_EQ(after, testsupport::RunCgi(kFlash, vars).output);
        EXPECT_NE(after, before);
    }
    EXPECT_EQ(responder.Stop(), 0);
}

// Memory stays flat over many requests (a longer run: bench/fastcgi-memory.sh). Resident
// size under a wrapper such as valgrind or in a sanitizer build says nothing about the
// program, so it is skipped there.
TEST_F(Responder, ResidentSizeStaysFlatOverManyRequests) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's quarantine grows the resident size by design";
#endif
    if (getenv("KRWML_CGI_WRAPPER")) GTEST_SKIP() << "resident size under a wrapper";
    testsupport::FastCgiResponder responder(kTestCgi);
    const Vars signedIn = Complete(
        {{"HTTP_COOKIE", "krwmlsid=" + keyA}, {"QUERY_STRING", "cmd=whoami"}}, "krwmltestcgi");
    const Vars failing =
        Complete({{"QUERY_STRING", "cmd=fail&code=-10110"}, {"HTTP_COOKIE", "krwmlsid=" + keyB}},
                 "krwmltestcgi");
    auto serve = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(responder.Send(i % 2 ? signedIn : failing).exitStatus, 0);
        }
    };
    serve(200);
    const long after200 = ResidentKiB(responder.pid());
    serve(800);
    const long after1000 = ResidentKiB(responder.pid());
    EXPECT_GT(after200, 0);
    EXPECT_LE(after1000 - after200, 256) << after200 << " KiB, then " << after1000 << " KiB";
    EXPECT_EQ(responder.Stop(), 0);
}

}  // namespace
