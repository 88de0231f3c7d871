#include "foundation/NUParamList.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "cmsapp/CMSResult.h"

NUParamList::NUParamList() { Init(kDefaultCapacity); }

NUParamList::NUParamList(int32_t capacity) { Init(capacity > 0 ? capacity : kDefaultCapacity); }

NUParamList::~NUParamList() {
    // Virtual calls resolve to this class here, so values go through the base FreeValue; a
    // derived list has already removed its entries with its own.
    Remove(nullptr);
    free(items_);
}

void NUParamList::Init(int32_t capacity) {
    count_ = 0;
    capacity_ = capacity;
    items_ = static_cast<NUParamEntry**>(calloc(static_cast<size_t>(capacity), sizeof *items_));
}

char* NUParamList::AllocValue(int32_t size) {
    if (size <= 0) return nullptr;
    return static_cast<char*>(malloc(static_cast<size_t>(size)));
}

void NUParamList::FreeValue(char* block) { free(block); }

void NUParamList::FreeEntry(NUParamEntry* entry) {
    if (entry == nullptr) return;
    FreeValue(entry->value);
    free(entry);  // the name lives in the same block as the record
}

int32_t NUParamList::MakeEntry(NUParamEntry** entry, const char* name, const void* value,
                               int32_t length) {
    if (entry == nullptr || length < 0) return NU_ERR_BAD_ARGUMENT;
    // One block for the record and its name: half the heap traffic of a list that is filled
    // entry by entry from a settings file.
    const size_t nameSize = name != nullptr ? strlen(name) + 1 : 0;
    auto* made = static_cast<NUParamEntry*>(malloc(sizeof(NUParamEntry) + nameSize));
    if (made == nullptr) return NU_ERR_NO_MEMORY;
    made->name = nullptr;
    made->value = nullptr;
    if (name != nullptr) {
        made->name = reinterpret_cast<char*>(made + 1);
        memcpy(made->name, name, nameSize);
    }
    if (value != nullptr) {
        made->value = AllocValue(length);
        if (made->value == nullptr) {
            free(made);
            return NU_ERR_NO_MEMORY;
        }
        memcpy(made->value, value, static_cast<size_t>(length));
    }
    *entry = made;
    return 0;
}

int32_t NUParamList::SetEntryValue(NUParamEntry* entry, const void* value, int32_t length) {
    if (entry == nullptr || length < 0) return NU_ERR_BAD_ARGUMENT;
    char* block = nullptr;
    if (value != nullptr) {
        block = AllocValue(length);
        if (block == nullptr) return NU_ERR_NO_MEMORY;
        memcpy(block, value, static_cast<size_t>(length));
    }
    FreeValue(entry->value);
    entry->value = block;
    return 0;
}

int32_t NUParamList::Grow() {
    if (items_ == nullptr) return NU_ERR_LIST_NO_ITEMS;
    if (capacity_ > INT32_MAX / 2) return NU_ERR_NO_MEMORY;
    const int32_t doubled = capacity_ * 2;
    auto* grown = static_cast<NUParamEntry**>(calloc(static_cast<size_t>(doubled), sizeof *items_));
    if (grown == nullptr) return NU_ERR_NO_MEMORY;
    memcpy(grown, items_, static_cast<size_t>(capacity_) * sizeof *items_);
    free(items_);
    items_ = grown;
    capacity_ = doubled;
    return 0;
}

int32_t NUParamList::InsertAt(const char* name, const void* value, int32_t length, int32_t index) {
    if (index < 0 || index > count_) return NU_ERR_BAD_ARGUMENT;
    if (items_ == nullptr) return NU_ERR_LIST_NO_ITEMS;
    if (count_ >= capacity_) {
        const int32_t ret = Grow();
        if (ret != 0) return ret;
    }
    NUParamEntry* entry = nullptr;
    // A null value makes an entry without a value whatever the length says.
    const int32_t ret = MakeEntry(&entry, name, value, value != nullptr ? length : 0);
    if (ret != 0) return ret;
    memmove(items_ + index + 1, items_ + index,
            static_cast<size_t>(count_ - index) * sizeof *items_);
    items_[index] = entry;
    ++count_;
    return 0;
}

int32_t NUParamList::Add(const char* name, const void* value, int32_t length) {
    return InsertAt(name, value, length, count_);
}

int32_t NUParamList::AddText(const char* name, const char* text) {
    if (text == nullptr) return Add(name, nullptr, 0);
    return Add(name, text, Length(text) + 1);
}

int32_t NUParamList::SetAll(const char* name, const void* value, int32_t length) {
    if (items_ == nullptr) return NU_ERR_LIST_NO_ITEMS;
    int32_t changed = 0;
    for (int32_t i = 0; i < count_; ++i) {
        NUParamEntry* entry = items_[i];
        if (name != nullptr && (entry->name == nullptr || strcmp(entry->name, name) != 0)) {
            continue;
        }
        const int32_t ret = SetEntryValue(entry, value, length);
        if (ret != 0) return ret;
        ++changed;
    }
    return changed;
}

int32_t NUParamList::SetAt(const void* value, int32_t length, int32_t index) {
    if (items_ == nullptr) return NU_ERR_LIST_NO_ITEMS;
    if (index < 0 || index >= count_) return NU_ERR_NO_ENTRY;
    return SetEntryValue(items_[index], value, length);
}

int32_t NUParamList::Remove(const char* name) {
    if (items_ == nullptr) return NU_ERR_LIST_NO_ITEMS;
    int32_t kept = 0;
    for (int32_t i = 0; i < count_; ++i) {
        NUParamEntry* entry = items_[i];
        const bool match =
            name == nullptr || (entry->name != nullptr && strcmp(entry->name, name) == 0);
        if (match) {
            FreeEntry(entry);
        } else {
            items_[kept++] = entry;
        }
    }
    const int32_t removed = count_ - kept;
    for (int32_t i = kept; i < count_; ++i) items_[i] = nullptr;
    count_ = kept;
    return removed;
}

int32_t NUParamList::RemoveAt(int32_t index) {
    if (items_ == nullptr) return NU_ERR_LIST_NO_ITEMS;
    if (index < 0 || index >= count_) return NU_ERR_NO_ENTRY;
    FreeEntry(items_[index]);
    memmove(items_ + index, items_ + index + 1,
            static_cast<size_t>(count_ - index - 1) * sizeof *items_);
    items_[--count_] = nullptr;
    return 0;
}

int32_t NUParamList::FindFirst(const char* name, bool ignoreCase, char** value) {
    if (items_ == nullptr) return NU_ERR_LIST_NO_ITEMS;
    if (value == nullptr) return NU_ERR_BAD_ARGUMENT;
    for (int32_t i = 0; i < count_; ++i) {
        const NUParamEntry* entry = items_[i];
        bool match = name == nullptr;
        if (!match && entry->name != nullptr) {
            match = ignoreCase ? strcasecmp(entry->name, name) == 0
                               : strcmp(entry->name, name) == 0;
        }
        if (match) {
            *value = entry->value;
            return CMS_FOUND;
        }
    }
    return 0;
}

int32_t NUParamList::Find(const char* name, char** value) { return FindFirst(name, false, value); }

int32_t NUParamList::FindNoCase(const char* name, char** value) {
    return FindFirst(name, true, value);
}

int32_t NUParamList::GetNameAt(int32_t index, char** name) {
    if (items_ == nullptr) return NU_ERR_LIST_NO_ITEMS;
    if (name == nullptr) return NU_ERR_BAD_ARGUMENT;
    if (index < 0 || index >= count_) return NU_ERR_NO_ENTRY;
    *name = items_[index]->name;
    return 0;
}

int32_t NUParamList::GetValueAt(int32_t index, char** value) {
    if (items_ == nullptr) return NU_ERR_LIST_NO_ITEMS;
    if (value == nullptr) return NU_ERR_BAD_ARGUMENT;
    if (index < 0 || index >= count_) return NU_ERR_NO_ENTRY;
    *value = items_[index]->value;
    return 0;
}

char* NUParamList::Concat(const char* a, const char* b) {
    if (a == nullptr) return nullptr;
    const size_t lengthA = strlen(a);
    const size_t lengthB = b != nullptr ? strlen(b) : 0;
    if (lengthA + lengthB >= static_cast<size_t>(INT32_MAX)) return nullptr;
    char* block = AllocValue(static_cast<int32_t>(lengthA + lengthB + 1));
    if (block == nullptr) return nullptr;
    memcpy(block, a, lengthA);
    if (lengthB > 0) memcpy(block + lengthA, b, lengthB);
    block[lengthA + lengthB] = '\0';
    return block;
}

int32_t NUParamList::Length(const char* text) {
    if (text == nullptr) return 0;
    const size_t length = strlen(text);
    return length >= static_cast<size_t>(INT32_MAX) ? INT32_MAX - 1 : static_cast<int32_t>(length);
}

NUParamList* NUParamList::Clone() {
    if (items_ == nullptr) return nullptr;
    auto* copy = new (std::nothrow) NUParamList();
    if (copy == nullptr) return nullptr;
    for (int32_t i = 0; i < count_; ++i) {
        const NUParamEntry* entry = items_[i];
        const int32_t ret = copy->AddText(entry->name, entry->value);
        if (ret != 0) {
            delete copy;
            return nullptr;
        }
    }
    if (copy->items_ == nullptr) {
        delete copy;
        return nullptr;
    }
    return copy;
}
