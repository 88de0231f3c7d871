#pragma once
// The output side of the CGI library: the one way to the response, the header blocks that
// start a response (HTML page, plain text, XML, redirect, file download) and the tests on
// the browser's user agent that the library uses to work around particular browsers.
//
// Every byte of the response goes through CgiPrint / CgiWrite. By default the bytes are
// buffered and written to standard output (file descriptor 1) when the buffer fills, on
// CgiFlushOutput and at process exit. Tests redirect them into a string (CgiSetOutputSink or
// the CgiCaptureOutput guard).
//
// One header block per response: every function below that starts a header block goes
// through CgiWriteHeaderBlock, which writes the block only when none has been written for
// this response yet; a later header call writes nothing (so an error page that follows a
// failed page never shows header text in its body). CgiResetOutputState starts a new
// response. Header lines end with a single line feed. None of these functions fails visibly.
//
// Process-wide state: the sink, the stdout buffer and the header-written flag. Unlocked;
// one request per process, one thread.
#include <cstddef>
#include <cstdint>
#include <string>

// ---- The response stream ----

// Formats like printf and appends the text to the response. Always returns 0.
int32_t CgiPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends `length` bytes (may hold NULs) to the response. Always returns 0.
int32_t CgiWrite(const char* data, size_t length);

// Writes what is buffered for standard output (retrying short writes and EINTR).
// Called automatically at process exit.
void CgiFlushOutput();

// Sends the response into `*sink` (appended, not cleared) instead of standard output; null
// returns to standard output. The string stays owned by the caller and must outlive its use.
void CgiSetOutputSink(std::string* sink);

// Starts a new response: flushes standard output's buffer, returns to standard output and
// forgets that a header block was written. For tests between cases and for a persistent
// process between requests.
void CgiResetOutputState();

// Test guard: captures the response into text() from construction until destruction, with
// a fresh header state at both ends.
class CgiCaptureOutput {
public:
    CgiCaptureOutput() {
        CgiResetOutputState();
        CgiSetOutputSink(&text_);
    }
    ~CgiCaptureOutput() { CgiResetOutputState(); }
    CgiCaptureOutput(const CgiCaptureOutput&) = delete;
    CgiCaptureOutput& operator=(const CgiCaptureOutput&) = delete;
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

// ---- Header blocks ----

// The single gate of header blocks: writes `block` (NUL-terminated; it must hold the whole
// block, its closing empty line included) and returns true when no header block has been
// written for this response yet; otherwise writes nothing and returns false.
bool CgiWriteHeaderBlock(const char* block);

// True once a header block has been written for this response.
bool CgiHeaderWritten();

// Writes the no-cache lines "Expires: 0", "Pragma: no-cache", "Cache-Control: no-store",
// unless a header block has already been written for this response (then nothing).
void CgiNoCacheHeader();

// The header block of an HTML page: the no-cache lines for MSIE 3 and for MSIE 4 on a Mac,
// then "Content-Type: text/html" and the empty line. Returns 0.
int32_t CgiHtmlHeader();

// The header block of a plain-text response: "Content-Type: text/plain" and the empty line.
// Returns 0.
int32_t CgiTextHeader();

// The header block of an XML document: "Content-Type: text/xml" and the empty line.
// Returns 0.
int32_t CgiXmlHeader();

// A 302 redirect: the target is formatted from the arguments (cut at 2047 bytes; CR and LF
// removed so the target cannot add header lines), then "Status: 302 Moved Temporarily" and
// "Location: <target>" and the empty line. Returns 0.
int32_t CgiRedirect(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The header block of a file download. `fileName` (UTF-8, changed in place) is first
// shortened to 150 bytes (CgiShortenFileName). Any type not beginning "image/" goes out as
// "application/unknown" with an attachment disposition: Firefox gets the UTF-8 name, Safari 5
// on a Mac no Content-Disposition line, every other browser the name in Shift_JIS. An
// "image/" type goes out as itself with "; charset=Shift_JIS" and an inline disposition with
// the Shift_JIS name. The name is written without quotes. Returns 0.
int32_t CgiDownloadHeader(const char* contentType, char* fileName);

// ---- Names and user-agent tests ----

// Shortens `fileName` in place to at most `limit` bytes, keeping its extension (the text
// from the last "." unless that is the first character): the stem is cut without splitting
// a UTF-8 character and "~" and the extension are appended. An extension of `limit` bytes or
// more is dropped instead. Null and short names are left alone.
void CgiShortenFileName(size_t limit, char* fileName);

// The first occurrence of `part` in `text` that starts on a character boundary (UTF-8 lead
// bytes decide the character lengths), or null; null for a null text or part or an empty
// text. The result points into `text`.
const char* CgiFindText(const char* text, const char* part);

// Tests on HTTP_USER_AGENT, read afresh each time; false when it is unset.
bool IsNetscape4();   // "Mozilla/4" and not "MSIE"
bool IsFirefox();     // "Firefox"
bool IsMacMsie();     // "MSIE" and "Mac"
bool IsMacSafari5();  // "Macintosh" and "Safari/5"

// URL-decodes `fileName` in place when the browser is Mozilla on a Macintosh and not MSIE
// (such browsers send uploaded file names URL-encoded); otherwise leaves it alone.
void CgiDecodeMacFileName(char* fileName);
