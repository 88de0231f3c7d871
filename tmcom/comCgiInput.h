#pragma once
// The input side of the CGI library: the request's parameters from the query string, a
// URL-encoded body or a multipart/form-data body (with uploaded files saved as temporary
// files), cookie values, URL decoding and encoding, value trimming and the location of the
// running script.
//
// Input lists. One parse yields up to four parallel lists that share one count n:
//   names[i]         the name of the i-th parameter
//   values[i]        its value; for an uploaded file the path of the temporary file holding it
//   fileNames[i]     multipart only: the file name the browser sent, null for ordinary fields
//   contentTypes[i]  multipart only: the content type the browser sent, null when none
// Entries keep request order; names may repeat. Every list and every string is a separate
// malloc() block owned by the caller after a successful call; release a whole set with
// CgiFreeInput. A list that was asked for but has no entries is null.
//
// Result codes (named in cmsapp/CMSResult.h): CGI_ERR_MEMORY -1, CGI_ERR_EARLY_END -2,
// CGI_ERR_BAD_LENGTH -3, CGI_ERR_READ -4, CGI_ERR_SHORT_READ -5, CGI_ERR_MULTIPART -10.
// Library functions write nothing to the diagnostic trail; the caller logs.
#include <cstddef>
#include <cstdint>

// Reads the request described by the CGI environment (REQUEST_METHOD, QUERY_STRING,
// CONTENT_TYPE, CONTENT_LENGTH) and, for POST, standard input (file descriptor 0).
//   - REQUEST_METHOD unset, or neither exactly "GET" nor exactly "POST": 0 entries.
//   - GET: QUERY_STRING split at "&"; each piece URL-decoded, then split at its first "="
//     into name and value; values trimmed (CgiTrimValue, UTF-8, clear-blank). URL-encoded
//     input has no uploads: the file-name and content-type lists stay null.
//   - POST with CONTENT_TYPE beginning "multipart/form-data;" (any case): CgiReadMultipart;
//     any failure of it is returned as CGI_ERR_MULTIPART (-10).
//   - other POST: CONTENT_LENGTH bytes of body, split like the query string. A CONTENT_LENGTH
//     that is unset, empty, not a number, 0, negative or beyond a signed 64-bit number gives
//     -3. A body of at most 2048 bytes is read in one block (-5 when it does not arrive
//     whole); a longer one is read until complete (-4 read error, -2 input ended early).
// `tempDir` is the directory uploads are saved below; it ends with a separator and must be
// given whenever the body may be multipart. `fileNames` and `contentTypes` may be null when
// the caller does not want them (uploads are then still saved, but nothing records them as
// uploads, so pass them whenever a multipart body is possible). On failure every out list is
// set to null and nothing stays allocated or on disk. Blocks reading standard input.
// Returns n >= 0, or -1 (no memory), -2, -3, -4, -5, -10.
int32_t CgiGetInput(char*** names, char*** values, char*** fileNames, char*** contentTypes,
                    const char* tempDir);

// Parses a multipart/form-data body of CONTENT_LENGTH bytes from file descriptor 0.
// Text parts become ordinary entries; a file part with a non-empty file name is copied to a
// new file "<tempDir>tmp<entry number from 1>.<pid>" (created exclusively with mode 0600,
// never through a symbolic link; a stale file of that name is removed first; missing
// directories on the path are created with mode 0700). A field name over 127 bytes, a
// boundary over 1021 bytes, a malformed part header, a body that ends inside a part, a read
// or write error or an unset CONTENT_LENGTH make the parse fail: every entry made so far is
// released, the upload files already written are deleted, the out lists are null.
// Returns n >= 0 or -1.
int32_t CgiReadMultipart(char*** names, char*** values, char*** fileNames,
                         char*** contentTypes, const char* tempDir);

// Releases one set of input lists of `n` entries. First deletes, for every entry with a
// non-null file name, the file whose path is its value (so upload copies disappear); then
// frees every string and the lists. Any list may be null; with `fileNames` null no file is
// deleted. Safe on a set a failed call left (all null).
void CgiFreeInput(int32_t n, char** names, char** values, char** fileNames,
                  char** contentTypes);

// The values of every cookie named `name` in HTTP_COOKIE, in header order, matched exactly
// (case included) after "; " as browsers separate cookies; the first cookie of the header
// matches like the others. Values are copied as they stand (not decoded, not trimmed); a
// cookie without "=" has the empty value. `*values` receives the list (null when none);
// `*second` is always set to null, so CgiFreeInput(n, *values, nullptr, nullptr, nullptr)
// releases the result. Returns n >= 0 (0 when HTTP_COOKIE is unset or the name is absent),
// or -1 when memory runs out (nothing stays allocated).
int32_t CgiGetCookie(char*** values, char*** second, const char* name);

// Index of the first of the `n` names equal to `name` ignoring ASCII case, or -1 (also for a
// null name or list).
int32_t CgiFindName(const char* name, int32_t n, char* const* names);

// Decodes `text` in place: "+" becomes a space, "%XY" one byte. The two characters after
// "%" are read leniently as hex digits (no check that they are); a "%" with fewer than two
// characters after it is kept as it is, so decoding never reads past the terminator. Null
// is ignored.
void CgiUrlDecode(char* text);

// A new malloc() string: ASCII letters and digits copied, space as "+", every other byte as
// "%XY" with upper-case hex. Null for a null text or when memory runs out.
char* CgiUrlEncode(const char* text);

// Removes trailing CR, LF and spaces in place. With `clearBlank`, a remaining text made only
// of ideographic spaces (E3 80 80 in UTF-8; 81 40 with `shiftJis`) becomes empty.
void CgiTrimValue(char* text, bool shiftJis, bool clearBlank);

// Cuts the front of `text` up to the first `delimiter` into `piece` (a buffer of `pieceSize`
// bytes; a longer front is cut to pieceSize - 1 bytes) and moves what follows the delimiter
// to the front of `text`; without a delimiter the whole text goes to `piece` and `text`
// becomes empty. Returns 1 when the delimiter was found, else 0.
int32_t CgiSplitAt(char* piece, size_t pieceSize, char* text, char delimiter);

// The directory and file name of the running script. From SCRIPT_FILENAME when set;
// otherwise from argv[0] (directory "." when it has none, or when argc <= 0). The directory
// part is the text before the last "\" or "/" (up to and including a last ":" drive letter,
// which then counts as empty); the name part the text after the last "\", "/" or ":".
// `dir` receives at most dirSize - 2 characters, `name` (may be null) at most nameSize - 1.
// Always returns 0.
int32_t CgiGetScriptPath(int argc, char* const* argv, char* dir, size_t dirSize, char* name,
                         size_t nameSize);

// Sets the value of the first entry named `name` (ASCII case ignored) in the lists to a copy
// of `value` (null stands for ""). When there is no such entry and `addIfMissing` is set, the
// pair is appended as by CgiAddEntry; otherwise nothing changes. `fileNames` and
// `contentTypes` may be null (no such lists) or point to a null list.
// Returns 0, -2 (null name, count, names or values pointer), -3 (out of memory: unchanged).
int32_t CgiSetOrAdd(const char* name, const char* value, int32_t* count, char*** names,
                    char*** values, char*** fileNames, char*** contentTypes,
                    bool addIfMissing);

// Appends copies of `name` and `value` (null stands for "") as a new last entry; present
// file-name and content-type lists grow by a null entry (never an upload). The count grows by
// one. Returns 0, -2 (null name, count, names or values pointer), -3 (out of memory: nothing
// changed).
int32_t CgiAddEntry(const char* name, const char* value, int32_t* count, char*** names,
                    char*** values, char*** fileNames, char*** contentTypes);
