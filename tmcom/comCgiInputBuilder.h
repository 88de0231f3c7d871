#pragma once
// Internal to the CGI input parsers: the growing set of input lists of one parse and the
// helpers every input source shares. Not part of the library's interface.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A malloc() copy of the `length` bytes at `text` plus a terminator, or null when memory
// runs out. The strings of input lists are released with free() by CgiFreeInput.
char* CgiCopyText(const char* text, size_t length);

// The value of CONTENT_LENGTH-style text: optional leading blanks and sign, then decimal
// digits (anything after them is ignored). -1 when the text is null, empty, has no digits,
// is negative or does not fit in a signed 64-bit number.
int64_t CgiParseLength(const char* text);

// Collects the entries of one parse. Owns every string handed to Add until Finish hands the
// lists out; when the builder goes away without a successful Finish it frees everything and
// deletes the file of every upload entry, so a failed parse leaves nothing behind.
class CgiInputBuilder {
  public:
    CgiInputBuilder() = default;
    ~CgiInputBuilder();
    CgiInputBuilder(const CgiInputBuilder&) = delete;
    CgiInputBuilder& operator=(const CgiInputBuilder&) = delete;

    // Takes ownership of four malloc() strings (name and value non-null; a non-null
    // `fileName` marks an upload whose file is at the path `value`). Returns false when
    // memory runs out; the strings are then freed (and an upload's file deleted).
    bool Add(char* name, char* value, char* fileName, char* contentType);

    // Number of entries so far.
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

    // Hands the entries out as malloc() lists; each out pointer may be null when its list is
    // not wanted (the strings of an unwanted list are freed; upload files stay on disk).
    // With no entries every list is null. Returns the count, or -1 when memory runs out
    // (then the builder still owns everything and cleans up as on failure).
    int32_t Finish(char*** names, char*** values, char*** fileNames, char*** contentTypes);

  private:
    struct Entry {
        char* name;
        char* value;
        char* fileName;
        char* contentType;
    };
    static void Release(Entry& entry);
    std::vector<Entry> entries_;
};
