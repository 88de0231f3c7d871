#pragma once
// NUHtmlConv: the HTML converter that renders the suite's page templates.
//
// It loads a template file once and writes a selected part of it (all of it, a range of
// lines, or the lines between two marker lines) to the response; on the way it
//   - replaces each "$name$" marker by the value of the variable "name";
//   - upper-cases tag and attribute names (unless `keepCase` is set);
//   - fills form elements from the variables: VALUE of text-like INPUTs, CHECKED on
//     checkboxes and radio buttons, SELECTED on the n-th OPTION of a SELECT (the variable
//     holds the 1-based position), and the content of a TEXTAREA.
// Values are converted once, when they are set: level 0 unchanged, 1 HTML-escaped, 2 also
// line feeds as "<BR>\n", CR dropped and blanks as "&nbsp;", 3 also web addresses
// ("http://", "https://", "ftp://") and "mailto:" addresses turned into links.
//
// Templates are UTF-8: every scan steps over multi-byte sequences whole, so no byte inside a
// sequence is taken for markup; a sequence cut short by the end of the text is copied as far
// as it goes, never read past.
//
// Output. This class sits below the CGI library, so it cannot call the response output
// itself. `Render` hands its complete result to the writer given with `SetOutput`; the
// page renderer sets a writer that passes the bytes to the CGI response output (CgiWrite).
// Without a writer `Render` fails with HTML_ERR_ARGUMENT before loading anything, so a
// missing hookup shows as an error instead of a silently empty page. Escaping for level 1
// and above is done here (the four characters & " < > and the blank and line rules above),
// not by the CGI library.
//
// Result codes (cmsapp/CMSResult.h): 0 success; HTML_ERR_ARGUMENT (-50) bad argument;
// HTML_ERR_NO_MEMORY (-51) out of memory; HTML_ERR_NO_TEMPLATE (-52) no template path set;
// HTML_ERR_OPEN (-53) the template cannot be opened; HTML_ERR_READ (-54) reading it failed;
// HTML_ERR_TOO_LARGE (-55) it has 2147483647 bytes or more. Errors of NUParamList pass
// through unchanged. No exception leaves an operation. A failing operation leaves no partial
// output: `Render` writes only a complete result.
//
// Heap texts handed out through `char** out` arguments are allocated with malloc and belong
// to the caller, who releases them with free(). Not thread-safe; one object per page.
#include <cstddef>
#include <cstdint>
#include <string_view>

class NUParamList;

// Receives one complete rendered part. `bytes` is not NUL-terminated; `length` > 0.
using NUHtmlWriteFn = void (*)(void* context, const char* bytes, size_t length);

class NUHtmlConv {
  public:
    // Sets every field to its default (see Init) with a variable list of capacity 128.
    NUHtmlConv();
    NUHtmlConv(const NUHtmlConv&) = delete;
    NUHtmlConv& operator=(const NUHtmlConv&) = delete;

    // Converts `value` (null counts as "") at `level` (0: unchanged, 1 to 3 as above; levels
    // above 3 act as 3, below 0 as 0) and appends it under `name`. Setting a name again adds
    // a second entry and lookups use the first one, so callers remove a variable before
    // giving it a new value. Returns 0, -50 for a null or empty name, -51, or a list error.
    virtual int32_t SetVariable(const char* name, const char* value, int32_t level);

    // Loads the template when it is not loaded yet (-52 without a path, else ReadFile's
    // error), selects the part (ExtractPart), processes it (ProcessHtml) and passes the
    // result to the writer. An empty result writes nothing. Returns 0 or the first error;
    // -50 when no writer is set. Reads the template file; never blocks otherwise.
    virtual int32_t Render();

    // Releases the template text and the variable list.
    virtual ~NUHtmlConv();

    // Removes every variable named `name`, or all of them when `name` is null. Returns the
    // number removed or a list error.
    virtual int32_t RemoveVariable(const char* name);

    // Stores the template path (null counts as "", cut to 1023 bytes) and drops the loaded
    // text, so that the next Render reads the file again.
    virtual void SetTemplate(const char* path);

    // First line of the part, used when no start marker is set; <= 0 means the first line.
    virtual void SetStartLine(int32_t line);
    // The part begins after the first line that begins with `marker` (cut to 127 bytes);
    // null or "" clears it. Compared exactly, with letter case, at the start of a line.
    virtual void SetStartMarker(const char* marker);
    // Last line of the part, used when no end marker is set; <= 0 means no limit.
    virtual void SetLastLine(int32_t line);
    // The part ends before the first line that begins with `marker` (cut to 127 bytes);
    // null or "" clears it.
    virtual void SetEndMarker(const char* marker);

    // Where Render sends its result; `context` is passed back to `writer` unchanged. A null
    // writer clears it.
    void SetOutput(NUHtmlWriteFn writer, void* context);

    // Resets every field to its default (path and markers empty, start line 1, last line 0,
    // no template, selected option "-", option counter 1, keepCase false) and creates a new,
    // empty variable list of `capacity` entries (128 when <= 0). The writer is kept.
    // Returns 0 or -51.
    virtual int32_t Init(int32_t capacity);

    // 1 for a byte below 0x80; the UTF-8 sequence length for a lead byte (0xC2-0xDF 2,
    // 0xE0-0xEF 3, 0xF0-0xF4 4, 0xF8-0xFB 5, 0xFC-0xFD 6); 1 for any other byte.
    virtual int32_t CharLength(unsigned char first) const;

    // The first occurrence of `byte` in the NUL-terminated `text` outside multi-byte
    // sequences, or null (also for a null text).
    virtual const char* FindChar(const char* text, char byte) const;

    // Converts the bytes from `start` up to `end` (exclusive; null: up to the terminator) at
    // `level` (>= 1) into a new heap text in *out. Returns 0, -50 (null start or out, level
    // below 1, end before start), -51.
    virtual int32_t Convert(const char* start, const char* end, char** out, int32_t level);

    // Reads the whole file `path` into a new heap text in *out (NUL-terminated). Returns the
    // length read (>= 0), -50 (null argument), -51, -53 (cannot be opened), -54 (read
    // error), -55 (2147483647 bytes or more).
    virtual int32_t ReadFile(const char* path, char** out);

    // Copies the selected part of the loaded template into a new heap text in *out (empty
    // when the part's end lies before its start). Returns 0, -50 (no template loaded or null
    // out), -51.
    virtual int32_t ExtractPart(char** out);

    // Grows the zero-filled heap buffer *buffer of *size bytes to `newSize` bytes (<= 0:
    // double); the text is kept and the new bytes are zero. Returns 0, -50, -51 (the buffer
    // is unchanged).
    virtual int32_t GrowBuffer(char** buffer, int32_t* size, int32_t newSize);

    // Appends `count` bytes after the text in the zero-filled heap buffer *buffer of *size
    // bytes, growing it to twice (size + count) when they would not fit. Returns 0, -50, -51.
    virtual int32_t AppendBytes(char** buffer, int32_t* size, const char* bytes, int32_t count);

    // Upper-cases, in place, the letters of tag and attribute names: inside "<...>", outside
    // double quotes and not after "=" (a blank ends an attribute value). Text outside tags
    // and attribute values keep their case. Comments count as tags.
    virtual void UppercaseTags(char* text);

    // Finds the attribute `name` in the tag starting at `tag` (NUL-terminated text that
    // holds the tag): the first "name=" before the tag's first ">". Its value runs to the next
    // double quote when it starts with one (the quotes excluded), else to the next blank or
    // the tag's end. Sets *valueStart and *valueEnd (exclusive) when found, else leaves them
    // null. Returns 0, or -50 for null arguments.
    virtual int32_t FindAttribute(const char* tag, const char* name, const char** valueStart,
                                  const char** valueEnd);

    // Takes the value of attribute `name` of `tag` as a variable name and sets *value to that
    // variable's value when it exists (else null). Returns 0, -50, a list error.
    virtual int32_t LookupAttributeVariable(const char* tag, const char* name, const char** value);

    // Replaces each "$name$" marker of `text` whose variable exists by its value (markers
    // without a variable stay, both "$" included; a "$" without a partner is dropped) into a
    // new heap text in *out. Inserted values are not substituted again. Returns 0, -50, -51,
    // a list error.
    virtual int32_t Substitute(const char* text, char** out);

    // The form handlers append the tag of `tagLength` bytes at `tag` to the zero-filled heap
    // buffer *buffer of *size bytes, filled from the variables. Each returns 0, -50, -51 or a
    // list error; HandleTextarea returns 1 when it wrote a value (the template's content up
    // to "</TEXTAREA>" is then dropped).
    virtual int32_t HandleSelect(char** buffer, int32_t* size, const char* tag, int32_t tagLength);
    virtual int32_t HandleTextarea(char** buffer, int32_t* size, const char* tag,
                                   int32_t tagLength);
    virtual int32_t HandleOption(char** buffer, int32_t* size, const char* tag, int32_t tagLength);
    virtual int32_t HandleInput(char** buffer, int32_t* size, const char* tag, int32_t tagLength);

    // Substitutes markers, upper-cases tags (unless keepCase) and fills form elements of
    // `text` into a new heap text in *out; an empty text gives 0 and *out null. Returns 0,
    // -50, -51 or the first error of a step (nothing is produced then).
    virtual int32_t ProcessHtml(const char* text, char** out);

    // When set, tag names are not upper-cased, so lower-case form tags are not filled. The
    // owner sets it directly (message pages with a caller's template do).
    bool keepCase = false;

  private:
    void ResetSelection();
    int32_t AppendWithFlag(char** buffer, int32_t* size, std::string_view rest,
                           std::string_view flag, bool on);

    char templatePath_[1024] = {};
    int32_t startLine_ = 1;
    int32_t lastLine_ = 0;
    char startMarker_[128] = {};
    char endMarker_[128] = {};
    char* templateText_ = nullptr;
    int32_t templateLength_ = 0;
    NUParamList* variables_ = nullptr;
    char selectedOption_[64] = "-";
    int32_t optionCounter_ = 1;
    NUHtmlWriteFn writer_ = nullptr;
    void* writerContext_ = nullptr;
};
