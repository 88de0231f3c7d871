#pragma once
// The form-rewriting HTML template engine of the CGI library.
//
// The engine copies a template file to the response line by line and fills it from a list
// of named entries on the way:
//   $name$                  the entry's value (link-converted text for escape flag 0);
//   <!--funcname-->, $funcname$
//                           a callback entry: its callback runs, nothing is written for it;
//   <FORM  NAME=...>        ACTION= set to the entry's value;
//   <FRAME NAME=...>        SRC= set to the entry's value (for both, the value goes in
//                           unescaped whatever its flag: pass URLs the program built);
//   <INPUT NAME=...>        VALUE= (SRC= for TYPE=image), CHECKED for checkboxes and radio
//                           groups (the value is the 1-based position to check);
//   <TEXTAREA NAME=...>     content replaced by the entry's value;
//   <SELECT NAME=...>       SELECTED moved to the option at the value's 1-based position.
// Markers and tags are found by plain case-insensitive text matching, not by an HTML
// parser; tag markers end in a space ("<INPUT "), attribute values end at a double quote,
// ">", a blank or the end of the line, templates write one <OPTION per line, and a marker
// that falls across a 5119-byte piece of a longer line is not recognised.
//
// Entry names are matched without regard to ASCII case, the first match winning. An entry
// whose name begins with "func" is a callback entry: its value is a CgiTemplateCallback
// wrapped with CgiTemplateCallbackValue, and its escape flag (which must be non-zero) is the
// callback's argument.
//
// Read-only flags, when given, show every form element of an entry whose flag is 0 in
// read-only form: a hidden input carrying the value plus the element with " disabled" (or,
// for Netscape 4 browsers, the value as plain text, or checkbox/radio images).
#include <cstdint>
#include <string>

#include "cmsapp/CMSResult.h"

// A callback of a callback entry. Receives the entry's escape flag; a non-zero result
// becomes the rendering's result, and from then on the rest of every line holding
// "</BODY>" is dropped.
typedef int32_t (*CgiTemplateCallback)(int32_t argument);

// Packs a callback into the value slot of a callback entry, and unpacks it again.
const char* CgiTemplateCallbackValue(CgiTemplateCallback callback);
CgiTemplateCallback CgiTemplateCallbackFromValue(const char* value);

// Result codes of a rendering (cmsapp/CMSResult.h), besides 0 and a callback's result:
//   CGI_ERR_TEMPLATE_OPEN    (-1)  the template file cannot be opened or read (a read
//                                  error, or a directory at the path);
//   CGI_ERR_TEMPLATE_MEMORY  (-3)  memory exhausted while rewriting select options;
//   CGI_ERR_MARKER          (-10)  a marker cannot be handled: an entry without a value, an
//                                  INPUT without TYPE, an attribute value too long,
//                                  "<!--func" without "-->" on its line, a TEXTAREA or SELECT
//                                  whose closing tag is missing or follows other markup, a
//                                  callback entry without a non-zero escape flag, memory
//                                  exhausted in a tag rewrite.

// Renders the template file `templatePath` to the response through CgiPrint.
//   names, values   `count` entries; a null value is an entry without a value (using it
//                   fails the rendering); the arrays are only read.
//   escapeFlags     null: every value is inserted as it is; otherwise per entry 0 means
//                   the value is text and is escaped, non-zero means it may hold HTML.
//   firstLine       1-based; earlier lines are read but not written (negative: 1).
//   lastLine        1-based; reading stops after it (negative: no limit).
//   readOnlyFlags   null: every form element is editable; otherwise an entry whose flag is
//                   0 is shown read-only.
// Returns 0 when rendered completely, the first non-zero callback result (the rendering
// still runs to the end), or one of the codes above; on a failure the rendering stops at
// once and what was written stays written. Reads HTTP_USER_AGENT when read-only flags are
// given. Writes "input value is null [line]" to the current log file for an INPUT whose
// entry has no value. Creates no files.
int32_t CgiRenderTemplate(const char* templatePath, const char* const* names,
                          const char* const* values, const int32_t* escapeFlags, int32_t count,
                          int32_t firstLine, int32_t lastLine, const int32_t* readOnlyFlags);

// As CgiRenderTemplate, appending the output to `out` instead of writing it to the
// response. Used where a page is built in memory.
int32_t CgiRenderTemplateToString(std::string& out, const char* templatePath,
                                  const char* const* names, const char* const* values,
                                  const int32_t* escapeFlags, int32_t count, int32_t firstLine,
                                  int32_t lastLine, const int32_t* readOnlyFlags);
