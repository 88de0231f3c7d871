// The Flash entry application in process: the four values of the top page and what
// replaces them when the catalogue or the configuration leaves them out.
#include <gtest/gtest.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "mainkrflash/KrAppCgiFlash.h"
#include "tests/support/InProcessRequest.h"
#include "tests/support/InstallTree.h"
#include "tmcom/comCgiOutput.h"

namespace {

class FlashApp : public testing::Test {
  protected:
    void SetUp() override {
        ResetProcessState();
        tree.Write("krwmlpage/ja/krwmlflashtop.html",
                   "st=[$servertype$] dr=[$docroot$] an=[$aname$] lg=[$lang$]\n");
    }
    void TearDown() override { ResetProcessState(); }

    std::string Run(const std::string& query = "", const std::string& cookie = "") {
        testsupport::InProcessRequest request(tree, "krwmlflash.exe",
                                              {{"QUERY_STRING", query}, {"HTTP_COOKIE", cookie}});
        CgiCaptureOutput capture;
        KrAppCgiFlash app;
        result = app.Run(0, nullptr);
        return capture.text();
    }

    testsupport::InstallTree tree;
    int32_t result = -1;
};

TEST_F(FlashApp, TopPageValuesFollowCatalogueAndConfiguration) {
    struct Case {
        const char* name;
        const char* app;      // configuration file text, null: as shipped
        const char* version;  // "version" catalogue text, null: as shipped
        const char* page;
    };
    const Case cases[] = {
        {"shipped", nullptr, nullptr,
         "st=[WIN] dr=[/krwmlroot/] an=[Korvel - Group eMail for Flash] lg=[ja]\n"},
        {"no product name", nullptr, "version=V9\n",
         "st=[WIN] dr=[/krwmlroot/] an=[Korvel - Group eMail for Flash] lg=[ja]\n"},
        {"own product name", nullptr, "verproductflash=Mail & <More>\n",
         "st=[WIN] dr=[/krwmlroot/] an=[Mail &#38; &#60;More&#62;] lg=[ja]\n"},
        {"empty docroot", "docroot=\n", nullptr,
         "st=[WIN] dr=[] an=[Korvel - Group eMail for Flash] lg=[ja]\n"},
        {"lang setting overridden", "lang=en\ndocroot=/r/\n", nullptr,
         "st=[WIN] dr=[/r/] an=[Korvel - Group eMail for Flash] lg=[ja]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessState();
        const std::string shipped = std::string(KRWML_SOURCE_DIR) + "/dist/";
        tree.Write("krwmldata/app",
                   c.app ? c.app : testsupport::ReadFileOrEmpty(shipped + "krwmldata/app"));
        tree.Write("krwmllocal/ja/version",
                   c.version ? c.version
                             : testsupport::ReadFileOrEmpty(shipped + "krwmllocal/ja/version"));
        EXPECT_EQ(Run(), std::string("Content-Type: text/html\n\n") + c.page);
        EXPECT_EQ(result, CMS_OK);
    }
}

TEST_F(FlashApp, EveryRequestGetsTheTopPage) {
    const std::string page =
        "Content-Type: text/html\n\n"
        "st=[WIN] dr=[/krwmlroot/] an=[Korvel - Group eMail for Flash] lg=[ja]\n";
    for (const char* query : {"cmd=open", "pg=list", "lang=en", "rssid=garbage"}) {
        SCOPED_TRACE(query);
        ResetProcessState();
        EXPECT_EQ(Run(query, "lang=en; krwmlsid=x"), page);
        EXPECT_EQ(result, CMS_OK);
    }
}

// The shipped page carries the values the player passes to the movie in hidden inputs, where
// the template engine escapes them for an attribute: a document root or title holding "&",
// "=", a quote or "<" stays one whole value, and no markup gets in.
TEST_F(FlashApp, ShippedPageEscapesValuesInAttributes) {
    const std::string shipped = std::string(KRWML_SOURCE_DIR) + "/dist/";
    tree.Write("krwmldata/app", "docroot=/a&b=\"c\"<d>'/\n");
    tree.Write("krwmllocal/ja/version", "verproductflash=Mail & \"More\"\n");
    // The program renders "ja"; the "en" page is rendered in its place to check it too.
    for (const char* lang : {"ja", "en"}) {
        SCOPED_TRACE(lang);
        ResetProcessState();
        tree.Write(
            "krwmlpage/ja/krwmlflashtop.html",
            testsupport::ReadFileOrEmpty(shipped + "krwmlpage/" + lang + "/krwmlflashtop.html"));
        const std::string page = Run();
        EXPECT_EQ(result, CMS_OK);
        for (const char* want : {
                 "<input type=\"hidden\" name=\"servertype\" VALUE=\"WIN\">",
                 "<input type=\"hidden\" name=\"docroot\" "
                 "VALUE=\"/a&#38;b=&#34;c&#34;&#60;d&#62;'/\">",
                 "<input type=\"hidden\" name=\"lang\" VALUE=\"ja\">",
                 "<script src=\"/a&#38;b=&#34;c&#34;&#60;d&#62;'/krwmlflash.js\"></script>",
                 "<title>Mail &#38; &#34;More&#34;</title>",
             }) {
            EXPECT_NE(page.find(want), std::string::npos) << want << "\n" << page;
        }
        EXPECT_EQ(page.find("\"c\""), std::string::npos) << page;
        EXPECT_EQ(page.find("<d>"), std::string::npos) << page;
    }
}

}  // namespace
