#pragma once
// HTML escaping and link conversion of the CGI library.
//
// Text that goes into an HTML page or an XML document must not be read as markup. The
// escaper replaces the markup characters by character references; the link converter does
// the same with numeric references and also turns every URL that starts with "http://",
// "https://", "ftp://" or "mailto:" into a link.
//
// Every converter writes either into a caller's buffer (terminated with a NUL) or, when the
// destination is null, straight to the response through CgiPrint. None of them fails: the
// only failure is the allocation of CgiEscapeAlloc, reported as null. Bytes of 0x80 and
// above are copied unchanged, so UTF-8 text passes through.
#include <cstddef>
#include <cstdint>
#include <string>

// Upper bounds of the output, in bytes per input byte (the terminating NUL comes on top).
constexpr size_t kCgiEscapeBytesPerByte = 6;  // "&quot;", "&nbsp;", "<br>\n"
constexpr size_t kCgiLinkBytesPerByte = 12;   // a URL's text appears twice inside its link

// Escapes `text` (null counts as empty):
//   "<" ">" "&" '"'  -> "&lt;" "&gt;" "&amp;" "&quot;" with `namedEntities`,
//                       "&#60;" "&#62;" "&#38;" "&#34;" without;
//   "'"              -> "&apos;" with `namedEntities`, unchanged without;
//   CR               -> dropped;
//   LF               -> "<br>\n" with `lineBreaks`, unchanged without.
// A space is copied unchanged into a buffer. Written to the response with `lineBreaks`, a
// space followed by another space becomes "&nbsp;", so that a run of spaces keeps its width.
// `dest` must hold kCgiEscapeBytesPerByte * strlen(text) + 1 bytes.
void CgiEscapeHtml(char* dest, const char* text, int lineBreaks, int namedEntities);

// Converts `text` (null counts as empty), turning URLs into links:
//   a URL starts wherever the text begins with "http://", "https://", "mailto:" or "ftp://"
//   and runs up to a byte of 0x80 or above, a blank, CR, LF, or one of `"()<>[\]^`{|}`;
//   with `joinUrls`, a line break (CR LF, CR or LF) inside a URL does not end it when the
//   text after it goes on with an ordinary URL character that does not start a new URL.
//   A URL is written as <a href="URL">URL</a> for "mailto:" and with target="new" otherwise,
//   "&" inside it as "&#38;"; its converted text is cut at 5109 characters.
// Outside URLs: '"' "&" "<" ">" become "&#34;" "&#38;" "&#60;" "&#62;"; LF becomes "<br>\n"
// with `lineBreaks`; a CR directly before a LF is dropped, other CRs are kept; a space
// followed by another space becomes "&nbsp;".
// `dest` must hold kCgiLinkBytesPerByte * strlen(text) + 1 bytes. Returns `dest` (null when
// the text went to the response).
char* CgiConvertLinks(char* dest, const char* text, int lineBreaks, int joinUrls);

// Allocates the converted text of `text`: CgiConvertLinks(`lineBreaks`, `joinUrls`) when
// `links` is set, CgiEscapeHtml(`lineBreaks`, `namedEntities`) otherwise.
// Returns a malloc'ed buffer that the caller releases with free(); null for a null text or
// when the allocation fails. With `toResponse` set the text goes to the response and the
// result is null.
char* CgiEscapeAlloc(const char* text, int links, int lineBreaks, int toResponse, int namedEntities,
                     int joinUrls);

// The same conversions appended to a string, for callers that build their output in
// memory (the template engine). Output is identical to the buffer forms above.
void CgiEscapeHtmlAppend(std::string& out, const char* text, int lineBreaks, int namedEntities);
void CgiConvertLinksAppend(std::string& out, const char* text, int lineBreaks, int joinUrls);
