#pragma once
// CMSioBase: what the settings-file reader and writer (NUFileIO) need of an I/O object, a
// list of name/value texts bound to a file path. The I/O objects of the framework derive
// from it and decide where their file lives and what a stored entry means.
#include <cstdint>

// Size of every path buffer handed to GetPath, terminator included.
constexpr int32_t CMS_PATH_SIZE = 1024;

class CMSioBase {
public:
    virtual ~CMSioBase() = default;

    // Copies the data file path into `path` (CMS_PATH_SIZE bytes). 0, or a negative code that
    // NUFileIO returns unchanged to its caller.
    virtual int32_t GetPath(char* path) = 0;

    // Stores one entry read from the file, in file order; `section` is empty for settings
    // files. 0, or a negative code that stops the read and is returned by NUFileIO.
    virtual int32_t StoreEntry(const char* name, const char* value, const char* section) = 0;

    // Yields entry `index` (0, 1, 2, ...) for writing: pointers into the object's storage,
    // valid until the object changes; either may be null (a null name is skipped by the
    // writer). Any non-zero result ends the list.
    virtual int32_t GetEntry(int32_t index, const char** name, const char** value,
                             const char* section) = 0;

    // Appends `text` to the value of the most recently stored entry (continuation lines).
    // 0; IO_ERR_NO_ENTRY (-4) when there is no entry yet, which NUFileIO ignores; any other
    // negative code stops the read. The default does nothing and returns 0.
    virtual int32_t AppendToLast(const char* text) {
        (void)text;
        return 0;
    }
};
