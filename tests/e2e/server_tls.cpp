// The connection to a database server on another host over TLS (dbsslmode, dbsslrootcert):
// verified in full against the authority that signed the server's certificate it works; a
// certificate from another authority, or one that does not name the host the site connects
// to, is refused, and the request's line in the web server's error log and krwmladmin say which.
//
// The server runs in a network namespace of its own with ssl=on and a certificate made by the
// test for its address on site 1's link only (tests/support/ServerHost.h); it takes logins from
// the sites' links over TLS only. Site 1 reaches it at that address, site 2 at its address on
// site 2's link, which the certificate does not name. Statically linked programs carry no
// server backend, and namespaces need root: otherwise the tests are skipped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cmsapp/CMSResult.h"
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

class ServerTls : public testing::Test {
  protected:
    void SetUp() override {
#if !KRWML_PROGRAMS_HAVE_PGSQL
        GTEST_SKIP() << "the programs of this build are statically linked and carry no "
                        "PostgreSQL backend; configure with -DKRWML_STATIC=OFF (or the sanitizer "
                        "build) to run the TLS tests";
#endif
        std::string why;
        if (!ServerHost::IsNetworkPossible(&why)) GTEST_SKIP() << why;
        server_ = std::make_unique<ServerHost>(Topology::kNetwork, 2,
                                               "IP:" + ServerHost::ServerAddress(1));
        db_ = std::make_unique<testsupport::PgDatabase>(testsupport::PgDatabase::Stores::kNone);
    }

    void TearDown() override {
        sites_[0].reset();
        sites_[1].reset();
        db_.reset();
        server_.reset();
    }

    // Starts site `number` with sslmode `sslMode` and the test's authority.
    ServedSite& StartSite(int number, const std::string& sslMode) {
        testsupport::SiteOptions options;
        options.login = server_->SiteLogin(number, db_->name());
        options.login.sslMode = sslMode;
        options.prefix = server_->SitePrefix(number);
        sites_[number - 1] = std::make_unique<ServedSite>(options);
        return *sites_[number - 1];
    }

    std::unique_ptr<ServerHost> server_;
    std::unique_ptr<testsupport::PgDatabase> db_;
    std::unique_ptr<ServedSite> sites_[2];
};

TEST_F(ServerTls, VerifiedInFullWithTheRightAuthorityEverythingWorks) {
    // The site's start already laid out the server's stores through krwmladmin over TLS.
    ServedSite& site = StartSite(1, "verify-full");
    const std::string userId = site.Admin({"useradd", "taro", "taro@example.com"});
    const std::string key = site.Admin({"session", userId, "secret"});
    EXPECT_EQ(site.Get("krwmlflash.exe", key), testsupport::ShippedTopPageBody());
    const std::string who = site.Get("krwmltestcgi.exe?cmd=whoami", key);
    EXPECT_NE(who.find("<userid>" + userId + "</userid>"), std::string::npos) << who;
    // The server saw those logins over TLS: it takes no other from the sites' links.
    site.Configure("dbsslmode=disable");
    const CgiResult plain = site.TryAdmin({"useradd", "jiro", "jiro@example.com"});
    EXPECT_NE(plain.exitStatus, 0);
    EXPECT_NE(plain.errorOutput.find("no encryption"), std::string::npos) << plain.errorOutput;
}

TEST_F(ServerTls, AWrongAuthorityOrHostNameIsRefusedSayingSo) {
    ServedSite& right = StartSite(1, "verify-full");
    // Site 2 verifies only the authority at first, so that it can be laid out.
    ServedSite& otherHost = StartSite(2, "verify-ca");
    const std::string userId = right.Admin({"useradd", "taro", "taro@example.com"});
    const std::string key = right.Admin({"session", userId, "secret"});
    ASSERT_EQ(otherHost.Get("krwmlflash.exe", key), testsupport::ShippedTopPageBody());

    struct Case {
        ServedSite* site;
        std::string setting;  // what makes the connection refused
        std::string reason;   // what the refusal says
        std::string undo;     // the setting that heals it
    } cases[] = {
        {&right, "dbsslrootcert=" + server_->OtherAuthorityFile(), "certificate verify failed",
         "dbsslrootcert=" + server_->AuthorityFile()},
        {&otherHost, "dbsslmode=verify-full",
         "server certificate for \"" + ServerHost::ServerAddress(1) +
             "\" does not match host name \"" + ServerHost::ServerAddress(2) + "\"",
         "dbsslmode=verify-ca"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        c.site->Configure(c.setting);
        const CgiResult admin = c.site->TryAdmin({"useradd", "jiro", "jiro@example.com"});
        EXPECT_NE(admin.exitStatus, 0);
        EXPECT_NE(admin.errorOutput.find(c.reason), std::string::npos) << admin.errorOutput;
        // The page is the warning page; the request's line in the web server's error log and
        // the program's own error log name the reason.
        const std::string page = c.site->Get("krwmlflash.exe", key);
        EXPECT_NE(page.find(testsupport::ShippedMessageText(CMS_ERR_DB_OPEN)), std::string::npos)
            << page;
        const std::string serverLog = c.site->WebServerErrorLog();
        const size_t line =
            serverLog.find("krwmlflash.exe: error " + std::to_string(CMS_ERR_DB_OPEN));
        EXPECT_NE(line, std::string::npos) << serverLog;
        EXPECT_NE(serverLog.find(c.reason, line), std::string::npos) << serverLog;
        EXPECT_NE(c.site->ErrorLog().find(c.reason), std::string::npos) << c.site->ErrorLog();
        c.site->Configure(c.undo);
        EXPECT_EQ(c.site->Get("krwmlflash.exe", key), testsupport::ShippedTopPageBody());
    }
}

}  // namespace
