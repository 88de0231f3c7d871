// Form elements that the template engine rewrites to show their entries' values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tmcom/template_fixture.h"

using templatetest::Entry;
using templatetest::Render;

namespace {

struct Case {
    const char* label;
    std::string templateText;
    std::vector<Entry> entries;
    std::string want;
};

void ExpectRendered(const Case& c) {
    SCOPED_TRACE(c.label);
    auto rendered = Render(c.templateText, c.entries);
    EXPECT_EQ(rendered.result, 0);
    EXPECT_EQ(rendered.text, c.want);
}

TEST(TemplateForms, FormFrameAndValueAttributes) {
    const Case cases[] = {
        {"text input value replaced",
         "<input type=text name=lang value=x>\n",
         {{"lang", "en", 0}},
         "<input type=text name=lang VALUE=\"en\">\n"},
        {"quoted value replaced",
         "<input type=\"text\" name=\"lang\" value=\"x\" size=4>\n",
         {{"lang", "en", 0}},
         "<input type=\"text\" name=\"lang\" VALUE=\"en\" size=4>\n"},
        {"hidden input gets value",
         "<INPUT type=\"hidden\" name=\"docroot\">\n",
         {{"docroot", "/krwml", 0}},
         "<INPUT type=\"hidden\" name=\"docroot\" VALUE=\"/krwml\">\n"},
        {"value escaped for flag 0",
         "<input type=text name=t>\n",
         {{"t", "\"a\" & <b>", 0}},
         "<input type=text name=t VALUE=\"&#34;a&#34; &#38; &#60;b&#62;\">\n"},
        {"value as is for flag 1",
         "<input type=text name=t>\n",
         {{"t", "&amp;", 1}},
         "<input type=text name=t VALUE=\"&amp;\">\n"},
        {"image input gets SRC",
         "<input type=image name=btn src=old.gif>\n",
         {{"btn", "/img/new.gif", 0}},
         "<input type=image name=btn SRC=\"/img/new.gif\">\n"},
        {"form action",
         "<form name=f method=post action=\"old.cgi\">\n",
         {{"f", "krwmlflash.exe?cmd=1&x=2", 0}},
         "<form name=f method=post ACTION=\"krwmlflash.exe?cmd=1&x=2\">\n"},
        {"frame src added",
         "<frame name=main>\n",
         {{"main", "top.html", 0}},
         "<frame name=main SRC=\"top.html\">\n"},
        {"unknown name left alone",
         "<input type=text name=other value=x>$v$\n",
         {{"v", "1", 0}},
         "<input type=text name=other value=x>1\n"},
        {"tag without name left alone",
         "<form action=a.cgi>\n",
         {{"f", "b", 0}},
         "<form action=a.cgi>\n"},
        {"tag name followed by a tab is no marker",
         "<input\ttype=text name=v>\n",
         {{"v", "1", 0}},
         "<input\ttype=text name=v>\n"},
        {"name inside another value is skipped",
         "<input type=text value=\"name=v\" name=w>\n",
         {{"v", "1", 0}, {"w", "2", 0}},
         "<input type=text VALUE=\"2\" name=w>\n"},
        {"text around tags kept",
         "a<input type=text name=v>b<input type=text name=v>c\n",
         {{"v", "1", 0}},
         "a<input type=text name=v VALUE=\"1\">b<input type=text name=v VALUE=\"1\">c\n"},
    };
    for (const Case& c : cases) ExpectRendered(c);
}

TEST(TemplateForms, QuotedValuesRunToTheirClosingQuote) {
    const Case cases[] = {
        {"quoted value with blanks replaced whole",
         "<input type=\"text\" name=\"t\" value=\"two words\" size=\"20\">\n",
         {{"t", "N", 0}},
         "<input type=\"text\" name=\"t\" VALUE=\"N\" size=\"20\">\n"},
        {"quoted value holding a tag end",
         "<input type=text name=t value=\"a>b\">after\n",
         {{"t", "N", 0}},
         "<input type=text name=t VALUE=\"N\">after\n"},
        {"quoted name with a blank",
         "<input type=text name=\"my field\">\n",
         {{"my field", "v", 0}},
         "<input type=text name=\"my field\" VALUE=\"v\">\n"},
        {"attribute text inside a quoted value is no attribute",
         "<input type=text value=\"a name=v\" name=w>\n",
         {{"v", "1", 0}, {"w", "2", 0}},
         "<input type=text VALUE=\"2\" name=w>\n"},
        {"unquoted value ends at a blank",
         "<input type=text name=t value=two words>\n",
         {{"t", "N", 0}},
         "<input type=text name=t VALUE=\"N\" words>\n"},
        {"unchosen option loses its whole flag",
         "<select name=s>\n<option value=\"1\" selected=\"selected\">One\n"
         "<option value=\"2\">Two\n</select>\n",
         {{"s", "2", 0}},
         "<select name=s>\n<option value=\"1\" >One\n<option value=\"2\" SELECTED>Two\n"
         "</SELECT>\n"},
        {"chosen option keeps its flag",
         "<select name=s>\n<option selected=\"selected\" value=\"a b\">One\n</select>\n",
         {{"s", "1", 0}},
         "<select name=s>\n<option selected=\"selected\" value=\"a b\">One\n</SELECT>\n"},
        {"unchecked box loses its whole flag",
         "<input type=checkbox name=c checked=\"checked\" value=\"on\">\n",
         {{"c", "0", 0}},
         "<input type=checkbox name=c  value=\"on\">\n"},
    };
    for (const Case& c : cases) ExpectRendered(c);
}

TEST(TemplateForms, CheckboxesAndRadioGroups) {
    const std::string radiosOnOneLine =
        "<input type=radio name=r value=a>A <input type=radio name=r value=b>B "
        "<input type=radio name=r value=c CHECKED>C\n";
    const Case cases[] = {
        {"checkbox checked, template checked",
         "<input type=checkbox name=c CHECKED>\n",
         {{"c", "1", 0}},
         "<input type=checkbox name=c CHECKED >\n"},
        {"checkbox unchecked, template checked",
         "<input type=checkbox name=c CHECKED>\n",
         {{"c", "0", 0}},
         "<input type=checkbox name=c >\n"},
        {"checkbox checked, template plain",
         "<input type=checkbox name=c>\n",
         {{"c", "1", 0}},
         "<input type=checkbox name=c CHECKED>\n"},
        {"checkbox unchecked, template plain",
         "<input type=checkbox name=c>\n",
         {{"c", "2", 0}},
         "<input type=checkbox name=c >\n"},
        {"three radios on one line",
         radiosOnOneLine,
         {{"r", "2", 0}},
         "<input type=radio name=r value=a >A <input type=radio name=r value=b CHECKED>B "
         "<input type=radio name=r value=c >C\n"},
        {"three radios on three lines",
         "<input type=radio name=r value=a>\n<input type=radio name=r value=b>\n"
         "<input type=radio name=r value=c>\n",
         {{"r", "2", 0}},
         "<input type=radio name=r value=a >\n<input type=radio name=r value=b CHECKED>\n"
         "<input type=radio name=r value=c >\n"},
        {"radio value not a number",
         radiosOnOneLine,
         {{"r", "abc", 0}},
         "<input type=radio name=r value=a >A <input type=radio name=r value=b >B "
         "<input type=radio name=r value=c >C\n"},
        {"two radio groups",
         "<input type=radio name=a><input type=radio name=a>\n"
         "<input type=radio name=b><input type=radio name=b>\n",
         {{"a", "2", 0}, {"b", "1", 0}},
         "<input type=radio name=a ><input type=radio name=a CHECKED>\n"
         "<input type=radio name=b CHECKED><input type=radio name=b >\n"},
        {"chain stops at another name",
         "<input type=radio name=r><input type=text name=t>\n",
         {{"r", "1", 0}, {"t", "x", 0}},
         "<input type=radio name=r CHECKED><input type=text name=t VALUE=\"x\">\n"},
    };
    for (const Case& c : cases) ExpectRendered(c);
}

TEST(TemplateForms, RadioFailures) {
    std::string longName(64, 'r');
    auto tooLong =
        Render("<input type=radio name=" + longName + ">\n", {{longName.c_str(), "1", 0}});
    EXPECT_EQ(tooLong.result, CGI_ERR_MARKER);
    std::string longestName(63, 'r');
    EXPECT_EQ(
        Render("<input type=radio name=" + longestName + ">\n", {{longestName.c_str(), "1", 0}})
            .result,
        0);
    // A chained tag of the same entry must say what it is.
    auto untyped = Render("<input type=radio name=r><input name=r>\n", {{"r", "1", 0}});
    EXPECT_EQ(untyped.result, CGI_ERR_MARKER);
}

TEST(TemplateForms, SelectListsMoveTheSelection) {
    const std::string list =
        "<p><select name=s>\n"
        "<option value=1 SELECTED>One\n"
        "<option value=2>Two\n"
        "<option value=3>Three\n"
        "</select></p>\n";
    const Case cases[] = {
        {"third option",
         list,
         {{"s", "3", 0}},
         "<p><select name=s>\n<option value=1 >One\n<option value=2 >Two\n"
         "<option value=3 SELECTED>Three\n</SELECT></p>\n"},
        {"first option keeps its mark",
         list,
         {{"s", "1", 0}},
         "<p><select name=s>\n<option value=1 SELECTED>One\n<option value=2 >Two\n"
         "<option value=3 >Three\n</SELECT></p>\n"},
        {"value not a number selects none",
         list,
         {{"s", "abc", 0}},
         "<p><select name=s>\n<option value=1 >One\n<option value=2 >Two\n"
         "<option value=3 >Three\n</SELECT></p>\n"},
        {"options on the select's line",
         "<select name=s><option>a<option>b</select>$v$\n",
         {{"s", "2", 0}, {"v", "x", 0}},
         "<select name=s><option >a<option SELECTED>b</SELECT>x\n"},
        {"unknown select left alone",
         "<select name=z>\n<option SELECTED>a\n</select>\n",
         {{"s", "2", 0}},
         "<select name=z>\n<option SELECTED>a\n</select>\n"},
    };
    for (const Case& c : cases) ExpectRendered(c);
}

TEST(TemplateForms, TextareaContentIsReplaced) {
    const Case cases[] = {
        {"content on following lines",
         "<textarea name=t rows=3>\nold\ntext</textarea>\n<p>$v$</p>\n",
         {{"t", "x<y\r\nz", 0}, {"v", "1", 0}},
         "<textarea name=t rows=3>\nx&#60;y\nz</TEXTAREA>\n<p>1</p>\n"},
        {"content on the tag's line",
         "<TEXTAREA name=t>old</TEXTAREA>after\n",
         {{"t", "<b>", 1}},
         "<TEXTAREA name=t>\n<b></TEXTAREA>after\n"},
    };
    for (const Case& c : cases) ExpectRendered(c);
}

TEST(TemplateForms, UnterminatedTagsStayWithinTheLine) {
    const Case cases[] = {
        {"quote open at the end",
         "<input type=text name=v value=\"x",
         {{"v", "1", 0}},
         "<input type=text name=v VALUE=\"1\""},
        {"name runs into the line end",
         "<input type=text name=\n",
         {{"v", "1", 0}},
         "<input type=text name=\n"},
        {"dollars only",
         std::string(301, '$') + "\n",
         {{"v", "1", 0}},
         std::string(301, '$') + "\n"},
        {"empty callback name", "<!--func-->\n", {{"v", "1", 0}}, "<!--func-->\n"},
    };
    for (const Case& c : cases) ExpectRendered(c);
    auto openSelect = Render("<select name=s", {{"s", "1", 0}});
    EXPECT_EQ(openSelect.result, CGI_ERR_MARKER);
    EXPECT_EQ(openSelect.text, "<select name=s");
}

TEST(TemplateForms, LongValuesAreNeitherCutNorOverrun) {
    std::string longValue(20000, '&');
    auto rendered = Render("<input type=text name=t>\n", {{"t", longValue.c_str(), 0}});
    EXPECT_EQ(rendered.result, 0);
    std::string escaped;
    for (int i = 0; i < 20000; ++i) escaped += "&#38;";
    EXPECT_EQ(rendered.text, "<input type=text name=t VALUE=\"" + escaped + "\">\n");
    // An action attribute of 5120 characters or more is refused; one shorter is written.
    std::string action(5120 - 9, 'a');  // ACTION= (7) + two quotes
    EXPECT_EQ(Render("<form name=f>\n", {{"f", action.c_str(), 0}}).result, CGI_ERR_MARKER);
    action.pop_back();
    EXPECT_EQ(Render("<form name=f>\n", {{"f", action.c_str(), 0}}).result, 0);
}

}  // namespace
