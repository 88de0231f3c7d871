// Message pages: the template chosen by the message's kind letter, the sections written
// between the marker lines, hidden fields of a confirmation, and the plain-text fallback.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSAppCgi.h"
#include "cmsappcgi/CMSWnMessage.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsbase/CMSTrace.h"
#include "tests/support/InProcessRequest.h"
#include "tests/support/InstallTree.h"
#include "tests/support/TempDir.h"
#include "tmcom/comCgiOutput.h"

namespace {

class PageApp : public CMSAppCgi {
  public:
    PageApp() { SetHtmlErrorPages(true); }
    int32_t Process() override { return CMS_OK; }
};

// A template whose every part is recognisable in the output; `body` holds its marker pair.
std::string Template(const std::string& label, const std::string& body) {
    return "<html><head>\n<!--meta_s-->\nold meta\n<!--meta_e-->\n<title>$aname$</title>\n"
           "<!--css_s-->\nold css\n<!--css_e-->\n</head><body>\n" +
           label + " msg=[$msg$] add=[$msgadd$] cancel=[$cancelhref$] ver=[$ver$]\n" + body +
           "</body></html>\n";
}

const char kTrailPair[] = "<!--\n<!--dmsg_s\nold trail\n<!--dmsg_e\n-->\n";
const char kInputPair[] = "<form>\n<!--input_s-->\nold inputs\n<!--input_e-->\n</form>\n";

class MessagePage : public testing::Test {
  protected:
    void SetUp() override {
        ResetProcessState();
        tree.Write("krwmllocal/ja/message",
                   "-901=C,Delete it?\n-902=c,Go back?\n-903=E,Broken\n-904=e,Lower e\n"
                   "-905=P,Program\n-906=W,Careful  now\n\tline two\n");
        tree.Write("krwmlpage/ja/krwmlmsgwarn.html", Template("WARN", kTrailPair));
        tree.Write("krwmlpage/ja/krwmlmsgerr.html", Template("ERR", kTrailPair));
        tree.Write("krwmlpage/ja/krwmlmsgconfirm.html", Template("CONFIRM", kInputPair));
        tree.Write("krwmlpage/ja/krrcommsgwarn.html", Template("CALLER", kTrailPair));
    }
    void TearDown() override { ResetProcessState(); }

    // Shows the message page of `code` for a GET request with `query` in `language`.
    std::string Show(int32_t code, const char* page, const std::string& query = "cmd=go on",
                     const std::string& language = "ja") {
        testsupport::InProcessRequest request(
            tree, "probe.exe", {{"QUERY_STRING", query}, {"HTTP_COOKIE", "lang=" + language}});
        PageApp app;
        testsupport::StartRequest(app);
        CgiCaptureOutput capture;
        result = app.OutputError(code, 0, page, nullptr);
        app.Terminate(CMS_OK);
        return capture.text();
    }

    testsupport::InstallTree tree;
    int32_t result = 0;
};

TEST_F(MessagePage, KindLetterChoosesTheTemplateAndTheBodySection) {
    struct Case {
        int32_t code;
        const char* page;
        const char* label;
        bool hiddenFields;
        const char* cancel;
    };
    // Only confirmations set "cancelhref"; elsewhere the marker stays as written.
    const char* unset = "$cancelhref$";
    const Case cases[] = {
        {-906, nullptr, "WARN", false, unset},
        {-903, nullptr, "ERR", false, unset},
        {-905, nullptr, "ERR", false, unset},
        {-904, nullptr, "WARN", false, unset},  // only upper-case E and P choose the error page
        {-907, nullptr, "WARN", false, unset},  // no entry: the code's own digits, no kind
        {-901, nullptr, "CONFIRM", true, "probe.exe?pg=go+on"},
        {-902, nullptr, "CONFIRM", true, "javascript:history.back();"},
        {-903, "krrcommsgwarn.html", "CALLER", false, unset},  // a caller's page stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ResetProcessState();
        const std::string out = Show(c.code, c.page);
        EXPECT_EQ(result, CMS_OK);
        EXPECT_NE(out.find(std::string(c.label) + " msg=["), std::string::npos) << out;
        EXPECT_NE(out.find("cancel=[" + std::string(c.cancel) + "]"), std::string::npos) << out;
        EXPECT_EQ(out.find("old "), std::string::npos) << out;  // marker sections replaced
        EXPECT_EQ(out.find("<INPUT type=\"hidden\"") != std::string::npos, c.hiddenFields) << out;
        EXPECT_NE(
            out.find("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">"),
            std::string::npos);
    }
}

TEST_F(MessagePage, WarningPageIsWrittenSectionBySection) {
    TraceMessage("[test:1]");
    const std::string out = Show(-906, nullptr);
    const std::string head =
        "Content-Type: text/html\n\n<HTML><HEAD>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Korvel - Group eMail</TITLE>\n"
        "<LINK type=\"text/css\" rel=\"StyleSheet\" href=\"/krwmlroot/css/config/all.css\">\n"
        "</HEAD><BODY>\n"
        "WARN msg=[Careful&nbsp;&nbsp;now<BR>\nline&nbsp;two] add=[] cancel=[$cancelhref$] "
        "ver=[V2.0IR4.0]\n"
        "<!--\n";
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    const std::string tail = "-->\n</BODY></HTML>\n";
    ASSERT_GE(out.size(), head.size() + tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // Between them: the diagnostic trail, hexadecimal lines ending in CR LF.
    const std::string trail = out.substr(head.size(), out.size() - head.size() - tail.size());
    EXPECT_EQ(trail.rfind("5b746573743a315d\r\n", 0), 0u) << trail;  // "[test:1]"
    EXPECT_EQ(trail.find_first_not_of("0123456789abcdef\r\n"), std::string::npos) << trail;
}

TEST_F(MessagePage, ConfirmationCarriesEveryParameterEscaped) {
    const std::string out = Show(-901, nullptr, "cmd=del&a%3Cb=x%22y&a%3Cb=2");
    EXPECT_NE(out.find("<INPUT type=\"hidden\" name=\"cmd\" value=\"del\">\n"
                       "<INPUT type=\"hidden\" name=\"a&#60;b\" value=\"x&#34;y\">\n"
                       "<INPUT type=\"hidden\" name=\"a&#60;b\" value=\"2\">\n"),
              std::string::npos)
        << out;
}

TEST_F(MessagePage, CancelLinkCannotBeBrokenOutOfByTheCommand) {
    const std::string out = Show(-901, nullptr, "cmd=x%22%3E%3Cscript%3E");
    EXPECT_NE(out.find("cancel=[probe.exe?pg=x%22%3E%3Cscript%3E]"), std::string::npos) << out;
    EXPECT_EQ(out.find("<script>"), std::string::npos);
}

TEST_F(MessagePage, CallerTemplateKeepsItsTagCase) {
    const std::string out = Show(-906, "krrcommsgwarn.html");
    EXPECT_NE(out.find("<title>Korvel - Group eMail</title>"), std::string::npos) << out;
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(MessagePage, ShippedTemplatesWriteThePageOnceForEveryKind) {
    const char* const shipped[] = {"krwmlmsgwarn.html", "krwmlmsgerr.html",
                                   "krwmlmsgconfirm.html", "krrcommsgwarn.html"};
    const std::string messages =
        "-901=C,Delete it?\n-902=c,Go back?\n-903=E,Broken\n-904=e,Lower e\n"
        "-905=P,Program\n-906=W,Careful\n";
    for (const char* language : {"ja", "en"}) {
        const std::string lang = language;
        tree.Write("krwmllocal/" + lang + "/message", messages);
        for (const char* name : shipped) {
            const std::string page = "krwmlpage/" + lang + "/" + name;
            tree.Write(page, testsupport::ReadFileOrEmpty(std::string(KRWML_SOURCE_DIR) +
                                                          "/dist/" + page));
        }
        // Chosen by the kind, or named by the caller and then used for every kind.
        std::vector<const char*> pages(std::begin(shipped), std::end(shipped));
        pages.push_back(nullptr);
        for (const char* page : pages) {
            for (int32_t code : {-901, -902, -903, -904, -905, -906, -907}) {
                SCOPED_TRACE(lang + " " + (page ? page : "by kind") + " " +
                             std::to_string(code));
                ResetProcessState();
                TraceMessage("[test:1]");
                std::string out = Show(code, page, "cmd=go", lang);
                EXPECT_EQ(result, CMS_OK);
                // Tag names are upper-cased unless the caller named the page: compare in one case.
                for (char& c : out) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                EXPECT_EQ(CountOf(out, "<!doctype html>"), 1u) << out;
                EXPECT_EQ(CountOf(out, "</html>"), 1u) << out;
                const size_t hidden = out.find("<input type=\"hidden\" name=\"cmd\" value=\"go\">");
                const size_t trail = out.find("5b746573743a315d\r\n");  // "[test:1]"
                if (code == -901 || code == -902) {
                    // The fields of a confirmation go inside the page's form.
                    ASSERT_NE(hidden, std::string::npos) << out;
                    const size_t form = out.rfind("<form", hidden);
                    ASSERT_NE(form, std::string::npos) << out;
                    EXPECT_GT(out.find("</form>", form), hidden) << out;
                    EXPECT_EQ(trail, std::string::npos) << out;
                } else {
                    // The trail of a warning or error goes inside a comment.
                    ASSERT_NE(trail, std::string::npos) << out;
                    const size_t comment = out.rfind("<!--\n", trail);
                    ASSERT_NE(comment, std::string::npos) << out;
                    EXPECT_GT(out.find("-->", comment), trail) << out;
                    EXPECT_EQ(hidden, std::string::npos) << out;
                }
            }
        }
    }
}

TEST_F(MessagePage, MissingTemplateFallsBackToPlainText) {
    tree.Remove("krwmlpage/ja/krwmlmsgwarn.html");
    const std::string out = Show(-906, nullptr);
    EXPECT_EQ(result, CMS_ERR_PAGE_RENDER);
    EXPECT_EQ(out, "Content-Type: text/html\n\nerror [-906]\n");
}

}  // namespace
