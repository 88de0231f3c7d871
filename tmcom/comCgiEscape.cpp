#include "tmcom/comCgiEscape.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tmcom/comCgiOutput.h"

namespace {

// Output targets of the converters. Each offers Put(bytes, length) and Put(byte); none can
// fail except StringOut, whose allocation failure is the caller's to handle.

// Writes into a caller's buffer that is known to be large enough.
class BufferOut {
  public:
    explicit BufferOut(char* dest) : cursor_(dest) {}
    ~BufferOut() { *cursor_ = '\0'; }
    void Put(const char* bytes, size_t length) {
        memcpy(cursor_, bytes, length);
        cursor_ += length;
    }
    void Put(char byte) { *cursor_++ = byte; }

  private:
    char* cursor_;
};

class StringOut {
  public:
    explicit StringOut(std::string& out) : out_(out) {}
    void Put(const char* bytes, size_t length) { out_.append(bytes, length); }
    void Put(char byte) { out_.push_back(byte); }

  private:
    std::string& out_;
};

// Collects bytes in a fixed block and hands them to the response in pieces, so that text
// written "to the response" needs no allocation.
class ResponseOut {
  public:
    ~ResponseOut() { Flush(); }
    void Put(const char* bytes, size_t length) {
        while (length > 0) {
            if (used_ == sizeof block_) Flush();
            size_t take = std::min(length, sizeof block_ - used_);
            memcpy(block_ + used_, bytes, take);
            used_ += take;
            bytes += take;
            length -= take;
        }
    }
    void Put(char byte) {
        if (used_ == sizeof block_) Flush();
        block_[used_++] = byte;
    }

  private:
    void Flush() {
        if (used_ > 0) CgiWrite(block_, used_);
        used_ = 0;
    }
    char block_[4096];
    size_t used_ = 0;
};

template <class Out>
void PutText(Out& out, const char* literal) {
    out.Put(literal, strlen(literal));
}

// Pieces both converters write.

// The entity for '<', '>', '&' or '"', which would otherwise be read as markup: by name or
// by number. Callers pass only these four; any other character gives "".
const char* MarkupEntity(char c, bool named) {
    switch (c) {
        case '<':
            return named ? "&lt;" : "&#60;";
        case '>':
            return named ? "&gt;" : "&#62;";
        case '&':
            return named ? "&amp;" : "&#38;";
        case '"':
            return named ? "&quot;" : "&#34;";
        default:
            return "";
    }
}

// A line feed, after a "<br>" when line breaks are to show in the page.
template <class Out>
void PutLineFeed(Out& out, bool lineBreaks) {
    if (lineBreaks) {
        PutText(out, "<br>\n");
    } else {
        out.Put('\n');
    }
}

// A space, or "&nbsp;" where the browser would otherwise fold a run of spaces into one.
template <class Out>
void PutSpace(Out& out, bool keepRun) {
    if (keepRun) {
        PutText(out, "&nbsp;");
    } else {
        out.Put(' ');
    }
}

// The escaper. `toResponse` enables the "&nbsp;" rule for runs of spaces, which only
// applies to text written straight to the response.
template <class Out>
void EscapeHtml(Out& out, const char* text, bool lineBreaks, bool named, bool toResponse) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
            case '<':
            case '>':
            case '&':
            case '"':
                PutText(out, MarkupEntity(*p, named));
                break;
            case '\'':
                if (named) {
                    PutText(out, "&apos;");
                } else {
                    out.Put('\'');
                }
                break;
            case '\r':
                break;
            case '\n':
                PutLineFeed(out, lineBreaks);
                break;
            case ' ':
                PutSpace(out, toResponse && lineBreaks && p[1] == ' ');
                break;
            default:
                out.Put(*p);
                break;
        }
    }
}

// A URL's converted text ends once it has reached this many characters.
constexpr size_t kUrlMaxConverted = 5109;

const char* const kUrlBeginnings[] = {"http://", "https://", "mailto:", "ftp://"};

bool BeginsUrl(const char* p) {
    if (*p != 'h' && *p != 'm' && *p != 'f') return false;  // most characters start none
    for (const char* beginning : kUrlBeginnings) {
        if (strncmp(p, beginning, strlen(beginning)) == 0) return true;
    }
    return false;
}

// Characters that end a URL (the end of the text ends it as well).
bool EndsUrl(unsigned char c) {
    if (c >= 0x80 || c == '\0') return true;
    return strchr(" \t\r\n\"()<>[\\]^`{|}", c) != nullptr;
}

// Reads the URL that starts at `start` into `url` (its converted text) and returns the
// position after it.
const char* TakeUrl(const char* start, bool joinUrls, char* url, size_t& urlLength) {
    const char* p = start;
    urlLength = 0;
    while (urlLength < kUrlMaxConverted) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r' || c == '\n') {
            // A line break inside a URL, as mail programs wrap long addresses: it joins
            // when the next line goes on with URL characters that are not a new URL.
            if (!joinUrls) break;
            const char* next = (c == '\r' && p[1] == '\n') ? p + 2 : p + 1;
            if (EndsUrl(static_cast<unsigned char>(*next)) || BeginsUrl(next)) break;
            while (p < next) url[urlLength++] = *p++;
            continue;
        }
        if (EndsUrl(c)) break;
        if (c == '&') {
            memcpy(url + urlLength, "&#38;", 5);
            urlLength += 5;
        } else {
            url[urlLength++] = static_cast<char>(c);
        }
        ++p;
    }
    return p;
}

// Bytes that the link converter copies unchanged and that cannot begin a URL, so runs of
// them are copied at once.
bool IsPlainForLinks(unsigned char c) {
    switch (c) {
        case '\0':
        case '"':
        case '&':
        case '<':
        case '>':
        case '\n':
        case '\r':
        case ' ':
        case 'h':
        case 'm':
        case 'f':
            return false;
        default:
            return true;
    }
}

template <class Out>
void ConvertLinks(Out& out, const char* text, bool lineBreaks, bool joinUrls) {
    if (text == nullptr) return;
    // Room for the longest URL text: the limit plus the longest single step ("&#38;").
    char url[kUrlMaxConverted + 8];
    const char* p = text;
    while (*p != '\0') {
        const char* run = p;
        while (IsPlainForLinks(static_cast<unsigned char>(*p))) ++p;
        if (p > run) out.Put(run, static_cast<size_t>(p - run));
        if (*p == '\0') break;
        if (BeginsUrl(p)) {
            size_t urlLength = 0;
            const char* after = TakeUrl(p, joinUrls, url, urlLength);
            PutText(out, "<a href=\"");
            out.Put(url, urlLength);
            PutText(out, strncmp(p, "mailto:", 7) == 0 ? "\">" : "\" target=\"new\">");
            out.Put(url, urlLength);
            PutText(out, "</a>");
            p = after;
            continue;
        }
        switch (*p) {
            case '"':
            case '&':
            case '<':
            case '>':
                PutText(out, MarkupEntity(*p, false));
                break;
            case '\n':
                PutLineFeed(out, lineBreaks);
                break;
            case '\r':
                if (p[1] != '\n') out.Put('\r');
                break;
            case ' ':
                PutSpace(out, p[1] == ' ');
                break;
            default:
                out.Put(*p);
                break;
        }
        ++p;
    }
}

}  // namespace

void CgiEscapeHtml(char* dest, const char* text, int lineBreaks, int namedEntities) {
    if (dest == nullptr) {
        ResponseOut out;
        EscapeHtml(out, text, lineBreaks != 0, namedEntities != 0, true);
        return;
    }
    BufferOut out(dest);
    EscapeHtml(out, text, lineBreaks != 0, namedEntities != 0, false);
}

char* CgiConvertLinks(char* dest, const char* text, int lineBreaks, int joinUrls) {
    if (dest == nullptr) {
        ResponseOut out;
        ConvertLinks(out, text, lineBreaks != 0, joinUrls != 0);
        return nullptr;
    }
    {
        BufferOut out(dest);
        ConvertLinks(out, text, lineBreaks != 0, joinUrls != 0);
    }
    return dest;
}

char* CgiEscapeAlloc(const char* text, int links, int lineBreaks, int toResponse, int namedEntities,
                     int joinUrls) {
    if (text == nullptr) return nullptr;
    if (toResponse != 0) {
        if (links != 0) {
            CgiConvertLinks(nullptr, text, lineBreaks, joinUrls);
        } else {
            CgiEscapeHtml(nullptr, text, lineBreaks, namedEntities);
        }
        return nullptr;
    }
    size_t perByte = links != 0 ? kCgiLinkBytesPerByte : kCgiEscapeBytesPerByte;
    size_t length = strlen(text);
    if (length > (std::numeric_limits<size_t>::max() - 1) / perByte) return nullptr;
    char* buffer = static_cast<char*>(malloc(length * perByte + 1));
    if (buffer == nullptr) return nullptr;
    if (links != 0) {
        CgiConvertLinks(buffer, text, lineBreaks, joinUrls);
    } else {
        CgiEscapeHtml(buffer, text, lineBreaks, namedEntities);
    }
    return buffer;
}

void CgiEscapeHtmlAppend(std::string& out, const char* text, int lineBreaks, int namedEntities) {
    StringOut sink(out);
    EscapeHtml(sink, text, lineBreaks != 0, namedEntities != 0, false);
}

void CgiConvertLinksAppend(std::string& out, const char* text, int lineBreaks, int joinUrls) {
    StringOut sink(out);
    ConvertLinks(sink, text, lineBreaks != 0, joinUrls != 0);
}
