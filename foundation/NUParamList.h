#pragma once
// NUParamList: the framework's ordered name/value container.
//
// Entries keep insertion order, names may repeat and lookups are linear scans returning the
// first match. Names and values are copied in; the list never keeps a caller's pointer.
// Pointers handed out by GetNameAt, GetValueAt, Find and FindNoCase stay owned by the list
// and valid until that entry is changed or removed. A value is a block of exactly the bytes
// given (for texts the length includes the terminating NUL), or none.
//
// Value blocks are allocated only through AllocValue and released only through FreeValue,
// so a derived list can own its values differently: it overrides FreeValue (and its
// destructor, which must remove all entries itself so that its own FreeValue is used).
//
// Result codes (cmsapp/CMSResult.h): 0 success; NU_ERR_LIST_NO_ITEMS (-1) the item array is
// missing (its allocation failed at construction); NU_ERR_BAD_ARGUMENT (-2);
// NU_ERR_NO_MEMORY (-3); NU_ERR_NO_ENTRY (-4) no such index or entry. On any failure the list
// is unchanged unless said otherwise. No operation throws.
#include <cstdint>

// One entry: owned copies of the name and the value block.
struct NUParamEntry {
    char* name;   // NUL-terminated copy stored in the entry's own block, or null
    char* value;  // block from AllocValue, or null
};

class NUParamList {
public:
    static constexpr int32_t kDefaultCapacity = 128;

    NUParamList();
    // `capacity` slots to start with; 0 or negative means the default 128.
    explicit NUParamList(int32_t capacity);
    virtual ~NUParamList();
    NUParamList(const NUParamList&) = delete;
    NUParamList& operator=(const NUParamList&) = delete;

    // Inserts a copy of `name` and of `length` bytes at `value` (null value: no value, any
    // length) at position `index`; later entries move up. 0; -1; -2 index < 0 or > count;
    // -3 (also for a non-null value of length 0).
    virtual int32_t InsertAt(const char* name, const void* value, int32_t length, int32_t index);
    // InsertAt at the end.
    virtual int32_t Add(const char* name, const void* value, int32_t length);
    // Add with the text and its NUL; a null text gives an entry without a value.
    virtual int32_t AddText(const char* name, const char* text);
    // Replaces the value of every entry named exactly `name` (every entry for null). Returns
    // the number changed, or the first error (entries before it keep their new values).
    virtual int32_t SetAll(const char* name, const void* value, int32_t length);
    // Replaces the value of entry `index`. 0, -1, -4 (or -2/-3 from the copy).
    virtual int32_t SetAt(const void* value, int32_t length, int32_t index);
    // Removes every entry named exactly `name` (every entry for null), keeping the order of
    // the rest. Returns the number removed, or -1.
    virtual int32_t Remove(const char* name);
    // Removes entry `index`; later entries move down. 0, -1, -4.
    virtual int32_t RemoveAt(int32_t index);
    // 1 and the value of the first entry named exactly `name` (a null name finds the first
    // entry); 0 when none; -2 null `value`; -1.
    virtual int32_t Find(const char* name, char** value);
    // As Find, ignoring ASCII letter case.
    virtual int32_t FindNoCase(const char* name, char** value);
    // The name of entry `index`. 0, -1, -2 null output, -4.
    virtual int32_t GetNameAt(int32_t index, char** name);
    // The value of entry `index` (may be null). 0, -1, -2 null output, -4.
    virtual int32_t GetValueAt(int32_t index, char** value);
    // Doubles the capacity, keeping every entry. 0, -1, -3.
    virtual int32_t Grow();
    // A new block of `size` bytes; null for size <= 0 or no memory.
    virtual char* AllocValue(int32_t size);
    // Releases a block from AllocValue; nothing for null.
    virtual void FreeValue(char* block);
    // A new block from AllocValue holding `a`, then `b` (null as empty), then NUL; null when
    // `a` is null or memory runs out. The caller releases it with FreeValue.
    virtual char* Concat(const char* a, const char* b);
    // Length of `text` in bytes; 0 for null.
    virtual int32_t Length(const char* text);
    // A new list (capacity 128, owned by the caller) with a copy of every entry, each value
    // copied as a text; null on any failure, with nothing leaked.
    virtual NUParamList* Clone();

    // Number of entries and of slots.
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }

protected:
    // Sets the capacity, count 0 and a zero-filled item array (null when that fails).
    virtual void Init(int32_t capacity);
    // Releases an entry's value (through FreeValue) and the record with its name.
    virtual void FreeEntry(NUParamEntry* entry);
    // Builds an entry from copies of `name` and `length` bytes at `value`. 0; -2 null
    // `entry` or length < 0; -3 with nothing left allocated.
    virtual int32_t MakeEntry(NUParamEntry** entry, const char* name, const void* value,
                              int32_t length);
    // Replaces an entry's value: the new block is made first, so on -3 the old one stays.
    // 0; -2 null entry or length < 0; -3.
    virtual int32_t SetEntryValue(NUParamEntry* entry, const void* value, int32_t length);

private:
    int32_t FindFirst(const char* name, bool ignoreCase, char** value);

    int32_t capacity_ = 0;
    int32_t count_ = 0;
    NUParamEntry** items_ = nullptr;
};
