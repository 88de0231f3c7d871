// The page renderer on its own: catalogue fallbacks of the standard values, the style sheet
// section, and the form-submission flow (commit, then redirect).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSAppCgi.h"
#include "cmsappcgi/CMSWn.h"
#include "cmsbase/CMSProcessState.h"
#include "tests/support/InProcessRequest.h"
#include "tests/support/InstallTree.h"
#include "tmcom/comCgiOutput.h"

namespace {

class PageApp : public CMSAppCgi {
  public:
    int32_t Process() override { return CMS_OK; }
};

// A page whose form step returns a scripted result and query.
class FormPage : public CMSWn {
  public:
    FormPage(CMSAppCgi* app, int32_t result, const char* query)
        : CMSWn(app), result_(result), query_(query) {}
    int32_t ExecuteForm(char* query, size_t size) override {
        snprintf(query, size, "%s", query_);
        return result_;
    }

  private:
    int32_t result_;
    const char* query_;
};

class PageRender : public testing::Test {
  protected:
    void SetUp() override {
        ResetProcessState();
        tree.Write("krwmlpage/ja/plain.html",
                   "<!--meta_s-->\n<!--meta_e-->\n[$aname$]\n<!--css_s-->\n<!--css_e-->\n"
                   "ver=[$ver$] aname=[$aname$] cmd=[$cmd$] form=[$form$]\n");
    }
    void TearDown() override { ResetProcessState(); }

    // Runs `body` with an initialised application for a GET request with `query`.
    template <typename Body>
    std::string WithApp(const std::string& query, Body body) {
        testsupport::InProcessRequest request(tree, "page.exe", {{"QUERY_STRING", query}});
        PageApp app;
        testsupport::StartRequest(app);
        EXPECT_EQ(app.CMSApp::Prepare(0, nullptr), CMS_OK);
        CgiCaptureOutput capture;
        body(app);
        app.Terminate(CMS_OK);
        return capture.text();
    }

    testsupport::InstallTree tree;
};

TEST_F(PageRender, StandardValuesFallBackOnlyForMissingCatalogueEntries) {
    struct Case {
        const char* version;  // the "version" catalogue file
        const char* styleSheet;
        std::string want;
    };
    const std::string link =
        "<LINK type=\"text/css\" rel=\"StyleSheet\" href=\"/krwmlroot/css/own.css\">\n";
    const Case cases[] = {
        {"version=V7\nverproduct=Own Mail\n", "own.css",
         "[Own Mail]\n" + link + "ver=[V7] aname=[Own Mail] cmd=[a&amp;b] form=[page.exe]\n"},
        {"; nothing\n", "own.css",
         "[Korvel - Group eMail]\n" + link +
             "ver=[V2.0IR4.0] aname=[Korvel - Group eMail] cmd=[a&amp;b] form=[page.exe]\n"},
        // Empty entries: "ver" falls back, "aname" stays empty. Without a style sheet the
        // section is not rendered separately, so its marker lines pass through.
        {"version=\nverproduct=\n", "",
         "[]\n<!--CSS_S-->\n<!--CSS_E-->\nver=[V2.0IR4.0] aname=[] cmd=[a&amp;b] "
         "form=[page.exe]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ResetProcessState();
        tree.Write("krwmllocal/ja/version", c.version);
        const std::string out = WithApp("cmd=a%26b", [&](PageApp& app) {
            CMSWn page(&app);
            page.SetTemplateName("plain.html");
            page.SetStyleSheetName(c.styleSheet);
            EXPECT_EQ(page.Show(), CMS_OK);
        });
        EXPECT_EQ(out,
                  "Content-Type: text/html\n\n"
                  "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n" +
                      c.want);
    }
}

TEST_F(PageRender, MissingTemplateFailsAtTheHeadSection) {
    const std::string out = WithApp("", [&](PageApp& app) {
        CMSWn page(&app);
        page.SetTemplateName("absent.html");
        EXPECT_EQ(page.Show(), CMS_ERR_PAGE_RENDER);
    });
    EXPECT_EQ(out, "Content-Type: text/html\n\n");
}

TEST_F(PageRender, SubmitRedirectsToThePageOrToTheProgram) {
    struct Case {
        int32_t formResult;
        const char* query;
        int32_t want;
        const char* location;  // null: no redirect
    };
    const Case cases[] = {
        {1, "id=7", CMS_OK, "page.exe?pg=edit&id=7"},
        {0, "id=7", CMS_OK, "page.exe?id=7"},
        {0, "", CMS_OK, "page.exe?"},
        {CMS_ERR_NULL_ARGUMENT, "", CMS_ERR_NULL_ARGUMENT, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formResult);
        ResetProcessState();
        const std::string out = WithApp("cmd=edit", [&](PageApp& app) {
            FormPage page(&app, c.formResult, c.query);
            EXPECT_EQ(page.Submit(), c.want);
        });
        EXPECT_EQ(out, c.location ? std::string("Status: 302 Moved Temporarily\nLocation: ") +
                                        c.location + "\n\n"
                                  : std::string());
    }
}

TEST_F(PageRender, ComSelectOptionCarriesTheCatalogueText) {
    const std::string out = WithApp("", [&](PageApp& app) {
        CMSWn page(&app);
        EXPECT_EQ(page.WriteComSelect(), CMS_OK);
    });
    EXPECT_EQ(out, "<OPTION value=\"\">（選択してください）\n");
}

}  // namespace
