// The header blocks that start a response. Each is composed whole and handed to
// CgiWriteHeaderBlock, so a response never carries a second block.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tmcom/comCgiCode.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiRequest.h"

namespace {

constexpr const char kNoCacheLines[] = "Expires: 0\nPragma: no-cache\nCache-Control: no-store\n";

// Redirect targets are cut to this many bytes.
constexpr size_t kRedirectTargetMax = 2047;

// Download file names are shortened to this many bytes before they go out.
constexpr size_t kDownloadNameMax = 150;

bool UserAgentHas(const char* part) {
    const char* agent = CgiGetEnv("HTTP_USER_AGENT");
    return agent != nullptr && std::strstr(agent, part) != nullptr;
}

// The UTF-8 name in Shift_JIS, for browsers that read download names in the local code
// page. Goes through ISO-2022-JP, the only route the conversion tables offer.
std::string ToShiftJis(const char* utf8) {
    size_t size = std::strlen(utf8) * 4 + 8;
    std::string jis(size, '\0');
    std::string sjis(size, '\0');
    CgiUtf8ToJis(utf8, jis.data());
    int32_t length = CgiJisToSjis(jis.data(), sjis.data());
    sjis.resize(static_cast<size_t>(length));
    return sjis;
}

// Same, but the unconverted name when memory is short: a name is better than none.
std::string ShiftJisOrAsIs(const char* utf8) {
    try {
        return ToShiftJis(utf8);
    } catch (const std::bad_alloc&) {
        return utf8;
    }
}

std::string DownloadHeaderBlock(const char* contentType, const char* fileName) {
    std::string block;
    if (std::strncmp(contentType, "image/", 6) != 0) {
        // Any page or document is offered for saving, never shown inline.
        if (IsFirefox()) {
            block += "Content-Type: application/unknown\n";
            block += "Content-Disposition: attachment; filename=";
            block += fileName;
            block += "\n";
        } else {
            block += "Content-Type: application/unknown; charset=Shift_JIS\n";
            // Safari 5 on a Mac mangles a Shift_JIS name; it picks a name itself instead.
            if (!IsMacSafari5()) {
                block += "Content-Disposition: attachment; filename=";
                block += ShiftJisOrAsIs(fileName);
                block += "\n";
            }
        }
    } else {
        block += "Content-Type: ";
        block += contentType;
        block += "; charset=Shift_JIS\n";
        block += "Content-Disposition: filename=";
        block += ShiftJisOrAsIs(fileName);
        block += "\n";
    }
    block += "\n";
    return block;
}

}  // namespace

void CgiNoCacheHeader() {
    if (CgiHeaderWritten()) return;
    CgiWrite(kNoCacheLines, sizeof kNoCacheLines - 1);
}

int32_t CgiHtmlHeader() {
    // Old MSIE versions show a cached copy of a generated page unless told not to.
    bool noCache = UserAgentHas("MSIE 3") || (UserAgentHas("MSIE 4") && UserAgentHas("Mac"));
    char block[sizeof kNoCacheLines + 64];
    std::snprintf(block, sizeof block, "%sContent-Type: text/html\n\n",
                  noCache ? kNoCacheLines : "");
    CgiWriteHeaderBlock(block);
    return 0;
}

int32_t CgiTextHeader() {
    CgiWriteHeaderBlock("Content-Type: text/plain\n\n");
    return 0;
}

int32_t CgiXmlHeader() {
    CgiWriteHeaderBlock("Content-Type: text/xml\n\n");
    return 0;
}

int32_t CgiRedirect(const char* format, ...) {
    char target[kRedirectTargetMax + 1] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(target, sizeof target, format, args);
        va_end(args);
    }
    // A line break in the target would end the Location line and let the rest of the
    // target forge header lines or a body; drop every CR and LF.
    size_t kept = 0;
    for (size_t i = 0; target[i] != '\0'; ++i) {
        if (target[i] != '\r' && target[i] != '\n') target[kept++] = target[i];
    }
    target[kept] = '\0';

    static constexpr const char kStatus[] = "Status: 302 Moved Temporarily\nLocation: ";
    char block[sizeof kStatus + sizeof target + 2];
    std::snprintf(block, sizeof block, "%s%s\n\n", kStatus, target);
    CgiWriteHeaderBlock(block);
    return 0;
}

int32_t CgiDownloadHeader(const char* contentType, char* fileName) {
    CgiShortenFileName(kDownloadNameMax, fileName);
    try {
        std::string block =
            DownloadHeaderBlock(contentType ? contentType : "", fileName ? fileName : "");
        CgiWriteHeaderBlock(block.c_str());
    } catch (const std::bad_alloc&) {
        // Not even the block fits in memory; the caller's page follows without a header,
        // which the web server answers as a server error.
    }
    return 0;
}
