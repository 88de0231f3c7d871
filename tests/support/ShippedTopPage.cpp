#include "tests/support/ShippedTopPage.h"

#include "tests/support/TempDir.h"

namespace testsupport {

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string ShippedTopPageBody() {
    std::string page =
        ReadFileOrEmpty(std::string(KRWML_SOURCE_DIR) + "/dist/krwmlpage/ja/krwmlflashtop.html");
    const std::pair<const char*, const char*> values[] = {
        {"servertype", "WIN"},
        {"docroot", "/krwmlroot/"},
        {"aname", "Korvel - Group eMail for Flash"},
        {"lang", "ja"}};
    for (const auto& [name, value] : values) {
        const std::string input = "<input type=\"hidden\" name=\"" + std::string(name) + "\"";
        ReplaceAll(page, input + ">", input + " VALUE=\"" + value + "\">");
        ReplaceAll(page, "$" + std::string(name) + "$", value);
    }
    return page;
}

}  // namespace testsupport
