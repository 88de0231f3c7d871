// NUHtmlConv: lifecycle, selectors, template loading, part selection, buffers and Render.
#include "foundation/NUHtmlConv.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "foundation/NUFileCache.h"
#include "foundation/NUParamList.h"

namespace {

void CopyCut(char* field, size_t fieldSize, const char* text) {
    snprintf(field, fieldSize, "%s", text != nullptr ? text : "");
}

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

}  // namespace

NUHtmlConv::NUHtmlConv() { Init(0); }

NUHtmlConv::~NUHtmlConv() {
    free(templateText_);
    delete variables_;
}

int32_t NUHtmlConv::Init(int32_t capacity) {
    templatePath_[0] = 0;
    startLine_ = 1;
    lastLine_ = 0;
    startMarker_[0] = 0;
    endMarker_[0] = 0;
    free(templateText_);
    templateText_ = nullptr;
    templateLength_ = 0;
    ResetSelection();
    keepCase = false;
    delete variables_;
    variables_ = new (std::nothrow) NUParamList(capacity > 0 ? capacity : 128);
    return variables_ != nullptr ? 0 : HTML_ERR_NO_MEMORY;
}

void NUHtmlConv::ResetSelection() {
    CopyCut(selectedOption_, sizeof selectedOption_, "-");
    optionCounter_ = 1;
}

void NUHtmlConv::SetOutput(NUHtmlWriteFn writer, void* context) {
    writer_ = writer;
    writerContext_ = writer != nullptr ? context : nullptr;
}

int32_t NUHtmlConv::SetVariable(const char* name, const char* value, int32_t level) {
    if (name == nullptr || *name == 0) return HTML_ERR_ARGUMENT;
    if (variables_ == nullptr) return HTML_ERR_NO_MEMORY;
    if (value == nullptr) value = "";
    if (level <= 0) {
        int32_t r = variables_->AddText(name, value);
        return r < 0 ? r : 0;
    }
    char* converted = nullptr;
    int32_t r = Convert(value, nullptr, &converted, level);
    if (r != 0) return r;
    r = variables_->AddText(name, converted);
    free(converted);
    return r < 0 ? r : 0;
}

int32_t NUHtmlConv::RemoveVariable(const char* name) {
    if (variables_ == nullptr) return HTML_ERR_NO_MEMORY;
    return variables_->Remove(name);
}

void NUHtmlConv::SetTemplate(const char* path) {
    CopyCut(templatePath_, sizeof templatePath_, path);
    free(templateText_);
    templateText_ = nullptr;
    templateLength_ = 0;
}

void NUHtmlConv::SetStartLine(int32_t line) { startLine_ = line; }
void NUHtmlConv::SetLastLine(int32_t line) { lastLine_ = line; }
void NUHtmlConv::SetStartMarker(const char* marker) {
    CopyCut(startMarker_, sizeof startMarker_, marker);
}
void NUHtmlConv::SetEndMarker(const char* marker) {
    CopyCut(endMarker_, sizeof endMarker_, marker);
}

int32_t NUHtmlConv::Render() {
    if (writer_ == nullptr) return HTML_ERR_ARGUMENT;
    if (templateText_ == nullptr) {
        if (templatePath_[0] == 0) return HTML_ERR_NO_TEMPLATE;
        char* text = nullptr;
        int32_t length = ReadFile(templatePath_, &text);
        if (length < 0) return length;
        templateText_ = text;
        templateLength_ = length;
    }
    char* part = nullptr;
    int32_t r = ExtractPart(&part);
    if (r != 0) return r;
    char* result = nullptr;
    r = ProcessHtml(part, &result);
    free(part);
    if (r != 0) return r;
    if (result != nullptr) {
        size_t length = strlen(result);
        if (length > 0) writer_(writerContext_, result, length);
        free(result);
    }
    return 0;
}

int32_t NUHtmlConv::ReadFile(const char* path, char** out) {
    if (path == nullptr || out == nullptr) return HTML_ERR_ARGUMENT;
    *out = nullptr;
    if (std::shared_ptr<const std::string> cached = NUCachedFileBytes(path)) {
        char* text = static_cast<char*>(malloc(cached->size() + 1));
        if (text == nullptr) return HTML_ERR_NO_MEMORY;
        memcpy(text, cached->data(), cached->size());
        text[cached->size()] = 0;
        *out = text;
        return static_cast<int32_t>(cached->size());
    }
    std::unique_ptr<FILE, FileCloser> file(fopen(path, "rbe"));
    if (!file) return HTML_ERR_OPEN;
    // A size known up front refuses a huge file before reading it; the count while reading
    // still guards files that grow or cannot seek.
    struct stat status;
    if (fstat(fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size >= INT32_MAX) {
        return HTML_ERR_TOO_LARGE;
    }
    size_t capacity = 4096;
    size_t length = 0;
    char* text = static_cast<char*>(malloc(capacity));
    if (text == nullptr) return HTML_ERR_NO_MEMORY;
    for (;;) {
        if (capacity - length < 513) {
            char* grown = capacity <= SIZE_MAX / 2 ? static_cast<char*>(realloc(text, capacity * 2))
                                                   : nullptr;
            if (grown == nullptr) {
                free(text);
                return HTML_ERR_NO_MEMORY;
            }
            text = grown;
            capacity *= 2;
        }
        size_t n = fread(text + length, 1, capacity - length - 1, file.get());
        length += n;
        if (length >= static_cast<size_t>(INT32_MAX)) {
            free(text);
            return HTML_ERR_TOO_LARGE;
        }
        if (n == 0) break;
    }
    if (ferror(file.get())) {
        free(text);
        return HTML_ERR_READ;
    }
    text[length] = 0;
    *out = text;
    return static_cast<int32_t>(length);
}

int32_t NUHtmlConv::ExtractPart(char** out) {
    if (out == nullptr || templateText_ == nullptr) return HTML_ERR_ARGUMENT;
    *out = nullptr;
    const char* text = templateText_;
    const int32_t n = templateLength_;
    const size_t startMarkerLength = strlen(startMarker_);
    const size_t endMarkerLength = strlen(endMarker_);
    int32_t partStart = 0;
    int32_t partEnd = n;
    bool endMoved = false;
    bool startFound = false;
    int32_t lineStart = 0;
    for (int32_t line = 1; !endMoved && lineStart <= n; ++line) {
        const char* here = text + lineStart;
        const char* feed = static_cast<const char*>(memchr(here, '\n', n - lineStart));
        if (endMarkerLength > 0) {
            if (strncmp(here, endMarker_, endMarkerLength) == 0) {
                partEnd = lineStart;
                endMoved = true;
            }
        } else if (lastLine_ > 0 && line == lastLine_ + 1) {
            partEnd = lineStart;
            endMoved = true;
        }
        if (startMarkerLength > 0) {
            if (!startFound && strncmp(here, startMarker_, startMarkerLength) == 0) {
                if (feed == nullptr) break;  // the marker is the last line: nothing follows
                partStart = static_cast<int32_t>(feed + 1 - text);
                startFound = true;
            }
        } else if (startLine_ > 0 && line == startLine_) {
            partStart = lineStart;
        }
        if (feed == nullptr) break;
        lineStart = static_cast<int32_t>(feed + 1 - text);
    }
    int32_t length = partEnd > partStart ? partEnd - partStart : 0;
    char* part = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (part == nullptr) return HTML_ERR_NO_MEMORY;
    memcpy(part, text + partStart, static_cast<size_t>(length));
    part[length] = 0;
    *out = part;
    return 0;
}

int32_t NUHtmlConv::GrowBuffer(char** buffer, int32_t* size, int32_t newSize) {
    if (buffer == nullptr || *buffer == nullptr || size == nullptr || *size < 0) {
        return HTML_ERR_ARGUMENT;
    }
    int64_t target = newSize > 0 ? newSize : (*size > 0 ? int64_t{*size} * 2 : 64);
    if (target > INT32_MAX) return HTML_ERR_NO_MEMORY;
    if (target < *size) return HTML_ERR_ARGUMENT;  // growing never drops text
    if (target == *size) return 0;
    char* grown = static_cast<char*>(realloc(*buffer, static_cast<size_t>(target)));
    if (grown == nullptr) return HTML_ERR_NO_MEMORY;
    memset(grown + *size, 0, static_cast<size_t>(target - *size));
    *buffer = grown;
    *size = static_cast<int32_t>(target);
    return 0;
}

int32_t NUHtmlConv::AppendBytes(char** buffer, int32_t* size, const char* bytes, int32_t count) {
    if (buffer == nullptr || *buffer == nullptr || size == nullptr || *size <= 0 ||
        (bytes == nullptr && count > 0) || count < 0) {
        return HTML_ERR_ARGUMENT;
    }
    size_t used = strnlen(*buffer, static_cast<size_t>(*size));
    if (used + static_cast<size_t>(count) + 1 > static_cast<size_t>(*size)) {
        int64_t target = (int64_t{*size} + count) * 2;
        if (target > INT32_MAX) return HTML_ERR_NO_MEMORY;
        int32_t r = GrowBuffer(buffer, size, static_cast<int32_t>(target));
        if (r != 0) return r;
    }
    memcpy(*buffer + used, bytes, static_cast<size_t>(count));
    (*buffer)[used + static_cast<size_t>(count)] = 0;
    return 0;
}
