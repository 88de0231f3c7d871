#include "tests/support/ShippedMessages.h"

#include "tests/support/TempDir.h"

namespace testsupport {

std::string ShippedMessageText(int code) {
    static const std::string file =
        ReadFileOrEmpty(std::string(KRWML_SOURCE_DIR) + "/dist/krwmllocal/ja/message");
    const size_t at = file.find("\n" + std::to_string(code) + "=");
    if (at == std::string::npos) return "";
    const size_t comma = file.find(',', at);
    if (comma == std::string::npos) return "";
    const size_t end = file.find('\n', comma);
    return file.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1);
}

}  // namespace testsupport
