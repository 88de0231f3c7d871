// The line a failed request leaves in the web server's error log: its parts, the trail
// decoded onto one line, and what must never reach a log (secrets, line breaks).
#include <gtest/gtest.h>

#include <string>

#include "cmsappcgi/CMSFailureLine.h"
#include "tests/support/HexText.h"

namespace {

using testsupport::HexText;

TEST(FailureLine, NamesProgramCodeMessageDetailAndTrail) {
    const std::string trail = HexText("[cmsapp/CMSApp:130] iret=[-1001] open=[/x/db/:/x/file/]") +
                              "\r\n" + HexText("[cmsappcgi/CMSAppCgi:163] ret=[-10022]") + "\r\n";
    struct Case {
        const char* name;
        const char* message;
        const char* detail;
        std::string trail;
        std::string want;
    } cases[] = {
        {"all parts", "データベースを開けません。", "dbtype must be sqlite or pgsql", trail,
         "krwmlflash.exe: error -10022: データベースを開けません。 (dbtype must be sqlite or "
         "pgsql); trail: [cmsapp/CMSApp:130] iret=[-1001] open=[/x/db/:/x/file/] | "
         "[cmsappcgi/CMSAppCgi:163] ret=[-10022]"},
        {"no detail, no trail", "データベースを開けません。", "", "",
         "krwmlflash.exe: error -10022: データベースを開けません。"},
        {"nothing known", nullptr, nullptr, "", "krwmlflash.exe: error -10022: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CMSFailureLine("krwmlflash.exe", -10022, c.message, c.detail, c.trail.c_str()),
                  c.want);
    }
}

TEST(FailureLine, MasksSecretsAndEscapesWhatWouldBreakTheLine) {
    struct Case {
        std::string text;
        std::string want;
    } cases[] = {
        {"QUERY_STRING=[cmd=x&rssid=0123abcd&pwd=hunter2&a=1]",
         "QUERY_STRING=[cmd=x&rssid=***&pwd=***&a=1]"},
        {"krwmlsid=abc; lang=ja", "krwmlsid=***; lang=ja"},
        {"NEWPASSWORD=a b c&x=1", "NEWPASSWORD=***&x=1"},
        {"p%77d=hunter2", "p%77d=***"},
        {"dbpwd=s3cret", "dbpwd=***"},
        {"arg[userpwd:my pass] end", "arg[userpwd:***"},
        {"secret_token=t", "secret_token=***"},
        // Not keys of a secret: a word before a blank, a longer name, a value that names one.
        {"password authentication failed", "password authentication failed"},
        {"lang=ja&passage=1&v=pwd", "lang=ja&passage=1&v=pwd"},
        {"[cmsappcgi/CMSAppCgi:113] ret=[-1]", "[cmsappcgi/CMSAppCgi:113] ret=[-1]"},
        // Control bytes and the escape character itself are written as escapes.
        {"a\nb\rc\x1b[31m\x7f\\d", "a\\x0ab\\x0dc\\x1b[31m\\x7f\\\\d"},
        {"日本語 \xff", "日本語 \xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CMSLogSafeText(c.text), c.want);
    }
    // The trail's lines are masked one by one: a value ends at the end of its line.
    const std::string trail = HexText("pwd=x") + "\r\n" + HexText("next=1") + "\r\n";
    EXPECT_EQ(CMSFailureLine("p", -1, "m", "", trail.c_str()),
              "p: error -1: m; trail: pwd=*** | next=1");
    // Message and detail get the same treatment as the trail.
    EXPECT_EQ(CMSFailureLine("p\n", -1, "m\n", "d\r", ""), "p\\x0a: error -1: m\\x0a (d\\x0d)");
}

TEST(FailureLine, AVeryLongTrailIsCut) {
    std::string trail;
    for (int i = 0; i < 10; ++i) trail += HexText(std::string(4000, 'z')) + "\r\n";
    const std::string line = CMSFailureLine("p", -1, "m", "", trail.c_str());
    EXPECT_EQ(line.size(), kFailureLineMax);
    EXPECT_EQ(line.substr(line.size() - 4), "z...");
}

}  // namespace
