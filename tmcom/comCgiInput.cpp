// Reading the request: the method decides between the query string, a URL-encoded body and
// a multipart body; URL-encoded text is split into the input lists here.
#include "tmcom/comCgiInput.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "cmsapp/CMSResult.h"
#include "tmcom/comCgiInputBuilder.h"
#include "tmcom/comCgiRequest.h"

namespace {

// Bodies up to this size arrive in one block read; longer ones in a loop of reads.
constexpr int64_t kSmallBodyMax = 2048;

// A long body grows its buffer as bytes arrive rather than trusting CONTENT_LENGTH for one
// huge allocation up front.
constexpr size_t kBodyChunk = 64 * 1024;

// Number of entries in URL-encoded text: one more than its "&" characters, not counting a
// "&" in the last position.
size_t CountEntries(const char* text, size_t length) {
    size_t ampersands = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '&') ++ampersands;
    }
    if (length > 0 && text[length - 1] == '&') --ampersands;
    return ampersands + 1;
}

// Splits URL-encoded `text` (changed in place) into entries. Each piece is decoded as a
// whole before it is split at its first "=", so an encoded "=" in a name splits it there.
int32_t SplitUrlEncoded(char* text, char*** names, char*** values) {
    CgiInputBuilder builder;
    size_t length = std::strlen(text);
    size_t entries = CountEntries(text, length);
    char* cursor = text;
    for (size_t i = 0; i < entries; ++i) {
        char* piece = cursor;
        char* amp = std::strchr(cursor, '&');
        if (amp != nullptr) {
            *amp = '\0';
            cursor = amp + 1;
        } else {
            cursor = piece + std::strlen(piece);
        }
        CgiUrlDecode(piece);
        char* equals = std::strchr(piece, '=');
        size_t nameLength = equals ? static_cast<size_t>(equals - piece) : std::strlen(piece);
        const char* valueText = equals ? equals + 1 : "";
        char* name = CgiCopyText(piece, nameLength);
        char* value = CgiCopyText(valueText, std::strlen(valueText));
        if (name == nullptr || value == nullptr) {
            std::free(name);
            std::free(value);
            return CGI_ERR_MEMORY;
        }
        CgiTrimValue(value, false, true);
        if (!builder.Add(name, value, nullptr, nullptr)) return CGI_ERR_MEMORY;
    }
    // URL-encoded input carries no uploads: the file-name and content-type lists stay null.
    return builder.Finish(names, values, nullptr, nullptr);
}

// Reads a body of at most kSmallBodyMax bytes, which must arrive whole.
int32_t ReadSmallBody(std::string& body, size_t length) {
    body.resize(length);
    size_t have = 0;
    while (have < length) {
        ssize_t got = CgiReadStdin(body.data() + have, length - have);
        if (got <= 0) return CGI_ERR_SHORT_READ;
        have += static_cast<size_t>(got);
    }
    return 0;
}

// Reads a longer body until all of it is in.
int32_t ReadLongBody(std::string& body, int64_t length) {
    size_t total = static_cast<size_t>(length);
    size_t have = 0;
    while (have < total) {
        if (body.size() == have) {
            size_t room = have < kBodyChunk ? kBodyChunk : have;
            body.resize(have + (room < total - have ? room : total - have));
        }
        ssize_t got = CgiReadStdin(body.data() + have, body.size() - have);
        if (got < 0) return CGI_ERR_READ;
        if (got == 0) return CGI_ERR_EARLY_END;
        have += static_cast<size_t>(got);
    }
    return 0;
}

int32_t ReadUrlEncodedPost(char*** names, char*** values) {
    int64_t length = CgiParseLength(CgiGetEnv("CONTENT_LENGTH"));
    if (length <= 0) return CGI_ERR_BAD_LENGTH;
    try {
        std::string body;
        int32_t result = length <= kSmallBodyMax ? ReadSmallBody(body, static_cast<size_t>(length))
                                                 : ReadLongBody(body, length);
        if (result != 0) return result;
        return SplitUrlEncoded(body.data(), names, values);
    } catch (const std::bad_alloc&) {
        return CGI_ERR_MEMORY;
    } catch (const std::length_error&) {
        return CGI_ERR_MEMORY;
    }
}

int32_t ReadQueryString(char*** names, char*** values) {
    const char* query = CgiGetEnv("QUERY_STRING");
    if (query == nullptr || *query == '\0') return 0;
    try {
        std::string text(query);
        return SplitUrlEncoded(text.data(), names, values);
    } catch (const std::bad_alloc&) {
        return CGI_ERR_MEMORY;
    }
}

}  // namespace

int32_t CgiGetInput(char*** names, char*** values, char*** fileNames, char*** contentTypes,
                    const char* tempDir) {
    for (char*** out : {names, values, fileNames, contentTypes}) {
        if (out != nullptr) *out = nullptr;
    }
    const char* method = CgiGetEnv("REQUEST_METHOD");
    if (method == nullptr) return 0;
    if (std::strcmp(method, "POST") == 0) {
        const char* type = CgiGetEnv("CONTENT_TYPE");
        static constexpr char kMultipart[] = "multipart/form-data;";
        if (type != nullptr && strncasecmp(type, kMultipart, sizeof kMultipart - 1) == 0) {
            int32_t count = CgiReadMultipart(names, values, fileNames, contentTypes, tempDir);
            return count < 0 ? CGI_ERR_MULTIPART : count;
        }
        return ReadUrlEncodedPost(names, values);
    }
    if (std::strcmp(method, "GET") == 0) {
        return ReadQueryString(names, values);
    }
    return 0;
}
