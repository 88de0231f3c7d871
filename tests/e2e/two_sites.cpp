// Two installations of the suite, each behind its own lighttpd, on one PostgreSQL server and
// one share directory: what one web server does, the other sees; ID allocation stays unique
// across both; an outage of the server shows the warning page and heals by itself; the
// database password shows nowhere.
//
// The server is a private one of each test (tests/support/pgserver.sh), since a test stops it.
// Statically linked programs carry no server backend, so in such a build the tests are skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/CgiProcess.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/InstallTree.h"
#include "tests/support/PgServer.h"
#include "tests/support/ShippedMessages.h"
#include "tests/support/ShippedTopPage.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CgiResult;
using testsupport::RunCommand;

const std::string kServerScript = KRWML_SOURCE_DIR "/tests/support/pgserver.sh";
const std::string kServeScript = KRWML_SOURCE_DIR "/scripts/serve.sh";
const std::string kCurl = "/usr/bin/curl";
const std::string kAdmin = KRWML_BINARY_DIR "/tools/krwmladmin";
// CMS_ERR_DB_OPEN: what a request that cannot reach the database server ends with.
constexpr int kDbOpenCode = -10022;

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Today as YYYYMMDD in local time: log settings are taken only with today's date in them.
std::string Today() {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// A private server of one test, started on construction and removed with the object. The test
// support's logins (PgServerLogin, PgDatabase) reach it through KRWML_PGSERVER.
class PrivateServer {
  public:
    PrivateServer() : dir_(KRWML_BINARY_DIR "/pgserver-sites-" + std::to_string(getpid())) {
        Run("start");
        setenv("KRWML_PGSERVER", dir_.c_str(), 1);
    }
    ~PrivateServer() { Run("stop"); }

    const std::string& dir() const { return dir_; }
    void Down() { Run("down"); }
    void Up() { Run("up"); }

  private:
    void Run(const char* command) {
        const CgiResult done = RunCommand({kServerScript, command, dir_});
        EXPECT_EQ(done.exitStatus, 0) << "pgserver.sh " << command << ": " << done.output;
    }
    std::string dir_;
};

// One installation served by its own lighttpd on a loopback port: krwmlflash.exe and the test
// program (as krwmltestcgi.exe), laid out by krwmladmin init for the server's database.
class Site {
  public:
    // `sharedShare` names the share directory of another site to use, "" for its own.
    Site(const testsupport::PgDatabase& db, const std::string& sharedShare) {
        Admin({"init", dir_.path()});
        const CMSdbPgsql::Login login = db.login();
        Configure("dbtype=pgsql\ndbhost=" + login.host + "\ndbport=" + login.port + "\ndbname=" +
                  login.database + "\ndbuser=" + login.user + "\ndbpwd=" + login.password +
                  "\nerrlogfname=" + state_.at("err" + Today() + ".txt") +
                  "\nlogfname=" + state_.at("sql" + Today()) + "\nsqltrace=1");
        if (!sharedShare.empty()) {
            testsupport::WriteFileOrFail(dir_.at("krwmlsharepath"), "share=" + sharedShare + "\n");
        }
        // Laid out again with the server configured: the server's stores are made (or kept).
        Admin({"init", dir_.path()});
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{KRWML_BINARY_DIR "/krwmlflash.exe",
                                                  "krwmlflash.exe"},
              {KRWML_BINARY_DIR "/tools/krwmltestcgi", "krwmltestcgi.exe"}}) {
            std::error_code ec;
            fs::copy_file(from, dir_.at(to), ec);
            EXPECT_FALSE(ec) << from << ": " << ec.message();
        }
        fs::create_directories(dir_.at("htdocs"));
        const CgiResult served =
            RunCommand({kServeScript, dir_.path(), dir_.at("htdocs"), state_.at("lighttpd")});
        EXPECT_EQ(served.exitStatus, 0) << served.output;
        port_ = Trimmed(served.output);
    }
    ~Site() {
        const std::string pid = testsupport::ReadFileOrEmpty(state_.at("lighttpd/lighttpd.pid"));
        if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
    }

    // Appends a setting to the configuration; it wins over an earlier line of its key.
    void Configure(const std::string& line) const {
        std::ofstream(dir_.at("krwmldata/app"), std::ios::app) << line << "\n";
    }
    // Runs krwmladmin on this installation; its standard output without the line end.
    std::string Admin(std::vector<std::string> args) const {
        if (args.front() != "init") args.insert(args.begin(), {"--dir", dir_.path()});
        args.insert(args.begin(), kAdmin);
        const CgiResult done = RunCommand(args);
        EXPECT_EQ(done.exitStatus, 0) << "krwmladmin " << args[1] << ": " << done.output;
        return Trimmed(done.output);
    }
    std::string ShareDir() const { return dir_.at("krwmldata/share/"); }
    std::string Url(const std::string& program, const std::string& query = "") const {
        return "http://127.0.0.1:" + port_ + "/cgi-bin/" + program + query;
    }
    // Every file the programs of this site may have written to (error logs in the share
    // directory's temporary folders, the low-level log and SQL trace, the databases, the web
    // server's logs), joined: all of the installation but its configuration and programs.
    std::string WrittenFiles() const {
        std::string all;
        for (const std::string& top : {dir_.path(), state_.path()}) {
            for (const auto& entry : fs::recursive_directory_iterator(top)) {
                const fs::path& path = entry.path();
                if (entry.is_regular_file() && path.filename() != "app" &&
                    path.extension() != ".exe") {
                    all += testsupport::ReadFileOrEmpty(path);
                }
            }
        }
        return all;
    }

  private:
    testsupport::TempDir dir_;
    testsupport::TempDir state_;
    std::string port_;
};

// The body of a GET of `url` with the session cookie `key` ("" for none) and `cookies` more.
std::string Get(const std::string& url, const std::string& key, const std::string& cookies = "") {
    std::string cookie = key.empty() ? "" : "krwmlsid=" + key;
    if (!cookies.empty()) cookie += (cookie.empty() ? "" : "; ") + cookies;
    const CgiResult done = RunCommand({kCurl, "-s", "-S", "--max-time", "60", "-b", cookie, url});
    EXPECT_EQ(done.exitStatus, 0) << url;
    return done.output;
}

// The hexadecimal form the diagnostic trail gives a text, in both letter cases.
std::vector<std::string> TrailForms(const std::string& text) {
    std::string lower, upper;
    for (unsigned char c : text) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02x", c);
        lower += pair;
        snprintf(pair, sizeof pair, "%02X", c);
        upper += pair;
    }
    return {text, lower, upper};
}

void ExpectNoSecret(const std::string& where, const std::string& text, const std::string& secret) {
    for (const std::string& form : TrailForms(secret)) {
        EXPECT_EQ(text.find(form), std::string::npos)
            << "the password (as " << form << ") in " << where << ":\n"
            << text;
    }
}

class TwoSites : public testing::Test {
  protected:
    void SetUp() override {
#if !KRWML_PROGRAMS_HAVE_PGSQL
        GTEST_SKIP() << "the programs of this build are statically linked and carry no "
                        "PostgreSQL backend; configure with -DKRWML_STATIC=OFF (or the sanitizer "
                        "build) to run the two-web-server tests";
#endif
        server_ = std::make_unique<PrivateServer>();
        db_ = std::make_unique<testsupport::PgDatabase>(testsupport::PgDatabase::Stores::kNone);
    }

    // Starts the two sites (the second uses the first one's share directory), adds a user
    // through the first and signs it in through the second: the session cookie.
    std::string StartSites() {
        a_ = std::make_unique<Site>(*db_, "");
        b_ = std::make_unique<Site>(*db_, a_->ShareDir());
        userId_ = a_->Admin({"useradd", "taro", "taro@example.com"});
        return b_->Admin({"session", userId_, "secret"});
    }

    void TearDown() override {
        a_.reset();
        b_.reset();
        db_.reset();
        server_.reset();
    }

    std::unique_ptr<PrivateServer> server_;
    std::unique_ptr<testsupport::PgDatabase> db_;
    std::unique_ptr<Site> a_, b_;
    std::string userId_;
};

const std::string kOk = "<status>ok</status>";

TEST_F(TwoSites, ASessionOfOneSiteIsAcceptedByTheOtherAndBothAnswer) {
    const std::string key = StartSites();
    for (Site* site : {a_.get(), b_.get()}) {
        const std::string who = Get(site->Url("krwmltestcgi.exe", "?cmd=whoami"), key);
        EXPECT_NE(who.find(kOk), std::string::npos) << who;
        EXPECT_NE(who.find("<userid>" + userId_ + "</userid>"), std::string::npos) << who;
        EXPECT_EQ(Get(site->Url("krwmlflash.exe"), key), testsupport::ShippedTopPageBody());
        // Without the session the user lookup is refused, on both.
        EXPECT_EQ(Get(site->Url("krwmltestcgi.exe", "?cmd=whoami"), "").find(kOk),
                  std::string::npos);
    }
}

TEST_F(TwoSites, ProcessesOfBothSitesAllocatingAtOnceNeverShareAnId) {
    const std::string key = StartSites();
    constexpr int kProcessesPerSite = 4;
    constexpr int kRequestsEach = 12;
    std::string written;
    const std::vector<int> codes = testsupport::RunTogether(
        2 * kProcessesPerSite,
        [&](int index, int out) {
            // One client sending its requests one after another: each is a CGI process.
            std::vector<std::string> args = {
                kCurl, "-s", "-S", "--max-time", "120", "-b", "krwmlsid=" + key};
            const Site& site = index % 2 == 0 ? *a_ : *b_;
            for (int i = 0; i < kRequestsEach; ++i) {
                args.push_back(site.Url("krwmltestcgi.exe", "?cmd=newid"));
            }
            const CgiResult done = RunCommand(args);
            const std::string& text = done.output;
            return write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                       ? done.exitStatus
                       : 2;
        },
        &written);
    EXPECT_EQ(codes, std::vector<int>(2 * kProcessesPerSite, 0));
    const std::regex idElement("<id>([0-9a-z]{12})</id>");
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator(written.begin(), written.end(), idElement);
         it != std::sregex_iterator(); ++it) {
        ids.push_back((*it)[1]);
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(2 * kProcessesPerSite * kRequestsEach)) << written;
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size())
        << "an ID was given out twice";
}

TEST_F(TwoSites, AServerOutageShowsTheWarningPageAndTheNextRequestAfterItSucceeds) {
    const std::string key = StartSites();
    ASSERT_EQ(Get(a_->Url("krwmlflash.exe"), key), testsupport::ShippedTopPageBody());

    server_->Down();
    // The entry program's warning page (its pages are Japanese) and the test program's XML
    // error document in each language show the code's message.
    for (Site* site : {a_.get(), b_.get()}) {
        const std::string page = Get(site->Url("krwmlflash.exe"), key);
        EXPECT_NE(
            page.find("<p class=\"msg\">" + testsupport::ShippedMessageText(kDbOpenCode) + "</p>"),
            std::string::npos)
            << page;
        for (const std::string lang : {"ja", "en"}) {
            const std::string message = testsupport::ShippedMessageText(kDbOpenCode, lang);
            ASSERT_FALSE(message.empty()) << "no " << lang << " message for " << kDbOpenCode;
            const std::string xml =
                Get(site->Url("krwmltestcgi.exe", "?cmd=whoami"), key, "lang=" + lang);
            EXPECT_NE(xml.find("<errorno>" + std::to_string(kDbOpenCode) +
                               "</errorno>\n"
                               "<errormessage>E:" +
                               message + "</errormessage>"),
                      std::string::npos)
                << xml;
        }
    }

    server_->Up();
    for (Site* site : {a_.get(), b_.get()}) {
        EXPECT_EQ(Get(site->Url("krwmlflash.exe"), key), testsupport::ShippedTopPageBody());
        EXPECT_NE(Get(site->Url("krwmltestcgi.exe", "?cmd=whoami"), key).find(kOk),
                  std::string::npos);
    }
}

// The password reaches neither the pages, the XML error document, the trail nor any log,
// whether the server refuses the login or cannot be reached.
TEST_F(TwoSites, ThePasswordShowsNowhereWhenTheServerRefusesOrIsDown) {
    const std::string wrongPassword = "Wrong-pw-7Qz3x";
    const std::string key = StartSites();
    auto expectNoPassword = [&](const std::string& secret) {
        const std::string page = Get(a_->Url("krwmlflash.exe"), key);
        EXPECT_NE(page.find(testsupport::ShippedMessageText(kDbOpenCode)), std::string::npos)
            << page;
        ExpectNoSecret("the warning page", page, secret);
        const std::string xml = Get(b_->Url("krwmltestcgi.exe", "?cmd=whoami"), key);
        EXPECT_NE(xml.find(std::to_string(kDbOpenCode)), std::string::npos) << xml;
        ExpectNoSecret("the XML error document", xml, secret);
        // The error log of the failed request is among the files; the password is in none.
        const std::string written = a_->WrittenFiles() + b_->WrittenFiles();
        EXPECT_NE(written.find(std::to_string(kDbOpenCode) + ":"), std::string::npos);
        ExpectNoSecret("the files the programs wrote", written, secret);
    };
    // Refused: a password the server does not take.
    for (Site* site : {a_.get(), b_.get()}) site->Configure("dbpwd=" + wrongPassword);
    expectNoPassword(wrongPassword);
    // Down: the right password, back in the configuration, never reaches the server.
    const std::string rightPassword = db_->login().password;
    for (Site* site : {a_.get(), b_.get()}) site->Configure("dbpwd=" + rightPassword);
    server_->Down();
    expectNoPassword(rightPassword);
    server_->Up();  // for the test database to be dropped
}

}  // namespace
