// Two installations of the suite, each behind its own lighttpd, on one PostgreSQL server and
// one share directory: what one web server does, the other sees; ID allocation stays unique
// across both; an outage of the server shows the warning page and heals by itself; the
// database password shows nowhere. Over the network, a cut link gives the warning page within
// the connection time-out and heals by itself, and a server killed in the middle of a
// transaction leaves nothing of it.
//
// Every test runs twice: with the sites reaching the server through its socket on this host,
// and with each site (lighttpd, the programs, krwmladmin) in a network namespace of its own,
// reaching the server in another one over TCP with TLS verified in full
// (tests/support/ServerHost.h). The server is a private one of each test, since a test stops
// it. Statically linked programs carry no server backend, so in such a build the tests are
// skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/PgServer.h"
#include "tests/support/ServedSite.h"
#include "tests/support/ServerHost.h"
#include "tests/support/ShippedMessages.h"
#include "tests/support/ShippedTopPage.h"

namespace {

using testsupport::CgiResult;
using testsupport::ServedSite;
using testsupport::ServerHost;
using testsupport::Topology;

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

class TwoSites : public testing::TestWithParam<Topology> {
  protected:
    void SetUp() override {
#if !KRWML_PROGRAMS_HAVE_PGSQL
        GTEST_SKIP() << "the programs of this build are statically linked and carry no "
                        "PostgreSQL backend; configure with -DKRWML_STATIC=OFF (or the sanitizer "
                        "build) to run the two-web-server tests";
#endif
        std::string why;
        if (GetParam() == Topology::kNetwork && !ServerHost::IsNetworkPossible(&why)) {
            GTEST_SKIP() << why;
        }
        server_ = std::make_unique<ServerHost>(GetParam(), 2);
        db_ = std::make_unique<testsupport::PgDatabase>(testsupport::PgDatabase::Stores::kNone);
    }

    // Starts site `number` (1 or 2) of the topology; `sharedShare` as SiteOptions.
    std::unique_ptr<ServedSite> StartSite(int number, const std::string& sharedShare) {
        testsupport::SiteOptions options;
        options.login = server_->SiteLogin(number, db_->name());
        options.prefix = server_->SitePrefix(number);
        options.sharedShare = sharedShare;
        // Over the network the test program runs as persistent responders, which keep their
        // server connection across requests (and outages); the entry program, which sends no
        // statement, stays a CGI, so that its page shows whether the server can be reached.
        if (GetParam() == Topology::kNetwork) options.fastcgiPrograms = "krwmltestcgi";
        return std::make_unique<ServedSite>(options);
    }

    // Starts the two sites (the second uses the first one's share directory), adds a user
    // through the first and signs it in through the second: the session cookie.
    std::string StartSites() {
        a_ = StartSite(1, "");
        b_ = StartSite(2, a_->ShareDir());
        userId_ = a_->Admin({"useradd", "taro", "taro@example.com"});
        return b_->Admin({"session", userId_, "secret"});
    }

    void TearDown() override {
        a_.reset();
        b_.reset();
        db_.reset();
        server_.reset();
    }

    std::unique_ptr<ServerHost> server_;
    std::unique_ptr<testsupport::PgDatabase> db_;
    std::unique_ptr<ServedSite> a_, b_;
    std::string userId_;
};

const std::string kOk = "<status>ok</status>";

TEST_P(TwoSites, ASessionOfOneSiteIsAcceptedByTheOtherAndBothAnswer) {
    const std::string key = StartSites();
    for (ServedSite* site : {a_.get(), b_.get()}) {
        const std::string who = site->Get("krwmltestcgi.exe?cmd=whoami", key);
        EXPECT_NE(who.find(kOk), std::string::npos) << who;
        EXPECT_NE(who.find("<userid>" + userId_ + "</userid>"), std::string::npos) << who;
        EXPECT_EQ(site->Get("krwmlflash.exe", key), testsupport::ShippedTopPageBody());
        // Without the session the user lookup is refused, on both.
        EXPECT_EQ(site->Get("krwmltestcgi.exe?cmd=whoami", "").find(kOk), std::string::npos);
    }
}

TEST_P(TwoSites, ProcessesOfBothSitesAllocatingAtOnceNeverShareAnId) {
    const std::string key = StartSites();
    constexpr int kProcessesPerSite = 4;
    constexpr int kRequestsEach = 12;
    std::string written;
    const std::vector<int> codes = testsupport::RunTogether(
        2 * kProcessesPerSite,
        [&](int index, int out) {
            // One client sending its requests one after another: each is a CGI process.
            const ServedSite& site = index % 2 == 0 ? *a_ : *b_;
            const std::vector<std::string> urls(kRequestsEach,
                                                site.Url("krwmltestcgi.exe?cmd=newid"));
            const CgiResult done = testsupport::RunCommand(site.CurlCommand(key, urls));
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

TEST_P(TwoSites, AServerOutageShowsTheWarningPageAndTheNextRequestAfterItSucceeds) {
    const std::string key = StartSites();
    ASSERT_EQ(a_->Get("krwmlflash.exe", key), testsupport::ShippedTopPageBody());

    server_->Down();
    // The entry program's warning page (its pages are Japanese) and the test program's XML
    // error document in each language show the code's message.
    for (ServedSite* site : {a_.get(), b_.get()}) {
        const std::string page = site->Get("krwmlflash.exe", key);
        EXPECT_NE(page.find("<p class=\"msg\">" + testsupport::ShippedMessageText(CMS_ERR_DB_OPEN) +
                            "</p>"),
                  std::string::npos)
            << page;
        for (const std::string lang : {"ja", "en"}) {
            const std::string message = testsupport::ShippedMessageText(CMS_ERR_DB_OPEN, lang);
            ASSERT_FALSE(message.empty()) << "no " << lang << " message for " << CMS_ERR_DB_OPEN;
            const std::string xml = site->Get("krwmltestcgi.exe?cmd=whoami", key, "lang=" + lang);
            EXPECT_NE(xml.find("<errorno>" + std::to_string(CMS_ERR_DB_OPEN) +
                               "</errorno>\n"
                               "<errormessage>E:" +
                               message + "</errormessage>"),
                      std::string::npos)
                << xml;
        }
    }

    server_->Up();
    for (ServedSite* site : {a_.get(), b_.get()}) {
        EXPECT_EQ(site->Get("krwmlflash.exe", key), testsupport::ShippedTopPageBody());
        EXPECT_NE(site->Get("krwmltestcgi.exe?cmd=whoami", key).find(kOk), std::string::npos);
    }
}

// The password reaches neither the pages, the XML error document, the trail nor any log,
// whether the server refuses the login or cannot be reached.
TEST_P(TwoSites, ThePasswordShowsNowhereWhenTheServerRefusesOrIsDown) {
    const std::string wrongPassword = "Wrong-pw-7Qz3x";
    const std::string key = StartSites();
    auto expectNoPassword = [&](const std::string& secret) {
        const std::string page = a_->Get("krwmlflash.exe", key);
        EXPECT_NE(page.find(testsupport::ShippedMessageText(CMS_ERR_DB_OPEN)), std::string::npos)
            << page;
        ExpectNoSecret("the warning page", page, secret);
        const std::string xml = b_->Get("krwmltestcgi.exe?cmd=whoami", key);
        EXPECT_NE(xml.find(std::to_string(CMS_ERR_DB_OPEN)), std::string::npos) << xml;
        ExpectNoSecret("the XML error document", xml, secret);
        // The error log of the failed request is among the files; the password is in none.
        const std::string written = a_->WrittenFiles() + b_->WrittenFiles();
        EXPECT_NE(written.find(std::to_string(CMS_ERR_DB_OPEN) + ":"), std::string::npos);
        ExpectNoSecret("the files the programs wrote", written, secret);
    };
    // Refused: a password the server does not take.
    for (ServedSite* site : {a_.get(), b_.get()}) site->Configure("dbpwd=" + wrongPassword);
    expectNoPassword(wrongPassword);
    // Down: the right password, back in the configuration, never reaches the server.
    const std::string rightPassword = db_->login().password;
    for (ServedSite* site : {a_.get(), b_.get()}) site->Configure("dbpwd=" + rightPassword);
    server_->Down();
    expectNoPassword(rightPassword);
    server_->Up();  // for the test database to be dropped
}

INSTANTIATE_TEST_SUITE_P(, TwoSites, testing::Values(Topology::kLocalSocket, Topology::kNetwork),
                         [](const testing::TestParamInfo<Topology>& info) {
                             return info.param == Topology::kNetwork ? "OverTlsBetweenNamespaces"
                                                                     : "OnTheServersSocket";
                         });

// What only happens over a network: a link cut, a server killed in the middle of a transaction.
class TwoSitesOverNetwork : public TwoSites {
  protected:
    // The dbconnecttimeout the sites get: short, so that a test waits little.
    static constexpr int kConnectTimeout = 3;
    // How long a request may take before it counts as hung: a kept connection's sends fail
    // after tcp_user_timeout (the time-out), then one new connection is bounded by it again.
    static constexpr int kHangSeconds = 2 * kConnectTimeout + 10;

    std::string StartSitesWithTimeout() {
        const std::string key = StartSites();
        for (ServedSite* site : {a_.get(), b_.get()}) {
            site->Configure("dbconnecttimeout=" + std::to_string(kConnectTimeout));
        }
        return key;
    }

    // A GET of `program` that must end within kHangSeconds: its body and its duration.
    static std::string TimedGet(const ServedSite& site, const std::string& program,
                                const std::string& key, double* seconds) {
        const std::vector<std::string> args =
            site.CurlCommand(key, {site.Url(program)}, kHangSeconds);
        const auto start = std::chrono::steady_clock::now();
        const CgiResult done = testsupport::RunCommand(args);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(done.exitStatus, 0) << program << " did not answer within " << kHangSeconds
                                      << " s";
        return done.output;
    }
};

std::string WarningMessage() {
    return "<p class=\"msg\">" + testsupport::ShippedMessageText(CMS_ERR_DB_OPEN) + "</p>";
}

TEST_P(TwoSitesOverNetwork, ACutLinkGivesTheWarningPageInTimeAndTheSitesHealWithoutARestart) {
    const std::string key = StartSitesWithTimeout();
    // Each site's test program responders (two) hold a connection: requests enough to reach
    // both.
    for (ServedSite* site : {a_.get(), b_.get()}) {
        for (int i = 0; i < 4; ++i) {
            ASSERT_NE(site->Get("krwmltestcgi.exe?cmd=whoami", key).find(kOk), std::string::npos);
        }
    }

    for (int number : {1, 2}) server_->Cut(number);
    double worst = 0;
    for (ServedSite* site : {a_.get(), b_.get()}) {
        // New connections (the entry program, a CGI) and kept ones (the test program's two
        // responders, whose user lookup is a statement) alike.
        for (const std::string program : {"krwmlflash.exe", "krwmltestcgi.exe?cmd=whoami",
                                          "krwmltestcgi.exe?cmd=whoami"}) {
            double seconds = 0;
            const std::string body = TimedGet(*site, program, key, &seconds);
            worst = std::max(worst, seconds);
            const std::string want = program == "krwmlflash.exe" ? WarningMessage() : "<errorno>";
            EXPECT_NE(body.find(want), std::string::npos) << program << ":\n" << body;
        }
    }
    printf("link cut -> warning page: at most %.1f s (dbconnecttimeout=%d)\n", worst,
           kConnectTimeout);
    RecordProperty("cut_to_warning_seconds", std::to_string(worst));

    for (int number : {1, 2}) server_->Mend(number);
    // The first normal page after the link returns, then every request of both sites normal.
    const auto mended = std::chrono::steady_clock::now();
    double healed = -1;
    for (int attempt = 0; attempt < 60 && healed < 0; ++attempt) {
        double seconds = 0;
        if (TimedGet(*a_, "krwmlflash.exe", key, &seconds) == testsupport::ShippedTopPageBody()) {
            healed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - mended).count();
        }
    }
    ASSERT_GE(healed, 0) << "no normal page in 60 requests after the link returned";
    printf("link restored -> normal page: %.1f s\n", healed);
    RecordProperty("restored_to_normal_seconds", std::to_string(healed));
    for (ServedSite* site : {a_.get(), b_.get()}) {
        EXPECT_EQ(site->Get("krwmlflash.exe", key), testsupport::ShippedTopPageBody());
        for (int i = 0; i < 4; ++i) {
            EXPECT_NE(site->Get("krwmltestcgi.exe?cmd=whoami", key).find(kOk), std::string::npos);
        }
    }
}


TEST_P(TwoSitesOverNetwork, AServerKilledInTheMiddleOfATransactionLeavesNothingOfIt) {
    const std::string key = StartSites();
    ASSERT_NE(a_->Get("krwmltestcgi.exe?cmd=note&text=1", key).find(kOk), std::string::npos);
    const std::string table = "krwmlpri" + userId_ + ".krwmltmpr_lastid";
    const std::string rows =
        "SELECT string_agg(table_id || '/' || last_id, ',' ORDER BY table_id) "
        "FROM " +
        table;
    const std::string before = db_->QueryOne(rows);
    // The next note's row is written, then its transaction waits for a lock the test holds.
    ASSERT_TRUE(db_->Exec("CREATE FUNCTION " + table +
                          "_wait() RETURNS trigger LANGUAGE plpgsql "
                          "AS $$BEGIN PERFORM pg_advisory_xact_lock(4242); RETURN NULL; END$$; "
                          "CREATE TRIGGER wait AFTER INSERT ON " +
                          table + " FOR EACH ROW EXECUTE FUNCTION " + table + "_wait()"));
    testsupport::PgSession holder(db_->name());
    ASSERT_TRUE(holder.Exec("SELECT pg_advisory_lock(4242)"));
    std::string answer;
    std::thread request([&] { answer = a_->Get("krwmltestcgi.exe?cmd=note&text=2", key); });
    bool waiting = false;
    for (int i = 0; i < 300 && !waiting; ++i) {
        waiting = db_->QueryOne(
                      "SELECT count(*) FROM pg_stat_activity WHERE wait_event = "
                      "'advisory' AND query ILIKE 'INSERT INTO KRWMLTMPR_LASTID%'") == "1";
        if (!waiting) usleep(100 * 1000);
    }
    EXPECT_TRUE(waiting) << "the note's transaction never reached the lock";

    server_->Down();
    request.join();
    EXPECT_EQ(answer.find(kOk), std::string::npos) << answer;
    server_->Up();
    EXPECT_EQ(db_->QueryOne(rows), before) << "a row of the killed transaction is visible";
    ASSERT_TRUE(db_->Exec("DROP TRIGGER wait ON " + table));
    // The sites go on: the note is stored now, once.
    const std::string stored = a_->Get("krwmltestcgi.exe?cmd=note&text=2", key);
    EXPECT_NE(stored.find(kOk), std::string::npos) << stored;
    EXPECT_NE(b_->Get("krwmltestcgi.exe?cmd=notes", key).find("<note>1</note>\n<note>2</note>"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, TwoSitesOverNetwork, testing::Values(Topology::kNetwork),
                         [](const testing::TestParamInfo<Topology>&) {
                             return "OverTlsBetweenNamespaces";
                         });

}  // namespace
