// The framework's plain request flow end to end, through the test program krwmltestcgi
// (HTML error pages off, the base language choice, user check and private database):
// XML result documents, error log files, language choice and the signed-in user.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/CgiProcess.h"
#include "tests/support/FormBody.h"
#include "tests/support/InstallTree.h"
#include "tests/support/TreeListing.h"

namespace {

const std::string kProgram = KRWML_BINARY_DIR "/tools/krwmltestcgi";

std::string ErrorDocument(int code, const std::string& message) {
    return "Content-Type: text/xml\n\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>\n"
           "<status>ng</status>\n<errorno>" +
           std::to_string(code) +
           "</errorno>\n"
           "<errormessage>" +
           message + "</errormessage>\n</result>\n";
}

class TestProgram : public testing::Test {
  protected:
    void SetUp() override {
        tree.AddUser("000000000001", "taro");
        key = tree.AddSession("000000000001", "secret");
    }
    testsupport::CgiResult Run(std::map<std::string, std::string> vars,
                               const std::string& body = std::string()) {
        vars.emplace("SCRIPT_FILENAME", tree.root() + "/krwmltestcgi");
        vars.emplace("REQUEST_METHOD", "GET");
        testsupport::CgiResult result = testsupport::RunCgi(kProgram, vars, body);
        EXPECT_EQ(result.exitStatus, 0);
        return result;
    }
    testsupport::InstallTree tree;
    std::string key;
};

TEST_F(TestProgram, NoSessionAnswersWithTheXmlDocumentAndAnErrorLogFile) {
    EXPECT_EQ(Run({{"QUERY_STRING", "cmd=whoami"}}).output,
              ErrorDocument(-10011,
                            "W:ログインしていないか、セッションの有効期限が切れています。"
                            "もう一度ログインしてください。"));
    std::string name;
    const std::string log = testsupport::OnlyFileIn(tree.shareDir() + "tmp", &name);
    EXPECT_EQ(name.rfind("err.", 0), 0u) << name;
    EXPECT_NE(log.find(" -10011:W:ログインしていないか"), std::string::npos) << log;
}

TEST_F(TestProgram, LanguageComesFromCookieDeflangOrBrowser) {
    const std::string en =
        "W:You are not logged in, or your session has expired. Please log in again.";
    const std::string ja =
        "W:ログインしていないか、セッションの有効期限が切れています。"
        "もう一度ログインしてください。";
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        const char* deflang;
        std::string message;
    };
    const Case cases[] = {
        {"cookie", {{"HTTP_COOKIE", "lang=en"}, {"HTTP_ACCEPT_LANGUAGE", "ja"}}, "x=ja", en},
        {"deflang", {{"HTTP_ACCEPT_LANGUAGE", "ja"}}, "x=en", en},
        {"browser", {{"HTTP_ACCEPT_LANGUAGE", "en-US,en"}}, nullptr, ja},  // no en-US catalogue
        {"browser short", {{"HTTP_ACCEPT_LANGUAGE", "en,ja"}}, nullptr, en},
        {"nothing", {}, nullptr, ja},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.Remove("krwmldata/share/deflang");
        if (c.deflang) tree.Write("krwmldata/share/deflang", std::string(c.deflang) + "\n");
        const testsupport::CgiResult result = Run(c.vars);
        EXPECT_EQ(result.output, ErrorDocument(-10011, c.message));
        // The error log gets the document's message (without its kind letter) in the
        // request's language, and the trail, on one line.
        const std::string& line = result.errorOutput;
        EXPECT_EQ(
            line.rfind("krwmltestcgi: error -10011: " + c.message.substr(2) + "; trail: [", 0), 0u)
            << line;
        EXPECT_NE(line.find("[cmsappcgi/CMSAppCgi:"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    }
    EXPECT_EQ(Run({{"HTTP_COOKIE", "lang=toolong"}}).output.find("<errorno>-10100</errorno>") !=
                  std::string::npos,
              true);
}

TEST_F(TestProgram, SessionSignsTheUserInAndCreatesThePrivateDatabaseFromTheTemplate) {
    const std::string privateDb = tree.dbDir() + "krwmlpri000000000001.db";
    ASSERT_FALSE(testsupport::FileExists(privateDb));
    const std::string ok =
        "Content-Type: text/xml\n\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>\n"
        "<status>ok</status>\n<userid>000000000001</userid>\n<lang>ja</lang>\n"
        "<privatedb>" +
        privateDb + "</privatedb>\n</result>\n";
    const testsupport::CgiResult signedIn =
        Run({{"QUERY_STRING", "cmd=whoami"}, {"HTTP_COOKIE", "krwmlsid=" + key}});
    EXPECT_EQ(signedIn.output, ok);
    EXPECT_EQ(signedIn.errorOutput, "");
    EXPECT_EQ(testsupport::ReadFileOrEmpty(privateDb),
              testsupport::ReadFileOrEmpty(tree.dbDir() + "krwmlpri.db"));
    // Again with the key as a parameter, now that the private database exists.
    EXPECT_EQ(Run({{"QUERY_STRING", "cmd=whoami&rssid=" + key}}).output, ok);
    // A multipart POST takes its command from the query string when the body has none.
    const std::string body =
        testsupport::MultipartBody("b1", {testsupport::FormPart{"note", {}, {}, "hi"}});
    EXPECT_EQ(Run({{"REQUEST_METHOD", "POST"},
                   {"CONTENT_TYPE", "multipart/form-data; boundary=b1"},
                   {"CONTENT_LENGTH", std::to_string(body.size())},
                   {"QUERY_STRING", "cmd=whoami"},
                   {"HTTP_COOKIE", "krwmlsid=" + key}},
                  body)
                  .output,
              ok);
}

TEST_F(TestProgram, FailingCodeGivesItsKindLetterAndAnErrorLogInTheUsersDirectory) {
    EXPECT_EQ(
        Run({{"QUERY_STRING", "cmd=fail&code=-10028"}, {"HTTP_COOKIE", "krwmlsid=" + key}}).output,
        ErrorDocument(-10028, "E:この言語のカード定義を読み取れません。"));
    const std::string log = testsupport::OnlyFileIn(tree.shareDir() + "user/000000000001/tmp");
    EXPECT_NE(log.find(" -10028:E:この言語のカード定義を読み取れません。\r\n"), std::string::npos)
        << log;
    // A code without a message reads as its own number and has no kind.
    EXPECT_EQ(
        Run({{"QUERY_STRING", "cmd=fail&code=-4242"}, {"HTTP_COOKIE", "krwmlsid=" + key}}).output,
        ErrorDocument(-4242, ":-4242"));
}

TEST_F(TestProgram, UnknownUserOrBrokenSessionIsNoSession) {
    const std::string stranger = tree.AddSession("999999999999", "pw");
    const std::string noUserId = tree.AddSession("", "pw");
    EXPECT_NE(Run({{"HTTP_COOKIE", "krwmlsid=" + stranger}}).output.find("<errorno>-10011<"),
              std::string::npos);
    EXPECT_NE(Run({{"HTTP_COOKIE", "krwmlsid=" + noUserId}}).output.find("<errorno>-10117<"),
              std::string::npos);
}

}  // namespace
