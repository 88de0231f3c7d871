// The HTML escaper, the link converter and their allocating wrapper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tmcom/comCgiEscape.h"
#include "tmcom/comCgiOutput.h"

namespace {

std::string EscapeToBuffer(const std::string& text, int lineBreaks, int named) {
    std::vector<char> buffer(text.size() * kCgiEscapeBytesPerByte + 1, '#');
    CgiEscapeHtml(buffer.data(), text.c_str(), lineBreaks, named);
    return buffer.data();
}

std::string EscapeToResponse(const std::string& text, int lineBreaks, int named) {
    CgiCaptureOutput capture;
    CgiEscapeHtml(nullptr, text.c_str(), lineBreaks, named);
    return capture.text();
}

std::string LinksToBuffer(const std::string& text, int lineBreaks, int join) {
    std::vector<char> buffer(text.size() * kCgiLinkBytesPerByte + 1, '#');
    EXPECT_EQ(CgiConvertLinks(buffer.data(), text.c_str(), lineBreaks, join), buffer.data());
    return buffer.data();
}

std::string Link(const std::string& url, bool mailto = false) {
    return "<a href=\"" + url + (mailto ? "\">" : "\" target=\"new\">") + url + "</a>";
}

TEST(EscapeHtml, EntitySetsLineBreaksAndSpaces) {
    struct Case {
        const char* label;
        std::string text;
        int lineBreaks;
        int named;
        std::string want;
    };
    const Case cases[] = {
        {"named references", "a<b & 'c' \"d\">", 0, 1,
         "a&lt;b &amp; &apos;c&apos; &quot;d&quot;&gt;"},
        {"numeric references", "a<b & 'c' \"d\">", 0, 0, "a&#60;b &#38; 'c' &#34;d&#34;&#62;"},
        {"CR LF with line breaks", "x\r\ny", 1, 0, "x<br>\ny"},
        {"CR LF without line breaks", "x\r\ny", 0, 1, "x\ny"},
        {"spaces stay in a buffer", "a   b", 1, 0, "a   b"},
        {"multibyte text passes", "\xE6\x97\xA5\xE6\x9C\xAC<", 0, 1,
         "\xE6\x97\xA5\xE6\x9C\xAC&lt;"},
        {"empty text", "", 1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(EscapeToBuffer(c.text, c.lineBreaks, c.named), c.want);
    }
}

TEST(EscapeHtml, ResponseKeepsRunsOfSpacesWithLineBreaks) {
    EXPECT_EQ(EscapeToResponse("a   b", 1, 0), "a&nbsp;&nbsp; b");
    EXPECT_EQ(EscapeToResponse("a   b", 0, 0), "a   b");
    EXPECT_EQ(EscapeToResponse("<x>\r\n", 1, 1), "&lt;x&gt;<br>\n");
    // Longer than the writer's block, so it arrives in several pieces.
    std::string many(10000, '&');
    std::string want;
    for (int i = 0; i < 10000; ++i) want += "&amp;";
    EXPECT_EQ(EscapeToResponse(many, 0, 1), want);
}

TEST(ConvertLinks, UrlsBecomeLinks) {
    struct Case {
        const char* label;
        std::string text;
        int join;
        std::string want;
    };
    const Case cases[] = {
        {"ampersand in address and text, full stop belongs", "see http://x.jp/q?a=1&b=2.", 0,
         "see " + Link("http://x.jp/q?a=1&#38;b=2.")},
        {"mailto without target", "mailto:taro@x.jp", 0, Link("mailto:taro@x.jp", true)},
        {"ftp with target", "ftp://f.jp/a", 0, Link("ftp://f.jp/a")},
        {"https", "(https://s.jp)", 0, "(" + Link("https://s.jp") + ")"},
        {"ends before <", "http://x.jp<b>", 0, Link("http://x.jp") + "&#60;b&#62;"},
        {"ends before multibyte", "http://x.jp\xE3\x81\x82", 0,
         Link("http://x.jp") + "\xE3\x81\x82"},
        {"case matters", "HTTP://x.jp", 0, "HTTP://x.jp"},
        {"bare beginning is a link", "http://", 0, Link("http://")},
        {"two URLs", "http://a.jp http://b.jp", 0, Link("http://a.jp") + " " + Link("http://b.jp")},
        {"joined across CR LF", "http://x.jp/a\r\nbc d", 1, Link("http://x.jp/a\r\nbc") + " d"},
        {"joined across LF", "http://x.jp/a\nbc", 1, Link("http://x.jp/a\nbc")},
        {"break then space ends", "http://x.jp/a\r\n b", 1, Link("http://x.jp/a") + "\n b"},
        {"break then new URL ends", "http://a.jp\nhttp://b.jp", 1,
         Link("http://a.jp") + "\n" + Link("http://b.jp")},
        {"break at end ends", "http://a.jp\n", 1, Link("http://a.jp") + "\n"},
        {"no joining: break ends", "http://x.jp/a\r\nbc", 0, Link("http://x.jp/a") + "\nbc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(LinksToBuffer(c.text, 0, c.join), c.want);
    }
}

TEST(ConvertLinks, TextOutsideUrls) {
    EXPECT_EQ(LinksToBuffer("\"a&b\" <c> 'd'", 0, 0), "&#34;a&#38;b&#34; &#60;c&#62; 'd'");
    EXPECT_EQ(LinksToBuffer("a\r\nb\rc", 1, 0), "a<br>\nb\rc");
    EXPECT_EQ(LinksToBuffer("a\nb", 0, 0), "a\nb");
    EXPECT_EQ(LinksToBuffer("a   b", 0, 0), "a&nbsp;&nbsp; b");
    CgiCaptureOutput capture;
    EXPECT_EQ(CgiConvertLinks(nullptr, "go http://x.jp", 1, 1), nullptr);
    EXPECT_EQ(capture.text(), "go " + Link("http://x.jp"));
}

TEST(ConvertLinks, LongUrlIsCutAndTheRestIsText) {
    std::string url = "http://x.jp/" + std::string(6000 - 12, 'a');
    std::string converted = LinksToBuffer(url, 0, 0);
    std::string head = url.substr(0, 5109);
    EXPECT_EQ(converted, Link(head) + url.substr(5109));
    // A long run of "&" inside a URL stays within the allocated size.
    std::string amps = "http://x.jp/?" + std::string(3000, '&');
    char* out = CgiEscapeAlloc(amps.c_str(), 1, 0, 0, 0, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(strncmp(out, "<a href=\"http://x.jp/?&#38;", 27), 0);
    EXPECT_LE(strlen(out), amps.size() * kCgiLinkBytesPerByte);
    free(out);
}

TEST(EscapeAlloc, ChoosesTheConverterAndTheDestination) {
    EXPECT_EQ(CgiEscapeAlloc(nullptr, 0, 0, 0, 0, 0), nullptr);
    struct Case {
        const char* label;
        int links;
        int lineBreaks;
        int named;
        int join;
        std::string want;
    };
    const Case cases[] = {
        {"escaper, numeric", 0, 0, 0, 0, "a&#60;b 'c'\nhttp://x.jp"},
        {"escaper, named, line breaks", 0, 1, 1, 0, "a&lt;b &apos;c&apos;<br>\nhttp://x.jp"},
        {"links", 1, 1, 0, 1, "a&#60;b 'c'<br>\n" + Link("http://x.jp")},
    };
    const char* text = "a<b 'c'\r\nhttp://x.jp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char* out = CgiEscapeAlloc(text, c.links, c.lineBreaks, 0, c.named, c.join);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), c.want);
        free(out);
        CgiCaptureOutput capture;
        EXPECT_EQ(CgiEscapeAlloc(text, c.links, c.lineBreaks, 1, c.named, c.join), nullptr);
        EXPECT_EQ(capture.text(), c.want);
    }
}

TEST(EscapeAlloc, WorstCaseInputsFitTheAllocation) {
    // Each text makes the most output per byte for its converter; the sanitizer build
    // reports any write past the allocation.
    const std::string texts[] = {std::string(500, '"'), std::string(500, '\n'),
                                 std::string(500, ' '), "ftp://&" + std::string(200, '&'),
                                 "ftp://a ftp://b ftp://c mailto:"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 12));
        for (int links = 0; links <= 1; ++links) {
            char* out = CgiEscapeAlloc(text.c_str(), links, 1, 0, 1, 1);
            ASSERT_NE(out, nullptr);
            size_t bound = text.size() * (links ? kCgiLinkBytesPerByte : kCgiEscapeBytesPerByte);
            EXPECT_LE(strlen(out), bound);
            free(out);
        }
    }
}

}  // namespace
