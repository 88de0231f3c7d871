// The CGI request flow, in process: command, session cookie and "rssid", user check and
// private database, language choice, and the XML error output of a program that keeps HTML
// error pages off.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSAppCgi.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSProcessState.h"
#include "foundation/NUDate.h"
#include "tests/support/InProcessRequest.h"
#include "tests/support/InstallTree.h"
#include "tmcom/comCgiOutput.h"

namespace {

// Records what Process saw of the request; returns a scripted result.
class ProbeApp : public CMSAppCgi {
  public:
    int32_t processResult = CMS_OK;
    bool processed = false;
    std::string command, userId, language;

    int32_t Process() override {
        processed = true;
        command = Command();
        const char* id = nullptr;
        if (GetCurrentUserId(&id) == CMS_OK) userId = id;
        language = GetLanguage() ? GetLanguage() : "";
        return processResult;
    }
};

class RequestFlow : public testing::Test {
  protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }

    // Runs one GET request with the given variables on the tree; returns the response.
    std::string Get(ProbeApp& app, std::map<std::string, std::string> vars) {
        testsupport::InProcessRequest request(tree, "probe.exe", std::move(vars));
        CgiCaptureOutput capture;
        app.Run(0, nullptr);
        return capture.text();
    }

    testsupport::InstallTree tree;
};

TEST_F(RequestFlow, CommandComesFromTheFirstCmdElseTheLastPg) {
    struct Case {
        const char* query;
        const char* command;
    };
    const Case cases[] = {
        {"cmd=first&cmd=second", "first"},
        {"pg=page&cmd=work", "work"},
        {"pg=one&pg=two", "two"},
        {"CMD=upper", "upper"},
        {"cmd=&pg=fallback", "fallback"},
        {"cmd=0123456789012345678901234567890123456789", "01234567890123456789012345678901"},
        {"other=1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ResetProcessState();
        ProbeApp app;
        const std::string out = Get(app, {{"QUERY_STRING", c.query}});
        // No session: the base NoSession answers, Process is never reached.
        EXPECT_FALSE(app.processed);
        EXPECT_STREQ(app.Command(), c.command);
        EXPECT_NE(out.find("<errorno>-10011</errorno>"), std::string::npos) << out;
    }
}

TEST_F(RequestFlow, ASessionCookieOrRssidSignsTheUserInAndAttachesThePrivateDatabase) {
    tree.AddUser("000000000001", "taro");
    const std::string key = tree.AddSession("000000000001", "secret");
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
    };
    const Case cases[] = {
        {"cookie", {{"QUERY_STRING", "cmd=x"}, {"HTTP_COOKIE", "krwmlsid=" + key}}},
        {"empty cookie first",
         {{"QUERY_STRING", "cmd=x"}, {"HTTP_COOKIE", "krwmlsid=; krwmlsid=" + key}}},
        {"rssid", {{"QUERY_STRING", "cmd=x&rssid=" + key}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessState();
        tree.Remove("krwmldata/share/db/krwmlpri000000000001.db");
        ProbeApp app;
        const std::string out = Get(app, c.vars);
        EXPECT_TRUE(app.processed) << out;
        EXPECT_EQ(app.userId, "000000000001");
        EXPECT_EQ(out, "");  // Process answered 0 and wrote nothing
        // The private database was created from the template.
        EXPECT_TRUE(testsupport::FileExists(tree.dbDir() + "krwmlpri000000000001.db"));
    }
}

TEST_F(RequestFlow, UnusableSessionsCountAsNoSessionButASessionWithoutUserIdFails) {
    tree.AddUser("000000000001", "taro");
    // A session whose file is gone (swept or expired).
    const std::string stale = tree.AddSession("000000000001", "pw");
    tree.Remove("krwmldata/share/session");
    struct Case {
        const char* name;
        std::string cookie;
        int32_t code;
    };
    const Case cases[] = {
        {"garbage", "krwmlsid=garbage", CMS_ERR_NO_SESSION},
        {"path", "krwmlsid=..%2F..%2F..%2Fetc%2Fpasswd", CMS_ERR_NO_SESSION},
        {"cut key", "krwmlsid=" + stale.substr(0, 10), CMS_ERR_NO_SESSION},
        {"stale", "krwmlsid=" + stale, CMS_ERR_NO_SESSION},
        {"unknown user", "krwmlsid=" + tree.AddSession("999999999999", "pw"), CMS_ERR_NO_SESSION},
        {"no userid entry", "krwmlsid=" + tree.AddSession("", "pw"), CMS_ERR_INPUT_ANALYSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessState();
        ProbeApp app;
        const std::string out = Get(app, {{"HTTP_COOKIE", c.cookie}});
        EXPECT_FALSE(app.processed);
        EXPECT_NE(out.find("<errorno>" + std::to_string(c.code) + "</errorno>"), std::string::npos)
            << out;
    }
}

TEST_F(RequestFlow, LanguageComesFromCookieThenDeflangThenBrowser) {
    tree.AddUser("000000000001", "taro");
    const std::string key = tree.AddSession("000000000001", "pw");
    struct Case {
        const char* name;
        std::string cookie;
        const char* deflang;   // null: no deflang file
        const char* accept;    // null: not sent
        const char* language;  // "" when the request fails
        int32_t code;
    };
    const Case cases[] = {
        {"cookie", "lang=en", "x=ja", nullptr, "en", CMS_OK},
        {"first acceptable cookie", "lang=; lang=en", nullptr, nullptr, "en", CMS_OK},
        {"refused cookie", "lang=abcdef", nullptr, nullptr, "", CMS_ERR_LANGUAGE},
        {"deflang", "", "x=en", "ja", "en", CMS_OK},
        {"browser", "", nullptr, "en,ja", "en", CMS_OK},
        {"browser without catalogue falls back", "", nullptr, "fr-FR,fr", "ja", CMS_OK},
        {"browser refused", "", nullptr, "toolong-x", "", CMS_ERR_ACCEPT_LANGUAGE},
        {"nothing", "", nullptr, nullptr, "ja", CMS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessState();
        tree.Remove("krwmldata/share/deflang");
        if (c.deflang) tree.Write("krwmldata/share/deflang", std::string(c.deflang) + "\n");
        std::map<std::string, std::string> vars = {{"QUERY_STRING", "cmd=x"},
                                                   {"HTTP_COOKIE", c.cookie + "; krwmlsid=" + key}};
        if (c.accept) vars["HTTP_ACCEPT_LANGUAGE"] = c.accept;
        ProbeApp app;
        const std::string out = Get(app, vars);
        EXPECT_EQ(app.language, c.language);
        if (c.code != CMS_OK) {
            EXPECT_NE(out.find("<errorno>" + std::to_string(c.code) + "</errorno>"),
                      std::string::npos)
                << out;
        }
    }
}

TEST_F(RequestFlow, XmlErrorCarriesKindLetterMessageAndDetailAndWritesTheErrorLog) {
    tree.AddUser("000000000001", "taro");
    const std::string key = tree.AddSession("000000000001", "pw");
    ProbeApp app;
    app.processResult = CMS_ERR_CARDDB;
    app.ErrorDetail().SetValue("detail <1>");
    const std::string out =
        Get(app, {{"QUERY_STRING", "cmd=x"}, {"HTTP_COOKIE", "lang=en; krwmlsid=" + key}});
    EXPECT_EQ(out,
              "Content-Type: text/xml\n\n"
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>\n<status>ng</status>\n"
              "<errorno>-10028</errorno>\n"
              "<errormessage>E:The card definitions of the language cannot be read.\n"
              "detail &lt;1&gt;</errormessage>\n</result>\n");
    // The error log went to the signed-in user's temporary directory.
    const std::string tmp = tree.shareDir() + "user/000000000001/tmp";
    EXPECT_EQ(testsupport::CountEntries(tmp), 1);
}

TEST_F(RequestFlow, ReportedCodePrefersTheStoredCodeThenTheLastErrorCode) {
    struct Case {
        int32_t stored, last, given, reported;
    };
    const Case cases[] = {
        {0, 0, CMS_ERR_NOT_IMPLEMENTED, CMS_ERR_NOT_IMPLEMENTED},
        {CMS_ERR_CARDDB, DB_ERR_BUSY, CMS_ERR_NOT_IMPLEMENTED, CMS_ERR_CARDDB},
        {0, DB_ERR_BUSY, CMS_ERR_NOT_IMPLEMENTED, DB_ERR_BUSY},
        {CMS_ERR_CARDDB, DB_ERR_BUSY, 0, 0},  // code 0 writes nothing at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        ResetProcessState();
        ProbeApp app;
        app.SetStoredResultCode(c.stored);
        SetLastErrorCode(c.last);
        CgiCaptureOutput capture;
        EXPECT_EQ(app.OutputError(c.given, 0, nullptr, nullptr), CMS_OK);
        if (c.reported == 0) {
            EXPECT_EQ(capture.text(), "");
        } else {
            EXPECT_NE(capture.text().find("<errorno>" + std::to_string(c.reported) + "</errorno>"),
                      std::string::npos)
                << capture.text();
        }
    }
}

TEST_F(RequestFlow, RedirectPrefixDependsOnTheWebServer) {
    struct Case {
        const char* server;
        const char* url;
        const char* query;
        const char* target;
        const char* location;
    };
    const Case cases[] = {
        {"Apache", nullptr, "a=1", "prog.exe?", "prog.exe?a=1"},
        {"Apache", nullptr, "a=1", "prog.exe?pg=x", "prog.exe?pg=x&a=1"},
        {"Apache", nullptr, "a=1", "", "?a=1"},
        {"Apache", nullptr, "", "prog.exe", "prog.exe"},
        {"Netscape-Enterprise/3.6", nullptr, "", "prog.exe", "/cgi/bin/prog.exe"},
        {"Sun ONE Web Server 6.1", "http://host", "", "prog.exe", "http://host/cgi/bin/prog.exe"},
        {"Sun ONE Web Server 6.1", nullptr, "", "prog.exe", "prog.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        std::map<std::string, std::string> vars = {{"SERVER_SOFTWARE", c.server},
                                                   {"SCRIPT_NAME", "/cgi/bin/self.exe"}};
        if (c.url) vars["SERVER_URL"] = c.url;
        testsupport::CgiEnv env(vars);
        ProbeApp app;
        CgiCaptureOutput capture;
        EXPECT_EQ(app.Redirect(c.query, c.target), CMS_OK);
        EXPECT_EQ(capture.text(),
                  std::string("Status: 302 Moved Temporarily\nLocation: ") + c.location + "\n\n");
    }
}

}  // namespace
