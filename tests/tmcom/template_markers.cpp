// Value markers, callback markers, line ranges and the failures of the template engine.
#include <gtest/gtest.h>

#include <string>

#include "foundation/NULog.h"
#include "tests/tmcom/template_fixture.h"
#include "tmcom/comCgiOutput.h"

using templatetest::Entry;
using templatetest::Options;
using templatetest::Render;

namespace {

TEST(TemplateMarkers, ValuesAreSubstitutedEscapedOrAsTheyAre) {
    struct Case {
        const char* label;
        std::string templateText;
        Entry entry;
        bool escapeFlags;
        std::string want;
    };
    const Case cases[] = {
        {"text value escaped", "Hello $aname$!\n", {"aname", "A&B", 0}, true, "Hello A&#38;B!\n"},
        {"html value as is", "Hello $aname$!\n", {"aname", "A&B", 1}, true, "Hello A&B!\n"},
        {"no escape flags", "Hello $aname$!\n", {"aname", "<b>", 0}, false, "Hello <b>!\n"},
        {"name case ignored", "[$ANAME$]\n", {"aname", "v", 0}, true, "[v]\n"},
        {"line breaks and joined links",
         "$t$\n",
         {"t", "see http://x.jp/a\r\nb c\nd", 0},
         true,
         "see <a href=\"http://x.jp/a\r\nb\" target=\"new\">http://x.jp/a\r\nb</a> c<br>\nd\n"},
        {"unknown name stays", "a $unknown$ b\n", {"aname", "v", 0}, true, "a $unknown$ b\n"},
        {"lone dollar stays",
         "costs $5 and $aname\n",
         {"aname", "v", 0},
         true,
         "costs $5 and $aname\n"},
        {"dollar at line end", "x $", {"aname", "v", 0}, true, "x $"},
        {"two markers on a line", "$aname$-$aname$\n", {"aname", "v", 0}, true, "v-v\n"},
        {"no line feed at end", "$aname$x", {"aname", "v", 0}, true, "vx"},
        // The search goes on after an unknown name's closing "$", so "aname$" is no marker.
        {"unknown, then text", "$no$aname$\n", {"aname", "v", 0}, true, "$no$aname$\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Options options;
        options.escapeFlags = c.escapeFlags;
        auto rendered = Render(c.templateText, {c.entry}, options);
        EXPECT_EQ(rendered.result, 0);
        EXPECT_EQ(rendered.text, c.want);
    }
}

int32_t g_callbackArgument = 0;
int g_callbackCalls = 0;
int32_t g_callbackResult = 0;

int32_t RecordingCallback(int32_t argument) {
    g_callbackArgument = argument;
    ++g_callbackCalls;
    return g_callbackResult;
}

class TemplateCallbacks : public ::testing::Test {
  protected:
    void SetUp() override {
        g_callbackArgument = 0;
        g_callbackCalls = 0;
        g_callbackResult = 0;
    }
    Entry CallbackEntry(int32_t flag) {
        return Entry{"funcnav", CgiTemplateCallbackValue(RecordingCallback), flag};
    }
    const std::string page_ =
        "<html><body>\n"
        "before<!--funcnav-->after\n"
        "text\n"
        "</BODY></html>\n";
};

TEST_F(TemplateCallbacks, ReportedResultDropsTheBodyEndAndIsReturned) {
    g_callbackResult = 5;
    auto rendered = Render(page_, {{"x", "1", 0}, CallbackEntry(7)});
    EXPECT_EQ(rendered.result, 5);
    EXPECT_EQ(g_callbackArgument, 7);
    EXPECT_EQ(g_callbackCalls, 1);
    EXPECT_EQ(rendered.text, "<html><body>\nbeforeafter\ntext\n");
}

TEST_F(TemplateCallbacks, QuietCallbackLeavesThePageWhole) {
    auto rendered = Render(page_, {CallbackEntry(3)});
    EXPECT_EQ(rendered.result, 0);
    EXPECT_EQ(g_callbackArgument, 3);
    EXPECT_EQ(rendered.text, "<html><body>\nbeforeafter\ntext\n</BODY></html>\n");
}

TEST_F(TemplateCallbacks, DollarMarkerCallsTooAndFirstReportWins) {
    g_callbackResult = 9;
    auto rendered = Render("$funcnav$|$funcnav$\n</body>\n", {CallbackEntry(2)});
    EXPECT_EQ(rendered.result, 9);
    EXPECT_EQ(g_callbackCalls, 2);
    // "</BODY>" is matched with its case, so the lower-case end stays.
    EXPECT_EQ(rendered.text, "|\n</body>\n");
}

TEST_F(TemplateCallbacks, CallbackWithoutArgumentIsRefusedNotWritten) {
    auto zeroFlag = Render(page_, {CallbackEntry(0)});
    EXPECT_EQ(zeroFlag.result, CGI_ERR_MARKER);
    Options noFlags;
    noFlags.escapeFlags = false;
    auto withoutFlags = Render(page_, {CallbackEntry(7)}, noFlags);
    EXPECT_EQ(withoutFlags.result, CGI_ERR_MARKER);
    EXPECT_EQ(g_callbackCalls, 0);
    EXPECT_EQ(zeroFlag.text, "<html><body>\n");
}

TEST_F(TemplateCallbacks, UnknownCommentMarkerStaysAndUnclosedOneFails) {
    auto unknown = Render("a<!--funcother-->b\n", {CallbackEntry(1)});
    EXPECT_EQ(unknown.result, 0);
    EXPECT_EQ(unknown.text, "a<!--funcother-->b\n");
    auto unclosed = Render("ok\na<!--funcnav\n-->\n", {CallbackEntry(1)});
    EXPECT_EQ(unclosed.result, CGI_ERR_MARKER);
    EXPECT_EQ(unclosed.text, "ok\n");
    EXPECT_EQ(g_callbackCalls, 0);
}

TEST(TemplateLines, FirstAndLastLineChooseTheWrittenRange) {
    const std::string page = "1 $v$\n2 $v$\n3 $v$\n4 $v$\n";
    struct Case {
        int32_t first;
        int32_t last;
        std::string want;
    };
    const Case cases[] = {
        {-1, -1, "1 x\n2 x\n3 x\n4 x\n"},
        {2, 3, "2 x\n3 x\n"},
        {3, -1, "3 x\n4 x\n"},
        {-5, 1, "1 x\n"},
        {5, -1, ""},
        {1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        Options options;
        options.firstLine = c.first;
        options.lastLine = c.last;
        auto rendered = Render(page, {{"v", "x", 0}}, options);
        EXPECT_EQ(rendered.result, 0);
        EXPECT_EQ(rendered.text, c.want);
    }
}

TEST(TemplateLines, LongLineIsReadInPiecesAndAMarkerAcrossThemIsNotRecognised) {
    // 5119 bytes make one piece: the marker starting at byte 5117 is split.
    std::string split = std::string(5117, 'a') + "$v$\n";
    EXPECT_EQ(Render(split, {{"v", "x", 0}}).text, split);
    std::string whole = std::string(5000, 'a') + "$v$" + std::string(3000, 'b') + "$v$\n";
    EXPECT_EQ(Render(whole, {{"v", "x", 0}}).text,
              std::string(5000, 'a') + "x" + std::string(3000, 'b') + "x\n");
}

TEST(TemplateFailures, FailuresStopAtOnceKeepingWhatWasWritten) {
    struct Case {
        const char* label;
        std::string templateText;
        Entry entry;
        int32_t want;
        std::string wantText;
    };
    const Case cases[] = {
        {"value marker without value", "ok\n$v$ tail\n", {"v", nullptr, 0}, CGI_ERR_MARKER, "ok\n"},
        {"form without value", "<form name=v>\n", {"v", nullptr, 0}, CGI_ERR_MARKER, ""},
        {"input without type",
         "ok\n<input name=v value=1>\n",
         {"v", "x", 0},
         CGI_ERR_MARKER,
         "ok\n"},
        {"textarea never closed",
         "<textarea name=v>\nold\n",
         {"v", "x", 0},
         CGI_ERR_MARKER,
         "<textarea name=v>\nx"},
        {"textarea content with >",
         "<textarea name=v>a>b</textarea>\n",
         {"v", "x", 0},
         CGI_ERR_MARKER,
         "<textarea name=v>\nx"},
        {"select never closed",
         "<select name=v>\n<option>1\n",
         {"v", "1", 0},
         CGI_ERR_MARKER,
         "<select name=v>\n<option SELECTED>1\n"},
        {"form element naming a callback entry",
         "<input type=text name=funcx>\n",
         {"funcx", "1", 1},
         CGI_ERR_MARKER,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto rendered = Render(c.templateText, {c.entry});
        EXPECT_EQ(rendered.result, c.want);
        EXPECT_EQ(rendered.text, c.wantText);
    }
}

TEST(TemplateFailures, MissingTemplateFileGivesOpenFailure) {
    std::string out;
    const char* names[] = {"v"};
    const char* values[] = {"x"};
    EXPECT_EQ(CgiRenderTemplateToString(out, "/nonexistent/krwml/page.html", names, values, nullptr,
                                        1, -1, -1, nullptr),
              CGI_ERR_TEMPLATE_OPEN);
    EXPECT_EQ(CgiRenderTemplateToString(out, nullptr, names, values, nullptr, 1, -1, -1, nullptr),
              CGI_ERR_TEMPLATE_OPEN);
    EXPECT_EQ(out, "");
}

TEST(TemplateFailures, InputWithoutValueIsWrittenToTheLogFile) {
    testsupport::TempDir dir;
    std::string log = dir.at("cgi.log");
    SetLogFile(log.c_str());
    auto rendered = Render("<input type=hidden name=v>\n", {{"v", nullptr, 0}});
    SetLogFile(nullptr);
    EXPECT_EQ(rendered.result, CGI_ERR_MARKER);
    EXPECT_NE(
        testsupport::ReadFileOrEmpty(log).find("input value is null [<input type=hidden name=v>"),
        std::string::npos);
}

TEST(TemplateOutput, ResponseGetsTheSameBytesAsTheString) {
    testsupport::TempDir dir;
    std::string path = dir.at("page.html");
    testsupport::WriteFileOrFail(
        path, "<p>$v$</p>\n<form name=f action=old>\n<input type=text name=v>\n");
    const char* names[] = {"v", "f"};
    const char* values[] = {"a<b", "new.exe"};
    const int32_t flags[] = {0, 0};
    std::string inString;
    ASSERT_EQ(
        CgiRenderTemplateToString(inString, path.c_str(), names, values, flags, 2, -1, -1, nullptr),
        0);
    CgiCaptureOutput capture;
    ASSERT_EQ(CgiRenderTemplate(path.c_str(), names, values, flags, 2, -1, -1, nullptr), 0);
    EXPECT_EQ(capture.text(), inString);
    EXPECT_EQ(inString,
              "<p>a&#60;b</p>\n<form name=f ACTION=\"new.exe\">\n"
              "<input type=text name=v VALUE=\"a&#60;b\">\n");
}

}  // namespace
