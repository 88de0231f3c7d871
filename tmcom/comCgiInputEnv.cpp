// Input taken from the environment alone: cookie values and the running script's location.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "tmcom/comCgiFile.h"
#include "tmcom/comCgiInput.h"
#include "tmcom/comCgiInputBuilder.h"
#include "tmcom/comCgiRequest.h"

namespace {

// Copies at most `limit` bytes of `text` into `out` (of `size` bytes), terminated.
void CopyCut(char* out, size_t size, const std::string& text, size_t limit) {
    if (out == nullptr || size == 0) return;
    size_t length = text.size() < limit ? text.size() : limit;
    if (length > size - 1) length = size - 1;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

std::string DirectoryPart(const char* path) {
    std::string dir(std::strlen(path) + 1, '\0');
    CgiDirectoryPart(path, dir.data(), dir.size());
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

// The values of the pieces of `search` between ";" whose name equals `key` exactly.
std::vector<std::string> MatchingValues(const std::string& search, const std::string& key) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < search.size()) {
        size_t end = search.find(';', start);
        if (end == std::string::npos) end = search.size();
        std::string piece = search.substr(start, end - start);
        // A piece without "=" is a cookie with an empty value.
        size_t equals = piece.find('=');
        if (piece.substr(0, equals) == key) {
            found.push_back(equals == std::string::npos ? std::string() : piece.substr(equals + 1));
        }
        start = end + 1;
    }
    return found;
}

}  // namespace

int32_t CgiGetCookie(char*** values, char*** second, const char* name) {
    if (values != nullptr) *values = nullptr;
    if (second != nullptr) *second = nullptr;
    const char* header = CgiGetEnv("HTTP_COOKIE");
    if (header == nullptr || name == nullptr || values == nullptr) return 0;
    try {
        // Browsers separate cookies by "; ": a leading space on the key and on the header
        // lets the first cookie match like every other, and the final ";" closes the last.
        std::string key = std::string(" ") + name;
        std::string search = std::string(" ") + header + ";";
        if (search.find(key) == std::string::npos) return 0;
        std::vector<std::string> found = MatchingValues(search, key);
        CgiInputBuilder builder;
        for (const std::string& value : found) {
            char* nameCopy = CgiCopyText(name, std::strlen(name));
            char* valueCopy = CgiCopyText(value.data(), value.size());
            if (nameCopy == nullptr || valueCopy == nullptr) {
                std::free(nameCopy);
                std::free(valueCopy);
                return CGI_ERR_MEMORY;
            }
            if (!builder.Add(nameCopy, valueCopy, nullptr, nullptr)) return CGI_ERR_MEMORY;
        }
        return builder.Finish(nullptr, values, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        return CGI_ERR_MEMORY;
    }
}

int32_t CgiGetScriptPath(int argc, char* const* argv, char* dir, size_t dirSize, char* name,
                         size_t nameSize) {
    const char* script = CgiGetEnv("SCRIPT_FILENAME");
    const char* path = script;
    if (path == nullptr && argc > 0 && argv != nullptr) path = argv[0];  // may be null too
    size_t dirLimit = dirSize >= 2 ? dirSize - 2 : 0;
    try {
        std::string directory = path ? DirectoryPart(path) : std::string();
        // Without a directory of its own the program runs from the current one; an empty
        // part taken from SCRIPT_FILENAME is passed on as it is.
        if (script == nullptr && directory.empty()) directory.push_back('.');
        CopyCut(dir, dirSize, directory, dirLimit);
        CopyCut(name, nameSize, path ? CgiFileNamePart(path) : "", nameSize);
    } catch (const std::bad_alloc&) {
        CopyCut(dir, dirSize, ".", dirLimit);
        CopyCut(name, nameSize, "", nameSize);
    }
    return 0;
}
