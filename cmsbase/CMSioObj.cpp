#include "cmsbase/CMSioObj.h"

#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "foundation/NUParamList.h"

CMSioObj::CMSioObj() = default;

CMSioObj::~CMSioObj() = default;

int32_t CMSioObj::GetPath(char* path) {
    if (path == nullptr) return IO_ERR_NULL_NAME;
    if (path_[0] == '\0') return IO_ERR_NO_PATH;
    std::memcpy(path, path_, std::strlen(path_) + 1);
    return CMS_OK;
}

int32_t CMSioObj::StoreEntry(const char* name, const char* value, const char* /*section*/) {
    if (name == nullptr) return IO_ERR_NULL_NAME;
    int32_t ret = CreateEntries();
    if (ret != CMS_OK) return ret;
    return entries_->AddText(name, value);
}

int32_t CMSioObj::GetEntry(int32_t index, const char** name, const char** value,
                           const char* /*section*/) {
    if (!entries_ || index < 0 || index >= entries_->Count()) return IO_ERR_NOT_FOUND;
    char* entryName = nullptr;
    char* entryValue = nullptr;
    if (entries_->GetNameAt(index, &entryName) != 0 ||
        entries_->GetValueAt(index, &entryValue) != 0) {
        return IO_ERR_NOT_FOUND;
    }
    if (name != nullptr) *name = entryName;
    if (value != nullptr) *value = entryValue;
    return CMS_OK;
}

int32_t CMSioObj::AppendToLast(const char* text) {
    if (!entries_ || entries_->Count() == 0) return IO_ERR_NO_ENTRY;
    const int32_t last = entries_->Count() - 1;
    char* value = nullptr;
    if (entries_->GetValueAt(last, &value) != 0) return IO_ERR_NO_ENTRY;
    // An entry stored without a value continues from the empty text.
    char* joined = entries_->Concat(value != nullptr ? value : "", text);
    if (joined == nullptr) return IO_ERR_NO_MEMORY;
    const int32_t ret = entries_->SetAt(joined, entries_->Length(joined) + 1, last);
    entries_->FreeValue(joined);
    if (ret == NU_ERR_NO_MEMORY) return IO_ERR_NO_MEMORY;
    return ret == 0 ? CMS_OK : IO_ERR_NO_ENTRY;
}

int32_t CMSioObj::ReleaseEntries() {
    entries_.reset();
    return CMS_OK;
}

int32_t CMSioObj::SetPath(const char* name, const char* directory) {
    if (name == nullptr) return IO_ERR_NULL_NAME;
    const size_t nameLength = std::strlen(name);
    const size_t dirLength = directory != nullptr ? std::strlen(directory) : 0;
    if (dirLength == 0) {
        if (nameLength >= kPathSize) return IO_ERR_NULL_NAME;
        std::memcpy(path_, name, nameLength + 1);
        return CMS_OK;
    }
    if (dirLength + nameLength + 1 >= kPathSize) return IO_ERR_NULL_NAME;
    const bool hasSlash = directory[dirLength - 1] == '/';
    std::memcpy(path_, directory, dirLength);
    size_t at = dirLength;
    if (!hasSlash) path_[at++] = '/';
    std::memcpy(path_ + at, name, nameLength + 1);
    return CMS_OK;
}

int32_t CMSioObj::FindValues(const char* name, const char*** values) {
    if (name == nullptr || values == nullptr) return IO_ERR_NULL_NAME;
    *values = nullptr;
    const int32_t count = EntryCount();
    int32_t matches = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* entryName = nullptr;
        if (GetEntry(i, &entryName, nullptr, nullptr) == CMS_OK && entryName != nullptr &&
            std::strcmp(entryName, name) == 0) {
            ++matches;
        }
    }
    if (matches == 0) return 0;
    const char** found = new (std::nothrow) const char*[matches];
    if (found == nullptr) return IO_ERR_NO_MEMORY;
    int32_t filled = 0;
    for (int32_t i = 0; i < count && filled < matches; ++i) {
        const char* entryName = nullptr;
        const char* entryValue = nullptr;
        if (GetEntry(i, &entryName, &entryValue, nullptr) == CMS_OK && entryName != nullptr &&
            std::strcmp(entryName, name) == 0) {
            found[filled++] = entryValue;
        }
    }
    *values = found;
    return matches;
}

int32_t CMSioObj::CreateEntries() {
    if (entries_) return CMS_OK;
    entries_.reset(new (std::nothrow) NUParamList());
    return entries_ ? CMS_OK : IO_ERR_NO_MEMORY;
}

int32_t CMSioObj::GetEntryValue(const char* name, const char** value) const {
    if (!entries_ || name == nullptr) return IO_ERR_NOT_FOUND;
    char* found = nullptr;
    if (entries_->Find(name, &found) != 1) return IO_ERR_NOT_FOUND;
    if (value != nullptr) *value = found;
    return CMS_OK;
}

const char* CMSioObj::GetEntryValueOrNull(const char* name) const {
    const char* value = nullptr;
    return GetEntryValue(name, &value) == CMS_OK ? value : nullptr;
}

int32_t CMSioObj::EntryCount() const { return entries_ ? entries_->Count() : 0; }
