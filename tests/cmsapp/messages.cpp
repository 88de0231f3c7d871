// Result-code messages: the lookup in the language's "message" file, the error log file, and
// the shipped message files of every language.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "cmsapp/CMSApp.h"
#include "cmsapp/CMSResult.h"
#include "cmsapp/CMSUserCodes.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsbase/CMSTrace.h"
#include "tests/support/InstallTree.h"
#include "tests/support/TreeApp.h"
#include "tests/support/TreeListing.h"

namespace {

using testsupport::TreeApp;

class Messages : public testing::Test {
  protected:
    void SetUp() override {
        ResetProcessState();
        tree.Write("krwmllocal/ja/message",
                   "-901=E,Broken card file\n"
                   "-902=E,\n"
                   "-903=x\n"
                   "-904=C,Really?\n"
                   "-905=Plain text without kind\n");
        app = std::make_unique<TreeApp>(tree.root());
        ASSERT_EQ(app->Initialize(0, nullptr), CMS_OK);
    }
    void TearDown() override {
        app->Terminate(CMS_OK);
        app.reset();
        ResetProcessState();
    }
    testsupport::InstallTree tree;
    std::unique_ptr<TreeApp> app;
};

TEST_F(Messages, GetMessageSplitsTheKindLetterOnlyFromALongerValue) {
    struct Case {
        int32_t code;
        const char* text;
        const char* kind;  // null: the kind output stays untouched
    };
    const Case cases[] = {
        {-901, "Broken card file", "E,Broken card file"},
        {-902, "E,", nullptr},  // exactly two characters: whole value, no kind
        {-903, "x", nullptr},
        {-904, "Really?", "C,Really?"},
        {-905, "Plain text without kind", nullptr},
        {-906, "-906", nullptr},  // no entry: the code's own digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const char* text = nullptr;
        const char* kind = "untouched";
        int32_t flag = -1;
        app->GetMessage(c.code, &text, &kind, &flag);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        EXPECT_STREQ(kind, c.kind ? c.kind : "untouched");
        EXPECT_EQ(flag, 0);
    }
}

TEST_F(Messages, ACodeWithoutEntryIsRememberedAndTheFlagFollowsTheSecondDetail) {
    const char* first = nullptr;
    app->GetMessage(-907, &first, nullptr, nullptr);
    const char* second = nullptr;
    app->GetMessage(-907, &second, nullptr, nullptr);
    EXPECT_STREQ(first, "-907");
    EXPECT_EQ(first, second);  // the same stored entry, found the second time

    app->SecondDetail().SetValue("more");
    int32_t flag = 0;
    app->GetMessage(-901, &first, nullptr, &flag);
    EXPECT_EQ(flag, 1);
    // Without a text output nothing happens: no flag, no kind.
    const char* kind = "untouched";
    flag = 7;
    app->GetMessage(-901, nullptr, &kind, &flag);
    EXPECT_EQ(flag, 7);
    EXPECT_STREQ(kind, "untouched");
}

TEST_F(Messages, ErrorLogFileNameKeepsOnlySafeCharactersOfThePrefix) {
    struct Case {
        const char* prefix;
        const char* kind;
        const char* wantStart;
        const char* wantLine;
    };
    const Case cases[] = {
        {"err", "E,Broken", "err.", "-10028:E:Broken card file"},
        {"err../../x", "W,x", "errx.", "-10028:W:Broken card file"},
        {"errcmd;rm -rf /", nullptr, "errcmdrm-rf.", "-10028::Broken card file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        testsupport::InstallTree fresh;  // a tmp directory of its own per case
        TreeApp local(fresh.root());
        ASSERT_EQ(local.Initialize(0, nullptr), CMS_OK);
        TraceMessage("[test:1] ret=[%d]", -1);
        local.ErrorLogPrefix().SetValue(c.prefix);
        local.WriteErrorLog(CMS_ERR_CARDDB, "Broken card file", c.kind);

        const std::string tmp = fresh.shareDir() + "tmp";
        std::string file;
        const std::string log = testsupport::OnlyFileIn(tmp, &file);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file.rfind(c.wantStart, 0), 0u) << file;
        EXPECT_EQ(file.substr(file.size() - 4), ".txt");
        EXPECT_NE(log.find(c.wantLine), std::string::npos) << log;
        EXPECT_NE(log.find("5b746573743a315d"), std::string::npos) << log;  // "[test:1]" in hex
        EXPECT_STREQ(GetTrail(), "");  // the trail went into the file
        local.Terminate(CMS_OK);
    }
}

// Every code that can reach a user has a message with a kind letter and a text in the "message"
// file of every shipped language.
TEST(ShippedMessages, EveryCodeThatCanReachAUserHasALineInEachLanguage) {
    for (const char* lang : {"ja", "en"}) {
        SCOPED_TRACE(lang);
        std::ifstream in(std::string(KRWML_SOURCE_DIR) + "/dist/krwmllocal/" + lang + "/message");
        ASSERT_TRUE(in) << "no message file";
        std::map<int32_t, std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == ';') continue;
            const size_t eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            lines[std::stoi(line.substr(0, eq))] = line.substr(eq + 1);
        }
        for (int32_t code : kCodesReachingUser) {
            SCOPED_TRACE(code);
            auto it = lines.find(code);
            ASSERT_NE(it, lines.end()) << "missing";
            const std::string& value = it->second;
            ASSERT_GT(value.size(), 2u);
            EXPECT_EQ(value[1], ',');
            EXPECT_NE(std::string("CcEPW").find(value[0]), std::string::npos) << value;
        }
    }
}

}  // namespace
