// The diagnostic trail: its encoding, its life with the global environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSTrace.h"
#include "tests/cmsbase/CmsBaseFixture.h"
#include "tests/support/HexText.h"

#define CMS_SOURCE_NAME "cmsbase/TrailTest"

namespace {

using testsupport::HexText;

class TrailTest : public cmsbasetest::InstallTree {};

TEST_F(TrailTest, EncodesEachLine) {
    struct Case {
        std::string message;
        std::string want;  // trail after one message on an empty trail
    } cases[] = {
        {"ab\n", "6162\r\n\r\n"},
        {"a\r\nb", "61\r\n62\r\n"},
        {"x\ry", "7879\r\n"},
        {"\xff\x80 ", "ff8020\r\n"},
        {"[cmsbase/CMSioObjApp:12] ret=[-16]",
         HexText("[cmsbase/CMSioObjApp:12] ret=[-16]") + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ClearTrail();
        EXPECT_EQ(TraceMessage("%s", c.message.c_str()), CMS_OK);
        EXPECT_EQ(GetTrail(), c.want);
    }
}

TEST_F(TrailTest, EmptyMessageAddsLineEndOnlyToANonEmptyTrail) {
    EXPECT_EQ(TraceMessage("%s", ""), CMS_OK);
    EXPECT_STREQ(GetTrail(), "");
    TraceMessage("a");
    TraceMessage("%s", "");
    EXPECT_STREQ(GetTrail(), "61\r\n\r\n");
}

TEST_F(TrailTest, LongMessagesAreCutAt8191Bytes) {
    const std::string longText(10000, 'z');
    TraceMessage("%s", longText.c_str());
    EXPECT_EQ(std::string(GetTrail()), HexText(std::string(8191, 'z')) + "\r\n");
}

TEST_F(TrailTest, DecodesBackToItsMessagesOneEntryPerLine) {
    ClearTrail();
    TraceMessage("[a:1] ret=[-16]");
    TraceMessage("two\nlines\r");
    TraceMessage("%s", "");
    TraceMessage("\xff\x01 end");
    EXPECT_EQ(DecodeTrail(GetTrail()),
              (std::vector<std::string>{"[a:1] ret=[-16]", "two", "lines", "\xff\x01 end"}));
    // What no encoder wrote stays as it stands; nothing at all decodes to no line.
    EXPECT_EQ(DecodeTrail("61zz6\r\n\r\n62"), (std::vector<std::string>{"azz6", "b"}));
    EXPECT_TRUE(DecodeTrail("").empty());
    EXPECT_TRUE(DecodeTrail(nullptr).empty());
}

TEST_F(TrailTest, TrailLivesWithTheEnvironment) {
    EXPECT_EQ(GetTrail(), nullptr);
    ClearTrail();  // nothing to clear, and no environment is made
    EXPECT_EQ(GetEnvironment(), nullptr);

    const int line = __LINE__ + 1;
    CMS_TRACE(" ret=[%d]", -16);
    ASSERT_NE(GetEnvironment(), nullptr);  // made by the first trail line
    EXPECT_EQ(GetTrail(),
              HexText("[cmsbase/TrailTest:" + std::to_string(line) + "] ret=[-16]") + "\r\n");
    const std::string before = GetTrail();
    const int nextLine = __LINE__ + 1;
    CMS_TRACE("");
    EXPECT_EQ(GetTrail(),
              before + HexText("[cmsbase/TrailTest:" + std::to_string(nextLine) + "]") + "\r\n");

    ClearTrail();
    EXPECT_STREQ(GetTrail(), "");
    TraceMessage("x");
    DeleteEnvironment();
    EXPECT_EQ(GetTrail(), nullptr);
    TraceMessage("y");
    EXPECT_STREQ(GetTrail(), "79\r\n");  // a new environment starts an empty trail
}

}  // namespace
