// krwmlflash.exe end to end: the built program run as the web server runs it, on a temporary
// installation made from dist/, with whole responses compared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include "tests/support/CgiProcess.h"
#include "tests/support/FormBody.h"
#include "tests/support/InstallTree.h"
#include "tests/support/ShippedTopPage.h"

namespace {

const std::string kProgram = KRWML_BINARY_DIR "/krwmlflash.exe";

// The shipped top page of "ja" with its four values filled in.
std::string TopPage() { return "Content-Type: text/html\n\n" + testsupport::ShippedTopPageBody(); }

// The shipped warning page "krrcommsgwarn.html" of "ja" around the diagnostic trail.
const std::string kWarnHead =
    "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Korvel - Group eMail - 警告</title>\n"
    "<LINK type=\"text/css\" rel=\"StyleSheet\" href=\"/krwmlroot/css/config/all.css\">\n"
    "</head>\n<body class=\"warn\">\n<main>\n<h1>警告</h1>\n";
const std::string kWarnTail =
    "-->\n<form method=\"post\" action=\"krwmlflash.exe\">\n<!--input_s-->\n<!--input_e-->\n"
    "</form>\n</main>\n<footer><p>Korvel - Group eMail V2.0IR4.0 Copyright (C) Korvel Group eMail. "
    "All rights reserved.</p></footer>\n</body>\n</html>\n";

// Checks that `out` is the warning page with `message` after `before`, the trail being
// hexadecimal lines that end in CR LF. Returns the trail.
std::string ExpectWarningPage(const std::string& out, const std::string& before,
                              const std::string& message) {
    const std::string head = before + kWarnHead + "<p class=\"msg\">" + message +
                             "</p>\n<p class=\"msgadd\"></p>\n"
                             "<p><a href=\"javascript:history.back();\">戻る</a></p>\n<!--\n";
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    if (out.size() < head.size() + kWarnTail.size()) {
        ADD_FAILURE() << out;
        return std::string();
    }
    EXPECT_EQ(out.substr(out.size() - kWarnTail.size()), kWarnTail) << out;
    const std::string trail = out.substr(head.size(), out.size() - head.size() - kWarnTail.size());
    EXPECT_FALSE(trail.empty());
    EXPECT_EQ(trail.find_first_not_of("0123456789abcdef\r\n"), std::string::npos) << trail;
    return trail;
}

// The page's trail as the error log shows it: each hexadecimal line decoded, the lines joined
// by " | " (the trails of these requests hold no secret and no control byte).
std::string TrailAsLogged(const std::string& trail) {
    std::string joined;
    size_t at = 0;
    for (size_t end; (end = trail.find("\r\n", at)) != std::string::npos; at = end + 2) {
        if (end == at) continue;
        if (!joined.empty()) joined += " | ";
        for (size_t i = at; i + 1 < end; i += 2) {
            joined += static_cast<char>(std::stoi(trail.substr(i, 2), nullptr, 16));
        }
    }
    return joined;
}

class FlashProgram : public testing::Test {
  protected:
    testsupport::CgiResult Run(std::map<std::string, std::string> vars,
                               const std::string& body = std::string()) {
        vars.emplace("SCRIPT_FILENAME", tree.root() + "/krwmlflash.exe");
        vars.emplace("REQUEST_METHOD", "GET");
        testsupport::CgiResult result = testsupport::RunCgi(kProgram, vars, body);
        EXPECT_EQ(result.exitStatus, 0);
        return result;
    }
    testsupport::InstallTree tree;
};

// A form with a text field, a file, and a last part whose header lines are `partHeader`.
std::string Multipart(const std::string& partHeader) {
    return testsupport::RawMultipartBody(
        "XyZ", {testsupport::FormPartText({"note", {}, {}, "hello"}),
                testsupport::FormPartText({"file", "a.txt", "text/plain", "line one\r\nline two"}),
                partHeader + "\r\n\r\nopen"});
}

TEST_F(FlashProgram, EveryRequestShapeGetsTheTopPage) {
    tree.AddUser("000000000001", "taro");
    const std::string key = tree.AddSession("000000000001", "secret");
    const std::string body = "cmd=open&x=%E3%81%82";
    const std::string multipart = Multipart("Content-Disposition: form-data; name=\"cmd\"");
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        std::string body;
    };
    const Case cases[] = {
        {"GET", {}, ""},
        {"GET cmd", {{"QUERY_STRING", "cmd=open&a=1"}}, ""},
        {"GET pg", {{"QUERY_STRING", "pg=list"}}, ""},
        {"POST",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", std::to_string(body.size())}},
         body},
        {"multipart",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"},
          {"CONTENT_LENGTH", std::to_string(multipart.size())},
          {"QUERY_STRING", "pg=upload"}},
         multipart},
        {"session cookie", {{"HTTP_COOKIE", "krwmlsid=" + key}}, ""},
        {"rssid", {{"QUERY_STRING", "rssid=" + key}}, ""},
        {"garbage cookie", {{"HTTP_COOKIE", "krwmlsid=%%%garbage%zz"}}, ""},
        {"hostile cookie", {{"HTTP_COOKIE", "krwmlsid=..%2F..%2F..%2F..%2Fetc%2Fpasswd"}}, ""},
        {"hostile rssid", {{"QUERY_STRING", "rssid=x%3B%20krwmlsid%3D..%2Fapp"}}, ""},
        {"stale cookie", {{"HTTP_COOKIE", "krwmlsid=" + key.substr(0, key.size() / 2)}}, ""},
        {"lang cookie", {{"HTTP_COOKIE", "lang=en"}, {"HTTP_ACCEPT_LANGUAGE", "en"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::CgiResult result = Run(c.vars, c.body);
        EXPECT_EQ(result.output, TopPage());
        // A request that succeeds leaves nothing in the web server's error log.
        EXPECT_EQ(result.errorOutput, "");
        // Upload copies are gone once the response is written.
        EXPECT_EQ(testsupport::CountEntries(tree.shareDir() + "tmp"), 0);
    }
}

TEST_F(FlashProgram, FailuresGetTheWarningPage) {
    struct Case {
        const char* name;
        const char* remove;
        std::map<std::string, std::string> vars;
        std::string body;
        int code;
        const char* message;
    };
    const std::string bad = Multipart("Content-Disposition: attachment; name=\"cmd\"");
    const Case cases[] = {
        {"carddb missing",
         "krwmllocal/ja/carddb",
         {},
         "",
         -10028,
         "この言語のカード定義を読み取れません。"},
        {"database directory missing",
         "krwmldata/share/db",
         {},
         "",
         -10022,
         "データベースを開けません。"},
        {"malformed multipart",
         nullptr,
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"},
          {"CONTENT_LENGTH", std::to_string(bad.size())}},
         bad,
         -10115,
         "アップロードされたフォームを読み取れません。もう一度送信してください。"},
        {"POST without length",
         nullptr,
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}},
         "cmd=x",
         -10112,
         "要求に長さがありません。もう一度送信してください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::InstallTree fresh;
        if (c.remove) fresh.Remove(c.remove);
        std::map<std::string, std::string> vars = c.vars;
        vars["SCRIPT_FILENAME"] = fresh.root() + "/krwmlflash.exe";
        vars.emplace("REQUEST_METHOD", "GET");
        const testsupport::CgiResult result = testsupport::RunCgi(kProgram, vars, c.body);
        EXPECT_EQ(result.exitStatus, 0);
        const std::string trail =
            ExpectWarningPage(result.output, "Content-Type: text/html\n\n", c.message);
        // One line in the web server's error log: the program, the code, the page's message
        // and the page's trail decoded.
        EXPECT_EQ(result.errorOutput, "krwmlflash.exe: error " + std::to_string(c.code) + ": " +
                                          c.message + "; trail: " + TrailAsLogged(trail) + "\n");
        EXPECT_EQ(testsupport::CountEntries(fresh.shareDir() + "tmp"), 0);
    }
}

// The error log never gets a password or a session key, which a failed request's trail can
// carry (here in the query string it quotes), whether the page shows them or not.
TEST_F(FlashProgram, TheErrorLogLineMasksPasswordsAndSessionKeys) {
    tree.AddUser("000000000001", "taro");
    const std::string key = tree.AddSession("000000000001", "secret");
    const testsupport::CgiResult result =
        Run({{"REQUEST_METHOD", "POST"},
             {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
             {"QUERY_STRING", "cmd=login&rssid=" + key + "&Pwd=hunter2&p%61sswd=hunter3;x=1"}},
            "cmd=x");
    ExpectWarningPage(result.output, "Content-Type: text/html\n\n",
                      "要求に長さがありません。もう一度送信してください。");
    const std::string& line = result.errorOutput;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_NE(line.find("QUERY_STRING=[cmd=login&rssid=***&Pwd=***&p%61sswd=***;x=1]"),
              std::string::npos)
        << line;
    for (const std::string& secret : {key, std::string("hunter2"), std::string("hunter3")}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    }
}

// A backend the program cannot serve gets the warning page with what the administrator must
// change: the setting, or (for the server, in a statically linked program) the build.
TEST_F(FlashProgram, AnUnservedBackendNamesTheFixOnTheWarningPage) {
    const struct {
        const char* dbtype;
        const char* detail;
    } cases[] = {
        {"postgres", "dbtype must be sqlite or pgsql"},
        {"pgsql", KRWML_PROGRAMS_HAVE_PGSQL ? nullptr
                                            : "dbtype=pgsql: this program is statically linked and "
                                              "has no PostgreSQL backend; build it with cmake "
                                              "-DKRWML_STATIC=OFF"},
    };
    for (const auto& c : cases) {
        // A program with the server backend serves "pgsql": nothing to refuse.
        if (c.detail == nullptr) continue;
        SCOPED_TRACE(c.dbtype);
        testsupport::InstallTree fresh;
        std::ofstream(fresh.at("krwmldata/app"), std::ios::app) << "dbtype=" << c.dbtype << "\n";
        const std::string out =
            testsupport::RunCgi(kProgram, {{"SCRIPT_FILENAME", fresh.root() + "/krwmlflash.exe"},
                                           {"REQUEST_METHOD", "GET"}})
                .output;
        // The page escapes the detail as text, blanks as &nbsp;.
        std::string shown;
        for (const char* p = c.detail; *p; ++p) shown += *p == ' ' ? "&nbsp;" : std::string(1, *p);
        EXPECT_NE(out.find("<p class=\"msg\">データベースを開けません。</p>\n<p class=\"msgadd\">" +
                           shown + "</p>"),
                  std::string::npos)
            << out;
    }
}

TEST_F(FlashProgram, UnreadableConfigurationGetsTheWarningPage) {
    // A directory where the configuration file belongs cannot be read, even by root.
    tree.Remove("krwmldata/app");
    ASSERT_EQ(mkdir(tree.at("krwmldata/app").c_str(), 0700), 0);
    const std::string out = Run({}).output;
    EXPECT_EQ(out.rfind("Content-Type: text/html\n\n" + kWarnHead, 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - kWarnTail.size()), kWarnTail) << out;
}

TEST_F(FlashProgram, MissingTopPageGivesTheWarningPageAfterOneHeaderBlock) {
    tree.Remove("krwmlpage/ja/krwmlflashtop.html");
    ExpectWarningPage(Run({{"QUERY_STRING", "cmd=open"}}).output, "Content-Type: text/html\n\n",
                      "ページを表示できません。");
}

TEST_F(FlashProgram, MissingWarningPageTooFallsBackToPlainText) {
    tree.Remove("krwmlpage/ja/krwmlflashtop.html");
    tree.Remove("krwmlpage/ja/krrcommsgwarn.html");
    const testsupport::CgiResult result = Run({});
    EXPECT_EQ(result.output, "Content-Type: text/html\n\nerror [-20023]\n");
    // The line tells the operator why not even the warning page could be shown.
    EXPECT_EQ(result.errorOutput.rfind("krwmlflash.exe: error -20023: ページを表示できません。; "
                                       "trail: [",
                                       0),
              0u)
        << result.errorOutput;
    EXPECT_NE(result.errorOutput.find("krrcommsgwarn.html"), std::string::npos)
        << result.errorOutput;
}

}  // namespace
