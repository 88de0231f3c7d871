// The response stream, the one-header-block rule, the header blocks and the browser tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NUXmlResult.h"
#include "tests/support/CgiRequest.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiResponseOutput.h"

using testsupport::ScopedEnv;

namespace {

using Env = std::optional<std::string>;

const char kMsieMac[] = "Mozilla/4.0 (compatible; MSIE 4.01; Mac_PowerPC)";
const char kMsie3[] = "Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)";
const char kMsie6[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
const char kFirefox[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:120.0) Gecko/20100101 Firefox/120.0";
const char kSafari5Mac[] =
    "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_6_8; ja-jp) AppleWebKit/533.21.1 "
    "(KHTML, like Gecko) Version/5.0.5 Safari/533.21.1";
const char kNetscape4[] = "Mozilla/4.76 [ja] (Win98; U)";
const char kNoCache[] = "Expires: 0\nPragma: no-cache\nCache-Control: no-store\n";

TEST(OutputStream, PrintAndWriteReachTheSink) {
    CgiCaptureOutput capture;
    EXPECT_EQ(CgiPrint("a=%d %s|", 5, "b"), 0);
    std::string big(5000, 'x');
    CgiPrint("%s", big.c_str());
    CgiWrite("\0z", 2);
    EXPECT_EQ(capture.text(), "a=5 b|" + big + std::string("\0z", 2));
}

TEST(OutputStream, StandardOutputIsBufferedAndFlushedAtExit) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        CgiResetOutputState();
        CgiHtmlHeader();
        for (int i = 0; i < 20000; ++i) CgiPrint("line %d\n", i);
        std::exit(0);  // the buffered rest goes out at exit
    }
    ::close(pipeFds[1]);
    std::string got;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string want = "Content-Type: text/html\n\n";
    for (int i = 0; i < 20000; ++i) want += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(got, want);
}

TEST(OutputHeaders, OneHeaderBlockPerResponse) {
    ScopedEnv env{{"HTTP_USER_AGENT", kMsieMac}};
    CgiCaptureOutput capture;
    EXPECT_FALSE(CgiHeaderWritten());
    CgiHtmlHeader();
    CgiPrint("<html>partial");
    // An error path that follows writes its own header call: nothing of it reaches the body.
    CgiTextHeader();
    CgiXmlHeader();
    CgiRedirect("/x");
    char name[] = "a.txt";
    CgiDownloadHeader("text/html", name);
    CgiNoCacheHeader();
    EXPECT_FALSE(CgiWriteHeaderBlock("X: y\n\n"));
    CgiPrint("error [%d]\n", -20023);
    EXPECT_TRUE(CgiHeaderWritten());
    EXPECT_EQ(capture.text(), std::string(kNoCache) +
                                  "Content-Type: text/html\n\n<html>partialerror [-20023]\n");

    // A new response may carry its own block again.
    CgiCaptureOutput next;
    CgiTextHeader();
    CgiPrint("error [%d]\n", -10011);
    EXPECT_EQ(next.text(), "Content-Type: text/plain\n\nerror [-10011]\n");
}

TEST(OutputHeaders, XmlResultWritesTheResponseThroughTheHeaderGate) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>\n<status>ng</status>\n"
        "<errorno>-10011</errorno>\n<errormessage>E:a &amp; b</errormessage>\n</result>\n";
    {
        CgiCaptureOutput capture;
        CgiResponseOutput response;
        NUXmlResult xml(response);
        ASSERT_EQ(xml.WriteResult("utf-8", "ng", -10011, "E:a & b"), 0);
        EXPECT_TRUE(CgiHeaderWritten());
        EXPECT_EQ(capture.text(), "Content-Type: text/xml\n\n" + document);
    }
    // After a page's header block the document follows it without a second block.
    CgiCaptureOutput capture;
    CgiTextHeader();
    CgiResponseOutput response;
    NUXmlResult xml(response);
    ASSERT_EQ(xml.WriteResult("utf-8", "ng", -10011, "E:a & b"), 0);
    EXPECT_EQ(capture.text(), "Content-Type: text/plain\n\n" + document);
}

TEST(OutputHeaders, HtmlTextAndXmlBlocks) {
    struct Case {
        Env agent;
        int32_t (*header)();
        std::string want;
    };
    const Case cases[] = {
        {kMsieMac, CgiHtmlHeader, std::string(kNoCache) + "Content-Type: text/html\n\n"},
        {kMsie3, CgiHtmlHeader, std::string(kNoCache) + "Content-Type: text/html\n\n"},
        {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)", CgiHtmlHeader,
         "Content-Type: text/html\n\n"},
        {kMsie6, CgiHtmlHeader, "Content-Type: text/html\n\n"},
        {kFirefox, CgiHtmlHeader, "Content-Type: text/html\n\n"},
        {std::nullopt, CgiHtmlHeader, "Content-Type: text/html\n\n"},
        {kMsieMac, CgiTextHeader, "Content-Type: text/plain\n\n"},
        {kMsieMac, CgiXmlHeader, "Content-Type: text/xml\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent.value_or("(unset)"));
        ScopedEnv env{{"HTTP_USER_AGENT", c.agent}};
        CgiCaptureOutput capture;
        EXPECT_EQ(c.header(), 0);
        EXPECT_EQ(capture.text(), c.want);
    }
}

TEST(OutputHeaders, Redirect) {
    struct Case {
        std::string target;
        std::string wantLocation;
    };
    const Case cases[] = {
        {"/cgi-bin/krwmlflash.exe?cmd=top", "/cgi-bin/krwmlflash.exe?cmd=top"},
        {std::string(3000, 'u'), std::string(2047, 'u')},
        {"/a?x=1\r\nSet-Cookie: krwmlsid=stolen\r\n\r\n<b>", "/a?x=1Set-Cookie: krwmlsid=stolen<b>"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.substr(0, 40));
        CgiCaptureOutput capture;
        EXPECT_EQ(CgiRedirect("%s", c.target.c_str()), 0);
        EXPECT_EQ(capture.text(),
                  "Status: 302 Moved Temporarily\nLocation: " + c.wantLocation + "\n\n");
    }
    CgiCaptureOutput capture;
    CgiRedirect("%s%s&%s", "/pre/", "page.exe", "q=1");
    EXPECT_EQ(capture.text(), "Status: 302 Moved Temporarily\nLocation: /pre/page.exe&q=1\n\n");
}

TEST(OutputHeaders, DownloadByBrowserAndType) {
    const std::string japanese = "資料.txt";
    const std::string sjis = "\x8E\x91\x97\xBF.txt";
    struct Case {
        const char* what;
        Env agent;
        const char* type;
        std::string want;
    };
    const Case cases[] = {
        {"MSIE gets Shift_JIS", kMsie6, "text/html",
         "Content-Type: application/unknown; charset=Shift_JIS\n"
         "Content-Disposition: attachment; filename=" + sjis + "\n\n"},
        {"Firefox gets UTF-8", kFirefox, "text/html",
         "Content-Type: application/unknown\n"
         "Content-Disposition: attachment; filename=" + japanese + "\n\n"},
        {"Safari 5 on a Mac gets no name", kSafari5Mac, "text/html",
         "Content-Type: application/unknown; charset=Shift_JIS\n\n"},
        {"no user agent", std::nullopt, "application/pdf",
         "Content-Type: application/unknown; charset=Shift_JIS\n"
         "Content-Disposition: attachment; filename=" + sjis + "\n\n"},
        {"images keep their type", kFirefox, "image/png",
         "Content-Type: image/png; charset=Shift_JIS\n"
         "Content-Disposition: filename=" + sjis + "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env{{"HTTP_USER_AGENT", c.agent}};
        CgiCaptureOutput capture;
        std::vector<char> name(japanese.begin(), japanese.end());
        name.push_back('\0');
        EXPECT_EQ(CgiDownloadHeader(c.type, name.data()), 0);
        EXPECT_EQ(capture.text(), c.want);
    }
}

TEST(OutputHeaders, DownloadNameIsShortenedFirst) {
    ScopedEnv env{{"HTTP_USER_AGENT", kFirefox}};
    CgiCaptureOutput capture;
    std::string longName = std::string(200, 'n') + ".pdf";
    std::vector<char> name(longName.begin(), longName.end());
    name.push_back('\0');
    CgiDownloadHeader("text/html", name.data());
    EXPECT_EQ(capture.text(), "Content-Type: application/unknown\n"
                              "Content-Disposition: attachment; filename=" +
                                  std::string(145, 'n') + "~.pdf\n\n");
}

TEST(OutputNames, ShortenFileName) {
    const std::string a3 = "\xE3\x81\x82";  // one three-byte character
    std::string manyA;
    for (int i = 0; i < 60; ++i) manyA += a3;  // 180 bytes
    struct Case {
        std::string in;
        size_t limit;
        std::string want;
    };
    const Case cases[] = {
        {std::string(146, 'x') + ".pdf", 150, std::string(146, 'x') + ".pdf"},  // exactly 150
        {std::string(147, 'x') + ".pdf", 150, std::string(145, 'x') + "~.pdf"},
        {manyA + ".txt", 150, manyA.substr(0, 144) + "~.txt"},  // 145 would split a character
        {std::string(20, 'x'), 10, std::string(9, 'x') + "~"},  // no extension
        {"." + std::string(20, 'x'), 10, "." + std::string(8, 'x') + "~"},  // a leading "." is no extension
        {"ab." + std::string(20, 'e'), 10, "ab"},                // extension as long as the limit
        {std::string(30, 's') + "." + std::string(20, 'e'), 10, std::string(10, 's')},
        {"short.txt", 150, "short.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<char> name(c.in.begin(), c.in.end());
        name.push_back('\0');
        CgiShortenFileName(c.limit, name.data());
        EXPECT_EQ(std::string(name.data()), c.want);
        if (c.in.size() > c.limit) {
            EXPECT_LE(std::strlen(name.data()), c.limit);
        }
    }
    CgiShortenFileName(10, nullptr);
}

TEST(OutputBrowser, FindTextStartsOnCharacterBoundaries) {
    const std::string agent = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 Mac";
    EXPECT_EQ(CgiFindText(agent.c_str(), "Mac"), agent.c_str() + 10);
    const char* hiragana = "\xE3\x81\x82\xE3\x81\x82";
    EXPECT_EQ(CgiFindText(hiragana, "\x81\x82"), nullptr);        // inside a character
    EXPECT_EQ(CgiFindText(hiragana, "\xE3\x81\x82"), hiragana);
    EXPECT_EQ(CgiFindText("\xE3\x81", "x"), nullptr);              // cut-short character
    EXPECT_EQ(CgiFindText("", "x"), nullptr);
    EXPECT_EQ(CgiFindText(nullptr, "x"), nullptr);
    EXPECT_EQ(CgiFindText("abc", nullptr), nullptr);
}

TEST(OutputBrowser, UserAgentTests) {
    struct Case {
        Env agent;
        bool netscape4, firefox, macMsie, macSafari5;
    };
    const Case cases[] = {
        {kNetscape4, true, false, false, false},
        {kMsie6, false, false, false, false},
        {kMsieMac, false, false, true, false},
        {kFirefox, false, true, false, false},
        {kSafari5Mac, false, false, false, true},
        {"Mozilla/5.0 (Macintosh) AppleWebKit/605 Version/17.0 Safari/605.1.15", false, false,
         false, false},
        {std::nullopt, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent.value_or("(unset)"));
        ScopedEnv env{{"HTTP_USER_AGENT", c.agent}};
        EXPECT_EQ(IsNetscape4(), c.netscape4);
        EXPECT_EQ(IsFirefox(), c.firefox);
        EXPECT_EQ(IsMacMsie(), c.macMsie);
        EXPECT_EQ(IsMacSafari5(), c.macSafari5);
    }
}

TEST(OutputBrowser, MacFileNamesAreDecodedForMozillaOnly) {
    struct Case {
        Env agent;
        const char* want;
    };
    const Case cases[] = {
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X) Firefox/120.0", "a b\xE3\x81\x82"},
        {kMsieMac, "a+b%E3%81%82"},
        {kFirefox, "a+b%E3%81%82"},
        {std::nullopt, "a+b%E3%81%82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent.value_or("(unset)"));
        ScopedEnv env{{"HTTP_USER_AGENT", c.agent}};
        char name[] = "a+b%E3%81%82";
        CgiDecodeMacFileName(name);
        EXPECT_STREQ(name, c.want);
    }
}

}  // namespace
