// Tests on the browser's user agent, and the file-name helpers the download header and the
// upload parser need to work around particular browsers.
#include <cstdlib>
#include <cstring>

#include "tmcom/comCgiCode.h"
#include "tmcom/comCgiInput.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiRequest.h"

namespace {

const char* UserAgent() { return CgiGetEnv("HTTP_USER_AGENT"); }

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// Length of the character that starts with `lead`, by the lead byte alone; any other byte
// of 0x80 or more counts as a two-byte character, so the walk always moves on.
size_t CharacterLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xFC && lead <= 0xFD) return 6;
    if (lead >= 0xF8 && lead <= 0xFB) return 5;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    return 2;
}

}  // namespace

const char* CgiFindText(const char* text, const char* part) {
    if (text == nullptr || part == nullptr || *text == '\0') return nullptr;
    size_t textLength = std::strlen(text);
    size_t partLength = std::strlen(part);
    size_t position = 0;
    while (position < textLength) {
        if (textLength - position >= partLength &&
            std::memcmp(text + position, part, partLength) == 0) {
            return text + position;
        }
        // A character cut short by the end of the text simply ends the walk.
        position += CharacterLength(static_cast<unsigned char>(text[position]));
    }
    return nullptr;
}

bool IsNetscape4() {
    const char* agent = UserAgent();
    return agent != nullptr && Contains(agent, "Mozilla/4") && !Contains(agent, "MSIE");
}

bool IsFirefox() {
    const char* agent = UserAgent();
    return agent != nullptr && Contains(agent, "Firefox");
}

bool IsMacMsie() {
    const char* agent = UserAgent();
    return CgiFindText(agent, "MSIE") != nullptr && CgiFindText(agent, "Mac") != nullptr;
}

bool IsMacSafari5() {
    const char* agent = UserAgent();
    return CgiFindText(agent, "Macintosh") != nullptr && CgiFindText(agent, "Safari/5") != nullptr;
}

void CgiDecodeMacFileName(char* fileName) {
    const char* agent = UserAgent();
    if (agent == nullptr || fileName == nullptr) return;
    if (Contains(agent, "Mozilla") && Contains(agent, "Macintosh") && !Contains(agent, "MSIE")) {
        CgiUrlDecode(fileName);
    }
}

void CgiShortenFileName(size_t limit, char* fileName) {
    if (fileName == nullptr) return;
    size_t length = std::strlen(fileName);
    if (length <= limit) return;
    char* dot = std::strrchr(fileName, '.');
    char* extension = (dot != nullptr && dot != fileName) ? dot : nullptr;
    size_t extensionLength = extension ? std::strlen(extension) : 0;
    if (extensionLength >= limit) {
        // An extension that alone fills the limit is dropped; the stem is then still cut to
        // the limit so the result always keeps its promise of at most `limit` bytes.
        if (extension != nullptr) *extension = '\0';
        CgiCutUtf8(fileName, static_cast<int32_t>(limit), false);
        return;
    }
    size_t stemLimit = limit - extensionLength - 1;
    CgiCutUtf8(fileName, static_cast<int32_t>(stemLimit), false);
    size_t stemLength = std::strlen(fileName);
    // The extension lies behind the cut, so moving it forward never overlaps the stem.
    if (extension != nullptr) {
        std::memmove(fileName + stemLength + 1, extension, extensionLength + 1);
    } else {
        fileName[stemLength + 1] = '\0';
    }
    fileName[stemLength] = '~';
}
