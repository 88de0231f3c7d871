// The HTML converter's building blocks: value conversion with links, part selection by lines
// and markers, UTF-8-aware scans, attribute lookup and the growing buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "foundation/NUHtmlConv.h"
#include "tests/support/TempDir.h"

namespace {

std::string Converted(NUHtmlConv& conv, const std::string& text, int32_t level) {
    char* out = nullptr;
    EXPECT_EQ(conv.Convert(text.c_str(), nullptr, &out, level), 0);
    std::string result = out != nullptr ? out : "<null>";
    free(out);
    return result;
}

TEST(HtmlConvParts, ConvertMakesLinksAtLevelThree) {
    struct Case {
        const char* name;
        const char* text;
        const char* want;
    } cases[] = {
        {"web address before a blank", "see http://example.com/a?b=1&c=2 now",
         "see&nbsp;<A HREF=\"http://example.com/a?b=1&c=2\" target=\"new\">"
         "http://example.com/a?b=1&amp;c=2</A>&nbsp;now"},
        {"scheme in any case, ends at a quote", "HTTPS://x.jp/\"y",
         "<A HREF=\"HTTPS://x.jp/\" target=\"new\">HTTPS://x.jp/</A>&quot;y"},
        {"ftp at the end of the text", "ftp://f.example",
         "<A HREF=\"ftp://f.example\" target=\"new\">ftp://f.example</A>"},
        {"address ends at a multi-byte character", "http://a.jp\xE3\x81\x82",
         "<A HREF=\"http://a.jp\" target=\"new\">http://a.jp</A>\xE3\x81\x82"},
        {"address ends at a less-than sign", "http://a.jp<b>",
         "<A HREF=\"http://a.jp\" target=\"new\">http://a.jp</A>&lt;b&gt;"},
        {"mail address", "to mailto:Taro.Y-1_x@example.co.jp!",
         "to&nbsp;<A "
         "HREF=\"mailto:Taro.Y-1_x@example.co.jp\">mailto:Taro.Y-1_x@example.co.jp</A>!"},
        {"no scheme, no link", "www.example.com", "www.example.com"},
    };
    NUHtmlConv conv;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Converted(conv, c.text, 3), c.want);
    }
    // Below level 3 addresses are only escaped.
    EXPECT_EQ(Converted(conv, "http://a.jp/?x&y", 2), "http://a.jp/?x&amp;y");
}

TEST(HtmlConvParts, ConvertRangeAndArguments) {
    NUHtmlConv conv;
    const char* text = "a<b>c";
    char* out = nullptr;
    ASSERT_EQ(conv.Convert(text, text + 2, &out, 1), 0);
    EXPECT_STREQ(out, "a&lt;");
    free(out);
    EXPECT_EQ(conv.Convert(text, nullptr, &out, 0), HTML_ERR_ARGUMENT);
    EXPECT_EQ(conv.Convert(nullptr, nullptr, &out, 1), HTML_ERR_ARGUMENT);
    EXPECT_EQ(conv.Convert(text + 2, text, &out, 1), HTML_ERR_ARGUMENT);
    // A multi-byte sequence cut short by the end of the range is copied as far as it goes.
    const char cut[] = "x\xE3\x81";
    ASSERT_EQ(conv.Convert(cut, nullptr, &out, 2), 0);
    EXPECT_STREQ(out, cut);
    free(out);
}

TEST(HtmlConvParts, ExtractPartByLinesAndMarkers) {
    const std::string text = "one\n<!--S-->\nthree\n<!--E-->\nfive\n";
    struct Case {
        const char* name;
        int32_t startLine, lastLine;
        const char *startMarker, *endMarker;
        const char* want;
    } cases[] = {
        {"whole text by default", 1, 0, nullptr, nullptr, "one\n<!--S-->\nthree\n<!--E-->\nfive\n"},
        {"line range", 2, 3, nullptr, nullptr, "<!--S-->\nthree\n"},
        {"start line only", 5, 0, nullptr, nullptr, "five\n"},
        {"non-positive start line means the first", 0, 1, nullptr, nullptr, "one\n"},
        {"end marker only", 1, 0, nullptr, "<!--E-->", "one\n<!--S-->\nthree\n"},
        {"start marker only", 1, 0, "<!--S-->", nullptr, "three\n<!--E-->\nfive\n"},
        {"between markers", 1, 0, "<!--S-->", "<!--E-->", "three\n"},
        {"markers win over lines", 4, 1, "<!--S-->", "<!--E-->", "three\n"},
        {"marker compared with letter case", 1, 0, "<!--s-->", nullptr,
         "one\n<!--S-->\nthree\n<!--E-->\nfive\n"},
        {"marker is a prefix, first line wins", 1, 0, "<!--", nullptr, "three\n<!--E-->\nfive\n"},
        {"end marker line ends the visit", 1, 0, "<!--E-->", "<!--S-->", "one\n"},
    };
    testsupport::TempDir dir;
    testsupport::WriteFileOrFail(dir.at("t.html"), text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NUHtmlConv conv;
        std::string rendered;
        conv.SetOutput([](void* ctx, const char* b,
                          size_t n) { static_cast<std::string*>(ctx)->append(b, n); },
                       &rendered);
        conv.SetTemplate(dir.at("t.html").c_str());
        conv.SetStartLine(c.startLine);
        conv.SetLastLine(c.lastLine);
        conv.SetStartMarker(c.startMarker);
        conv.SetEndMarker(c.endMarker);
        EXPECT_EQ(conv.Render(), 0);
        EXPECT_EQ(rendered, c.want);
    }
}

TEST(HtmlConvParts, StartMarkerOnTheLastLineLeavesTheStart) {
    testsupport::TempDir dir;
    testsupport::WriteFileOrFail(dir.at("t.html"), "a\n<!--S-->");
    NUHtmlConv conv;
    ASSERT_EQ(conv.ReadFile(dir.at("t.html").c_str(), nullptr), HTML_ERR_ARGUMENT);
    char* part = nullptr;
    EXPECT_EQ(conv.ExtractPart(&part), HTML_ERR_ARGUMENT);  // nothing loaded yet
    std::string rendered;
    conv.SetOutput(
        [](void* ctx, const char* b, size_t n) { static_cast<std::string*>(ctx)->append(b, n); },
        &rendered);
    conv.SetTemplate(dir.at("t.html").c_str());
    conv.SetStartMarker("<!--S-->");
    EXPECT_EQ(conv.Render(), 0);
    EXPECT_EQ(rendered, "a\n<!--S-->");
}

TEST(HtmlConvParts, ScansStepOverMultiByteSequences) {
    NUHtmlConv conv;
    // Bytes of a sequence are never taken for markup, even in malformed text.
    const char text[] = "\xE3<\x81<x";
    EXPECT_EQ(conv.FindChar(text, '<'), text + 3);
    EXPECT_EQ(conv.FindChar("abc", '<'), nullptr);
    EXPECT_EQ(conv.FindChar(nullptr, '<'), nullptr);
    const char cutShort[] = "a\xF0<";  // sequence cut short by the terminator
    EXPECT_EQ(conv.FindChar(cutShort, '>'), nullptr);

    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"<p class=x>hello</p>", "<P CLASS=x>hello</P>"},
        {"<a title=\"quoted text\" href=x>", "<A TITLE=\"quoted text\" HREF=x>"},
        {"<td\xE3\x81\x82width=1>", "<TD\xE3\x81\x82WIDTH=1>"},
        {"<b>\xE3", "<B>\xE3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> buffer(c.text, c.text + strlen(c.text) + 1);
        conv.UppercaseTags(buffer.data());
        EXPECT_STREQ(buffer.data(), c.want);
    }
}

TEST(HtmlConvParts, FindAttributeStaysInsideTheTag) {
    NUHtmlConv conv;
    struct Case {
        const char* tag;
        const char* name;
        const char* want;  // null: not found
    } cases[] = {
        {"<INPUT NAME=\"a b\" VALUE=x>", "NAME", "a b"},
        {"<INPUT NAME=\"a b\" VALUE=x>", "VALUE", "x"},
        {"<INPUT NAME=abc>", "NAME", "abc"},
        {"<INPUT NAME=\"open>", "NAME", "open"},
        {"<INPUT TYPE=text> NAME=outside", "NAME", nullptr},
        {"<INPUT name=lower>", "NAME", nullptr},
        {"<INPUT NAME=", "NAME", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const char* start = nullptr;
        const char* end = nullptr;
        EXPECT_EQ(conv.FindAttribute(c.tag, c.name, &start, &end), 0);
        if (c.want == nullptr) {
            EXPECT_EQ(start, nullptr);
        } else {
            ASSERT_NE(start, nullptr);
            EXPECT_EQ(std::string(start, end), c.want);
        }
    }
    const char* start;
    EXPECT_EQ(conv.FindAttribute(nullptr, "NAME", &start, &start), HTML_ERR_ARGUMENT);
}

TEST(HtmlConvParts, BuffersGrowAndKeepTheirText) {
    NUHtmlConv conv;
    int32_t size = 4;
    char* buffer = static_cast<char*>(calloc(size, 1));
    ASSERT_EQ(conv.AppendBytes(&buffer, &size, "ab", 2), 0);
    EXPECT_EQ(size, 4);
    ASSERT_EQ(conv.AppendBytes(&buffer, &size, "cdef", 4), 0);
    EXPECT_EQ(size, 16);  // twice (size + count)
    EXPECT_STREQ(buffer, "abcdef");
    ASSERT_EQ(conv.GrowBuffer(&buffer, &size, 0), 0);
    EXPECT_EQ(size, 32);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(buffer[31], 0);
    EXPECT_EQ(conv.GrowBuffer(&buffer, &size, 8), HTML_ERR_ARGUMENT);  // would drop text
    EXPECT_EQ(conv.AppendBytes(&buffer, &size, nullptr, 3), HTML_ERR_ARGUMENT);
    EXPECT_EQ(conv.AppendBytes(&buffer, &size, "x", -1), HTML_ERR_ARGUMENT);
    EXPECT_STREQ(buffer, "abcdef");
    free(buffer);
    EXPECT_EQ(conv.GrowBuffer(nullptr, &size, 0), HTML_ERR_ARGUMENT);
}

TEST(HtmlConvParts, ProcessHtmlOfEmptyAndUnclosedText) {
    NUHtmlConv conv;
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(conv.ProcessHtml("", &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(conv.ProcessHtml(nullptr, &out), HTML_ERR_ARGUMENT);
    ASSERT_EQ(conv.SetVariable("x", "v", 0), 0);
    // A tag without ">" ends at its line feed, or at the end of the text.
    ASSERT_EQ(conv.ProcessHtml("<input name=x\nrest", &out), 0);
    EXPECT_STREQ(out, "<INPUT VALUE=\"v\"  NAME=x\nrest");
    free(out);
    ASSERT_EQ(conv.ProcessHtml("a <input name=x", &out), 0);
    EXPECT_STREQ(out, "a <INPUT VALUE=\"v\"  NAME=x");
    free(out);
}

}  // namespace
