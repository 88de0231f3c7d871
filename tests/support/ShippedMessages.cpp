#include "tests/support/ShippedMessages.h"

#include <map>

#include "tests/support/TempDir.h"

namespace testsupport {

std::string ShippedMessageText(int code, const std::string& lang) {
    static std::map<std::string, std::string> files;
    auto [it, added] = files.try_emplace(lang);
    if (added) {
        it->second = ReadFileOrEmpty(std::string(KRWML_SOURCE_DIR) + "/dist/krwmllocal/" + lang +
                                     "/message");
    }
    const std::string& file = it->second;
    const size_t at = file.find("\n" + std::to_string(code) + "=");
    if (at == std::string::npos) return "";
    const size_t comma = file.find(',', at);
    if (comma == std::string::npos) return "";
    const size_t end = file.find('\n', comma);
    return file.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1);
}

}  // namespace testsupport
