#pragma once
// The I/O object base: an ordered list of name/value entries bound to one file path.
//
// NUFileIO reads a settings file into an I/O object (StoreEntry per entry line,
// AppendToLast per continuation line) and writes one back (GetEntry per entry). Derived
// objects decide where their file lives (GetPath) and, by overriding StoreEntry, what an
// entry means.
//
// Result codes: 0 success; -2 null name or path too long; -3 out of memory; -4 append with no
// entry; -11 empty path; -20 entry or index not found (names in cmsapp/CMSResult.h).
// Nothing here blocks or touches the disk.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/CMSioBase.h"

class NUParamList;

class CMSioObj : public CMSioBase {
  public:
    static constexpr size_t kPathSize = 1024;  // path buffers, terminator included

    CMSioObj();
    ~CMSioObj() override;
    CMSioObj(const CMSioObj&) = delete;
    CMSioObj& operator=(const CMSioObj&) = delete;

    // Copies the path into `path` (kPathSize bytes). Returns 0, or -11 when the path is empty.
    int32_t GetPath(char* path) override;

    // Appends the entry (name and a copy of value; null value = entry without value). Repeated
    // names stay, in order. `section` is ignored. Returns 0, -2 (null name), -3 (no memory for
    // the list) or the list's failure.
    int32_t StoreEntry(const char* name, const char* value, const char* section) override;

    // Name and value of entry `index` (pointers into the object, valid until it changes).
    // Returns 0, or -20 when there is no list or the index is out of range.
    int32_t GetEntry(int32_t index, const char** name, const char** value,
                     const char* section) override;

    // Appends `text` to the value of the last entry. Returns 0, -4 (no entry), -3 (no memory).
    int32_t AppendToLast(const char* text) override;

    // Forgets every entry; the next StoreEntry starts a new list. Returns 0.
    virtual int32_t ReleaseEntries();

    // path = directory + "/" + name (no extra "/" when the directory already ends with one);
    // a null or empty directory gives path = name. Returns 0, or -2 for a null name or when
    // the path would not fit in kPathSize bytes (the path is then unchanged).
    virtual int32_t SetPath(const char* name, const char* directory);

    // Counts the entries named exactly `name` and returns a new array (caller frees with
    // delete[]) of pointers to their values, in entry order; none (and *values = null) for 0.
    // Returns the count, -2 (null name or output), -3 (no memory).
    virtual int32_t FindValues(const char* name, const char*** values);

    // Creates the empty entry list when there is none. Returns 0 or -3.
    virtual int32_t CreateEntries();

    // Value of the first entry named exactly `name`. Returns 0, or -20 when there is none.
    int32_t GetEntryValue(const char* name, const char** value) const;
    // The same, as the value or null.
    const char* GetEntryValueOrNull(const char* name) const;

    // Number of entries (0 without a list).
    int32_t EntryCount() const;

  private:
    std::unique_ptr<NUParamList> entries_;
    char path_[kPathSize] = {};
};
