// Form elements shown read-only: a hidden input keeps the value in the form, the visible
// element is disabled, or shown as text and images for Netscape 4.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/CgiRequest.h"
#include "tests/tmcom/template_fixture.h"

using templatetest::Entry;
using templatetest::Options;
using templatetest::Render;
using testsupport::ScopedEnv;

namespace {

struct Case {
    const char* label;
    const char* userAgent;
    std::string templateText;
    std::vector<Entry> entries;
    std::string want;
};

void ExpectReadOnly(const Case& c) {
    SCOPED_TRACE(c.label);
    ScopedEnv agent{{"HTTP_USER_AGENT", c.userAgent != nullptr
                                            ? std::optional<std::string>(c.userAgent)
                                            : std::nullopt}};
    Options options;
    options.readOnlyFlags = true;
    auto rendered = Render(c.templateText, c.entries, options);
    EXPECT_EQ(rendered.result, 0);
    EXPECT_EQ(rendered.text, c.want);
}

// Entry shown read-only (read-only flag 0).
Entry Fixed(const char* name, const char* value) { return Entry{name, value, 0, 0}; }

std::string Image(const char* file) {
    return std::string("<IMG src=\"/lumimage/common/") + file +
           "\" width=\"12\" height=\"12\" border=\"0\">";
}

const std::string kHiddenT = "<INPUT type=\"hidden\" name=\"t\" value=\"a&#38;b\">\n";

TEST(TemplateReadOnly, TextInputs) {
    const std::string input = "<input type=text name=t value=x>\n";
    const Case cases[] = {
        {"disabled for other browsers",
         templatetest::kFirefox,
         input,
         {Fixed("t", "a&b")},
         kHiddenT + "<input type=text name=t VALUE=\"a&#38;b\" disabled>\n"},
        {"disabled without user agent",
         nullptr,
         input,
         {Fixed("t", "a&b")},
         kHiddenT + "<input type=text name=t VALUE=\"a&#38;b\" disabled>\n"},
        {"text for Netscape 4",
         templatetest::kNetscape4,
         input,
         {Fixed("t", "a&b")},
         kHiddenT + "a&#38;b\n"},
        {"editable entry untouched",
         templatetest::kNetscape4,
         input,
         {{"t", "a&b", 0, 1}},
         "<input type=text name=t VALUE=\"a&#38;b\">\n"},
        {"hidden inputs stay editable",
         templatetest::kFirefox,
         "<input type=hidden name=t>\n",
         {Fixed("t", "v")},
         "<input type=hidden name=t VALUE=\"v\">\n"},
    };
    for (const Case& c : cases) ExpectReadOnly(c);
}

TEST(TemplateReadOnly, CheckboxesAndRadiosBecomeImages) {
    const Case cases[] = {
        {"checked box",
         templatetest::kFirefox,
         "<input type=checkbox name=c value=yes>\n",
         {Fixed("c", "1")},
         Image("checkbox_on.gif") + "<INPUT type=\"hidden\" name=\"c\" value=\"yes\">\n"},
        {"checked box with a quoted value",
         templatetest::kFirefox,
         "<input type=checkbox name=c value=\"two words\">\n",
         {Fixed("c", "1")},
         Image("checkbox_on.gif") + "<INPUT type=\"hidden\" name=\"c\" value=\"two words\">\n"},
        {"unchecked box",
         templatetest::kFirefox,
         "<input type=checkbox name=c value=yes CHECKED>\n",
         {Fixed("c", "0")},
         Image("checkbox_off.gif") + "\n"},
        {"box after a value on its line",
         templatetest::kFirefox,
         "$v$<input type=checkbox name=c value=yes>\n",
         {{"v", "x", 0, 1}, Fixed("c", "0")},
         "x" + Image("checkbox_off.gif") + "\n"},
        {"radio chain keeps the text between",
         templatetest::kNetscape4,
         "<input type=radio name=r value=a>A <input type=radio name=r value=b>B\n",
         {Fixed("r", "2")},
         Image("radio_off.gif") + "A " + Image("radio_on.gif") +
             "<INPUT type=\"hidden\" name=\"r\" value=\"b\">B\n"},
    };
    for (const Case& c : cases) ExpectReadOnly(c);
}

TEST(TemplateReadOnly, TextAreas) {
    const std::string area = "<textarea name=t>old\n</textarea>|\n";
    const std::string hidden =
        "<INPUT type=\"hidden\" name=\"t\" value=\"see http://a.jp\n\nok\">\n";
    const Case cases[] = {
        {"disabled with its content",
         templatetest::kFirefox,
         area,
         {Fixed("t", "see http://a.jp\n\nok")},
         hidden + "<textarea name=t disabled>\nsee http://a.jp\n\nok</TEXTAREA>|\n"},
        {"converted text for Netscape 4",
         templatetest::kNetscape4,
         area,
         {Fixed("t", "see http://a.jp\n\nok")},
         hidden + "see <a href=\"http://a.jp\" target=\"new\">http://a.jp</a><br>\n<br>\nok\n|\n"},
    };
    for (const Case& c : cases) ExpectReadOnly(c);
}

TEST(TemplateReadOnly, SelectLists) {
    const std::string list =
        "<select name=s>\n"
        "<option value=1>One\n"
        "<option value=2>Two\n"
        "</select>\n";
    const std::string hidden = "<INPUT type=\"hidden\" name=\"s\" value=\"2\">";
    std::string longName(40, 's');
    const Case cases[] = {
        {"disabled list",
         templatetest::kFirefox,
         list,
         {Fixed("s", "2")},
         "<select name=s disabled>\n<option value=1 >One\n<option value=2 SELECTED>Two\n"
         "</SELECT>" +
             hidden + "\n"},
        {"chosen text for Netscape 4",
         templatetest::kNetscape4,
         list,
         {Fixed("s", "2")},
         "Two\n" + hidden + "\n"},
        {"editable list after a read-only one",
         templatetest::kFirefox,
         list + "<select name=e>\n<option value=9>Nine\n</select>\n",
         {Fixed("s", "2"), {"e", "1", 0, 1}},
         "<select name=s disabled>\n<option value=1 >One\n<option value=2 SELECTED>Two\n"
         "</SELECT>" +
             hidden + "\n<select name=e>\n<option value=9 SELECTED>Nine\n</SELECT>\n"},
        {"long list name carried whole",
         templatetest::kFirefox,
         "<select name=" + longName + "><option value=7>x</select>\n",
         {Fixed(longName.c_str(), "1")},
         "<select name=" + longName + " disabled><option value=7 SELECTED>x</SELECT>" +
             "<INPUT type=\"hidden\" name=\"" + longName + "\" value=\"7\">\n"},
    };
    for (const Case& c : cases) ExpectReadOnly(c);
}

}  // namespace
