// Rendering templates with the HTML converter: markers, value levels, sections, form filling,
// and the failures of Render.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "foundation/NUHtmlConv.h"
#include "tests/support/TempDir.h"

namespace {

void Capture(void* context, const char* bytes, size_t length) {
    static_cast<std::string*>(context)->append(bytes, length);
}

// One converter with its template file in a temporary directory and its output in a string.
struct Page {
    testsupport::TempDir dir;
    NUHtmlConv conv;
    std::string out;

    explicit Page(const std::string& text) {
        conv.SetOutput(&Capture, &out);
        testsupport::WriteFileOrFail(dir.at("t.html"), text);
        conv.SetTemplate(dir.at("t.html").c_str());
    }
    std::string Render() {
        out.clear();
        EXPECT_EQ(conv.Render(), 0);
        return out;
    }
};

struct Variable {
    const char* name;
    const char* value;
    int32_t level;
};

struct Case {
    const char* name;
    const char* templateText;
    std::vector<Variable> variables;
    const char* want;
};

void RunCases(const std::vector<Case>& cases, bool keepCase = false) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(c.templateText);
        page.conv.keepCase = keepCase;
        for (const Variable& v : c.variables) {
            ASSERT_EQ(page.conv.SetVariable(v.name, v.value, v.level), 0);
        }
        EXPECT_EQ(page.Render(), c.want);
    }
}

TEST(HtmlConvRender, MarkersAndValueLevels) {
    RunCases({
        {"level 2 message",
         "<P>$msg$</P>\n",
         {{"msg", "first line\nsecond <b>", 2}},
         "<P>first&nbsp;line<BR>\nsecond&nbsp;&lt;b&gt;</P>\n"},
        {"level 2 drops CR", "$m$", {{"m", "a\r\nb", 2}}, "a<BR>\nb"},
        {"level 1 escapes, keeps blanks and line feeds",
         "$m$",
         {{"m", "a & \"b\" <c>\n", 1}},
         "a &amp; &quot;b&quot; &lt;c&gt;\n"},
        // Markers are replaced before tags are upper-cased, so inserted tags are too.
        {"level 0 unchanged", "$m$", {{"m", "<b>&</b>", 0}}, "<B>&</B>"},
        {"marker without variable stays", "x $nope$ y", {}, "x $nope$ y"},
        {"lone dollar vanishes", "cost 5$ only", {}, "cost 5 only"},
        {"first of two values wins", "$v$", {{"v", "one", 0}, {"v", "two", 0}}, "one"},
        {"null value is empty", "[$v$]", {{"v", nullptr, 1}}, "[]"},
        {"inserted text is not substituted again",
         "$a$ $b$",
         {{"a", "$b$", 0}, {"b", "B", 0}},
         "$b$ B"},
        {"multi-byte text around markers",
         "\xE3\x81\x82$v$\xE3\x81\x84",
         {{"v", "\xE3\x81\x86", 1}},
         "\xE3\x81\x82\xE3\x81\x86\xE3\x81\x84"},
    });
}

TEST(HtmlConvRender, RemovingAVariableLetsANewValueTakeEffect) {
    Page page("$v$");
    ASSERT_EQ(page.conv.SetVariable("v", "old", 0), 0);
    EXPECT_EQ(page.conv.RemoveVariable("v"), 1);
    ASSERT_EQ(page.conv.SetVariable("v", "new", 0), 0);
    EXPECT_EQ(page.Render(), "new");
    ASSERT_EQ(page.conv.SetVariable("w", "x", 0), 0);
    EXPECT_EQ(page.conv.RemoveVariable(nullptr), 2);
    EXPECT_EQ(page.Render(), "$v$");
}

TEST(HtmlConvRender, TagNamesUpperCasedValuesKeepTheirCase) {
    RunCases({
        {"link",
         "<a href=\"Page.html\" class=Big>Text</a>",
         {},
         "<A HREF=\"Page.html\" CLASS=Big>Text</A>"},
        {"comment", "<!-- note --> after", {}, "<!-- NOTE --> after"},
        {"blank ends an unquoted value",
         "<td align=left valign=top>",
         {},
         "<TD ALIGN=left VALIGN=top>"},
    });
}

TEST(HtmlConvRender, FillsInputElements) {
    RunCases({
        {"lower-case text input gets the value",
         "<input type=text name=x value=abc>",
         {{"x", "hello", 0}},
         "<INPUT TYPE=text NAME=x VALUE=\"hello\" >"},
        {"quoted old value is replaced",
         "<INPUT NAME=\"x\" VALUE=\"old\" SIZE=3>",
         {{"x", "new", 1}},
         "<INPUT NAME=\"x\" VALUE=\"new\"  SIZE=3>"},
        {"value inserted when missing",
         "<INPUT TYPE=\"hidden\" NAME=\"x\">",
         {{"x", "v", 0}},
         "<INPUT VALUE=\"v\"  TYPE=\"hidden\" NAME=\"x\">"},
        {"no variable passes unchanged",
         "<INPUT NAME=\"x\" VALUE=\"old\">",
         {},
         "<INPUT NAME=\"x\" VALUE=\"old\">"},
        {"checkbox with 1 gains CHECKED",
         "<INPUT TYPE=checkbox NAME=c>",
         {{"c", "1", 0}},
         "<INPUT CHECKED TYPE=checkbox NAME=c>"},
        {"checkbox already checked keeps one",
         "<INPUT TYPE=CHECKBOX NAME=c CHECKED>",
         {{"c", "1", 0}},
         "<INPUT TYPE=CHECKBOX NAME=c CHECKED>"},
        {"checkbox with 0 loses CHECKED",
         "<INPUT TYPE=checkbox NAME=c CHECKED>",
         {{"c", "0", 0}},
         "<INPUT TYPE=checkbox NAME=c>"},
        {"checkbox without variable unchanged",
         "<INPUT TYPE=checkbox NAME=c CHECKED>",
         {},
         "<INPUT TYPE=checkbox NAME=c CHECKED>"},
        {"radio buttons follow the value",
         "<INPUT TYPE=radio NAME=r VALUE=a CHECKED>\n<INPUT TYPE=radio NAME=r VALUE=b>",
         {{"r", "b", 0}},
         "<INPUT TYPE=radio NAME=r VALUE=a>\n<INPUT CHECKED TYPE=radio NAME=r VALUE=b>"},
        {"tag split over lines",
         "<INPUT\nNAME=\"x\"\n>",
         {{"x", "v", 0}},
         "<INPUT VALUE=\"v\" \nNAME=\"x\"\n>"},
    });
}

TEST(HtmlConvRender, FillsSelectAndTextarea) {
    const char* select =
        "<SELECT NAME=\"s\">\n<OPTION VALUE=\"a\" SELECTED>A\n<OPTION VALUE=\"b\">B\n"
        "<OPTION VALUE=\"c\">C\n</SELECT>\n";
    RunCases({
        {"variable picks the second option by position",
         select,
         {{"s", "2", 0}},
         "<SELECT NAME=\"s\">\n<OPTION VALUE=\"a\">A\n<OPTION SELECTED VALUE=\"b\">B\n"
         "<OPTION VALUE=\"c\">C\n</SELECT>\n"},
        {"no variable keeps the template's choice", select, {}, select},
        {"a non-number selects nothing",
         select,
         {{"s", "b", 0}},
         "<SELECT NAME=\"s\">\n<OPTION VALUE=\"a\">A\n<OPTION VALUE=\"b\">B\n"
         "<OPTION VALUE=\"c\">C\n</SELECT>\n"},
        {"textarea with variable shows the value",
         "<TEXTAREA NAME=\"t\">old <B>text</B></TEXTAREA>!",
         {{"t", "line1\nline2", 1}},
         "<TEXTAREA NAME=\"t\">\nline1\nline2</TEXTAREA>!"},
        {"textarea without variable keeps its content",
         "<TEXTAREA NAME=\"t\">old <B>text</B></TEXTAREA>!",
         {},
         "<TEXTAREA NAME=\"t\">old <B>text</B></TEXTAREA>!"},
    });
    // Each SELECT starts counting its options again.
    RunCases({{"two selects",
               "<SELECT NAME=a><OPTION>1<OPTION>2</SELECT>"
               "<SELECT NAME=b><OPTION>1<OPTION>2</SELECT>",
               {{"a", "1", 0}, {"b", "2", 0}},
               "<SELECT NAME=a><OPTION SELECTED>1<OPTION>2</SELECT>"
               "<SELECT NAME=b><OPTION>1<OPTION SELECTED>2</SELECT>"}});
}

TEST(HtmlConvRender, KeepCaseLeavesLowerCaseFormTagsAlone) {
    RunCases({{"lower-case input",
               "<input type=checkbox name=c><textarea name=t>x</textarea>",
               {{"c", "1", 0}, {"t", "v", 0}},
               "<input type=checkbox name=c><textarea name=t>x</textarea>"}},
             true);
}

TEST(HtmlConvRender, MarkerSectionsAcrossPasses) {
    Page page("<HTML>\n<!--meta_s-->\nmeta line\n<!--meta_e-->\nbody $v$\n</HTML>\n");
    ASSERT_EQ(page.conv.SetVariable("v", "x", 0), 0);
    page.conv.SetEndMarker("<!--meta_s-->");
    EXPECT_EQ(page.Render(), "<HTML>\n");
    page.conv.SetStartMarker("<!--meta_e-->");
    page.conv.SetEndMarker(nullptr);
    EXPECT_EQ(page.Render(), "body x\n</HTML>\n");
}

TEST(HtmlConvRender, KeepsTheLoadedTemplateUntilSetTemplate) {
    Page page("one\n");
    EXPECT_EQ(page.Render(), "one\n");
    testsupport::WriteFileOrFail(page.dir.at("t.html"), "two\n");
    EXPECT_EQ(page.Render(), "one\n");
    page.conv.SetTemplate(page.dir.at("t.html").c_str());
    EXPECT_EQ(page.Render(), "two\n");
}

TEST(HtmlConvRender, FailuresWriteNothing) {
    testsupport::TempDir dir;
    std::string out;
    NUHtmlConv conv;
    EXPECT_EQ(conv.Render(), HTML_ERR_ARGUMENT);  // no writer
    conv.SetOutput(&Capture, &out);
    EXPECT_EQ(conv.Render(), HTML_ERR_NO_TEMPLATE);
    conv.SetTemplate(dir.at("missing.html").c_str());
    EXPECT_EQ(conv.Render(), HTML_ERR_OPEN);
    conv.SetTemplate(dir.path().c_str());  // a directory opens but cannot be read
    EXPECT_EQ(conv.Render(), HTML_ERR_READ);
    EXPECT_EQ(out, "");
    EXPECT_EQ(conv.SetVariable("", "x", 0), HTML_ERR_ARGUMENT);
    EXPECT_EQ(conv.SetVariable(nullptr, "x", 0), HTML_ERR_ARGUMENT);
}

TEST(HtmlConvRender, RefusesATemplateOfTwoGigabytes) {
    testsupport::TempDir dir;
    std::string path = dir.at("huge.html");
    testsupport::WriteFileOrFail(path, "");
    ASSERT_EQ(truncate(path.c_str(), 2147483647), 0);  // sparse: no disk space used
    NUHtmlConv conv;
    char* text = nullptr;
    EXPECT_EQ(conv.ReadFile(path.c_str(), &text), HTML_ERR_TOO_LARGE);
    EXPECT_EQ(text, nullptr);
}

TEST(HtmlConvRender, EmptyPartWritesNothing) {
    Page page("a\n<!--end-->\nb\n");
    page.conv.SetStartMarker("<!--end-->");
    page.conv.SetEndMarker("a");  // the end comes before the start
    EXPECT_EQ(page.Render(), "");
}

}  // namespace
