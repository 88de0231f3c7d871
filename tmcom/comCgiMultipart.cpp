// The multipart/form-data parser: text fields become entries, uploaded files are copied to
// temporary files below the caller's directory.
#include "tmcom/comCgiInput.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/PlatformFile.h"
#include "tmcom/comCgiFile.h"
#include "tmcom/comCgiInputBuilder.h"
#include "tmcom/comCgiMultipartReader.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiRequest.h"

namespace {

constexpr size_t kBoundaryMax = 1021;
constexpr size_t kFieldNameMax = 127;
constexpr size_t kUploadBufferSize = 64 * 1024;
// Names an upload tries before it gives up on a directory full of taken ones.
constexpr int kNameAttempts = 1000;

constexpr char kDispositionPrefix[] = "Content-Disposition: form-data; name=\"";
constexpr char kFileNamePrefix[] = "; filename=\"";
constexpr char kContentTypeField[] = "content-type:";

bool EndsWithCrLf(const char* line, size_t length) {
    return length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n';
}

// What a part's header says: the fields of its Content-Disposition line and its content type.
struct PartHeader {
    std::string name;
    std::string fileName;     // empty for a text part
    std::string contentType;  // empty when the part sent none
};

// Parses `line` as a part header. False for any other line, an empty or over-long field
// name, or a header line too long to have come whole.
bool ParsePartHeader(const char* line, size_t length, PartHeader& header) {
    if (!EndsWithCrLf(line, length)) return false;
    size_t prefixLength = sizeof kDispositionPrefix - 1;
    if (length < prefixLength || std::memcmp(line, kDispositionPrefix, prefixLength) != 0) {
        return false;
    }
    const char* name = line + prefixLength;
    const char* end = line + length;
    const char* quote = static_cast<const char*>(std::memchr(name, '"', end - name));
    if (quote == nullptr || quote == name) return false;
    if (static_cast<size_t>(quote - name) > kFieldNameMax) return false;
    header.name.assign(name, quote);

    // A file field left empty comes with filename="" and is a text part.
    const char* rest = quote + 1;
    size_t fileNamePrefixLength = sizeof kFileNamePrefix - 1;
    header.fileName.clear();
    if (static_cast<size_t>(end - rest) > fileNamePrefixLength &&
        std::memcmp(rest, kFileNamePrefix, fileNamePrefixLength) == 0) {
        const char* fileName = rest + fileNamePrefixLength;
        const char* close = static_cast<const char*>(std::memchr(fileName, '"', end - fileName));
        if (close != nullptr) header.fileName.assign(fileName, close);
    }
    return true;
}

// The media type of a "Content-Type:" header line (field name in any case): its first word,
// without parameters such as a charset. Empty when the line is no such header.
std::string ContentTypeOf(const char* line, size_t length) {
    size_t prefixLength = sizeof kContentTypeField - 1;
    if (length < prefixLength || strncasecmp(line, kContentTypeField, prefixLength) != 0) {
        return std::string();
    }
    size_t start = prefixLength;
    while (start < length && (line[start] == ' ' || line[start] == '\t')) ++start;
    size_t end = start;
    while (end < length && std::strchr(" \t\r\n;", line[end]) == nullptr) ++end;
    return std::string(line + start, end - start);
}

// The temporary copy of one upload. Created exclusively with mode 0600 and never through a
// symbolic link; deleted again unless Commit succeeds.
class UploadFile {
public:
    explicit UploadFile(std::string path) : path_(std::move(path)), buffer_(kUploadBufferSize, '\0') {}
    ~UploadFile() {
        if (!committed_) {
            file_.Reset();
            if (created_) std::remove(path_.c_str());
        }
    }
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // Creates the file under the name given, or when that is taken under the name with ".1",
    // ".2"... added. A taken name is never removed: process ids repeat across the hosts and
    // containers that share an upload directory (and after restarts), so the file may be
    // another request's upload in progress. (One that a killed request left behind stays, and
    // costs later requests of that id one more name.)
    bool Create() {
        const std::string wanted = path_;
        for (int taken = 0; taken < kNameAttempts; ++taken) {
            if (taken > 0) path_ = wanted + "." + std::to_string(taken);
            file_.Reset(PlatformCreateNew(path_.c_str()));
            if (!file_.IsValid() && errno == ENOENT && CgiMakeDirs(path_.c_str()) == 0) {
                file_.Reset(PlatformCreateNew(path_.c_str()));
            }
            if (file_.IsValid()) {
                created_ = true;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    bool Write(const char* data, size_t length) {
        if (used_ + length > buffer_.size() && !Flush()) return false;
        if (length >= buffer_.size()) return WriteAll(data, length);
        std::memcpy(buffer_.data() + used_, data, length);
        used_ += length;
        return true;
    }

    // Flushes and closes the file; true when every byte reached it.
    bool Commit() {
        if (!Flush()) return false;
        if (::close(file_.Release()) != 0) return false;
        committed_ = true;
        return true;
    }

    const std::string& path() const { return path_; }

private:
    bool Flush() {
        bool ok = WriteAll(buffer_.data(), used_);
        used_ = 0;
        return ok;
    }
    bool WriteAll(const char* data, size_t length) {
        while (length > 0) {
            ssize_t written = ::write(file_.Get(), data, length);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += written;
            length -= static_cast<size_t>(written);
        }
        return true;
    }

    std::string path_;
    std::string buffer_;
    size_t used_ = 0;
    PlatformFile file_;
    bool created_ = false;
    bool committed_ = false;
};

class MultipartParser {
public:
    MultipartParser(CgiMultipartReader& reader, const char* tempDir)
        : reader_(reader), tempDir_(tempDir) {}

    int32_t Run(char*** names, char*** values, char*** fileNames, char*** contentTypes);

private:
    bool ReadHeaderFields(PartHeader& header);
    bool ReadTextPart(const PartHeader& header);
    bool ReadFilePart(const PartHeader& header);
    // Reads part lines up to the boundary, handing each line's bytes to `sink` with the line
    // end of the previous line held back (the boundary's own line end is no content).
    template <typename Sink>
    bool CopyUntilBoundary(bool keepLeadingEmptyLines, Sink sink);

    CgiMultipartReader& reader_;
    const char* tempDir_;
    std::string boundary_;
    std::string closingLine_;  // the boundary line that ended the previous part
    CgiInputBuilder builder_;
};

int32_t MultipartParser::Run(char*** names, char*** values, char*** fileNames,
                             char*** contentTypes) {
    int32_t length = reader_.ReadLine();
    if (length < 0) return -1;
    if (length > 0) {
        // The boundary line must come whole: a boundary too long for a line cannot be told
        // from content, and an empty one would match every line.
        if (!EndsWithCrLf(reader_.Line(), reader_.LineLength())) return -1;
        boundary_.assign(reader_.Line(), reader_.LineLength() - 2);
        if (boundary_.empty() || boundary_.size() > kBoundaryMax) return -1;
        reader_.SetBoundary(boundary_);
        for (;;) {
            size_t b = boundary_.size();
            if (closingLine_.size() >= b + 2 && closingLine_[b] == '-' && closingLine_[b + 1] == '-') {
                break;  // "--boundary--": the body is complete
            }
            // A body that simply ends after a part's boundary line is complete too.
            if (reader_.ReadLine() <= 0) break;
            PartHeader header;
            if (!ParsePartHeader(reader_.Line(), reader_.LineLength(), header)) return -1;
            if (!ReadHeaderFields(header)) return -1;
            bool ok = header.fileName.empty() ? ReadTextPart(header) : ReadFilePart(header);
            if (!ok) return -1;
        }
    }
    return builder_.Finish(names, values, fileNames, contentTypes);
}

// Reads the header lines after the Content-Disposition line up to the empty line that ends
// them. The first Content-Type field gives the content type, wherever it stands; other
// fields (Content-Transfer-Encoding, as HTTP client libraries send it) are ignored. False
// when the boundary or the end of the body comes before the empty line.
bool MultipartParser::ReadHeaderFields(PartHeader& header) {
    bool lineOpen = false;  // the previous piece of a long line did not end it
    for (;;) {
        if (reader_.ReadLine() <= 0) return false;
        const char* line = reader_.Line();
        size_t length = reader_.LineLength();
        if (!lineOpen) {
            if (length == 2 && EndsWithCrLf(line, length)) return true;
            if (reader_.LineStartsWith(boundary_)) return false;
            if (header.contentType.empty()) header.contentType = ContentTypeOf(line, length);
        }
        lineOpen = !EndsWithCrLf(line, length);
    }
}

template <typename Sink>
bool MultipartParser::CopyUntilBoundary(bool keepLeadingEmptyLines, Sink sink) {
    char held[2];
    size_t heldLength = 0;
    bool started = false;
    for (;;) {
        if (reader_.ReadLine() <= 0) return false;  // the body ended inside the part
        const char* line = reader_.Line();
        size_t length = reader_.LineLength();
        if (reader_.LineStartsWith(boundary_)) {
            closingLine_.assign(line, length);
            return true;
        }
        if (heldLength > 0 && (started || keepLeadingEmptyLines)) {
            if (!sink(held, heldLength)) return false;
        }
        size_t keep = length >= 2 ? length - 2 : 0;
        if (keep > 0) {
            if (!sink(line, keep)) return false;
            started = true;
        }
        heldLength = length - keep;
        std::memcpy(held, line + keep, heldLength);
        if (keepLeadingEmptyLines) started = true;
    }
}

bool MultipartParser::ReadTextPart(const PartHeader& header) {
    std::string value;
    bool ok = CopyUntilBoundary(false, [&value](const char* data, size_t length) {
        value.append(data, length);
        return true;
    });
    if (!ok) return false;
    char* name = CgiCopyText(header.name.data(), header.name.size());
    char* copy = CgiCopyText(value.data(), value.size());
    if (name == nullptr || copy == nullptr) {
        std::free(name);
        std::free(copy);
        return false;
    }
    CgiTrimValue(copy, false, true);
    return builder_.Add(name, copy, nullptr, nullptr);
}

bool MultipartParser::ReadFilePart(const PartHeader& header) {
    if (tempDir_ == nullptr) return false;
    char number[48];
    std::snprintf(number, sizeof number, "%d.%d", builder_.Count() + 1,
                  static_cast<int>(::getpid()));
    UploadFile upload(std::string(tempDir_) + "tmp" + number);
    if (!upload.Create()) return false;

    bool ok = CopyUntilBoundary(true, [&upload](const char* data, size_t size) {
        return upload.Write(data, size);
    });
    if (!ok || !upload.Commit()) return false;

    char* name = CgiCopyText(header.name.data(), header.name.size());
    char* path = CgiCopyText(upload.path().data(), upload.path().size());
    char* fileName = CgiCopyText(header.fileName.data(), header.fileName.size());
    const std::string& contentType = header.contentType;
    char* type = contentType.empty() ? nullptr : CgiCopyText(contentType.data(), contentType.size());
    if (name == nullptr || path == nullptr || fileName == nullptr ||
        (type == nullptr && !contentType.empty())) {
        std::free(name);
        std::free(path);
        std::free(fileName);
        std::free(type);
        std::remove(upload.path().c_str());
        return false;
    }
    // Mozilla on a Mac sends the file name URL-encoded.
    CgiDecodeMacFileName(fileName);
    // From here the builder owns the file: it deletes it should the parse fail later.
    return builder_.Add(name, path, fileName, type);
}

}  // namespace

int32_t CgiReadMultipart(char*** names, char*** values, char*** fileNames,
                         char*** contentTypes, const char* tempDir) {
    for (char*** out : {names, values, fileNames, contentTypes}) {
        if (out != nullptr) *out = nullptr;
    }
    int64_t contentLength = CgiParseLength(CgiGetEnv("CONTENT_LENGTH"));
    if (contentLength < 0) return -1;
    try {
        auto reader = std::make_unique<CgiMultipartReader>(contentLength, IsMacMsie());
        MultipartParser parser(*reader, tempDir);
        return parser.Run(names, values, fileNames, contentTypes);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
