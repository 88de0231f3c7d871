// Operations on a set of input lists after the parse: release, lookup, and the merge of a
// second parse into the request's lists.
#include "tmcom/comCgiInput.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tmcom/comCgiInputBuilder.h"

void CgiFreeInput(int32_t n, char** names, char** values, char** fileNames,
                  char** contentTypes) {
    // Upload copies go first, while their paths are still at hand.
    if (fileNames != nullptr && values != nullptr) {
        for (int32_t i = 0; i < n; ++i) {
            if (fileNames[i] != nullptr && values[i] != nullptr) std::remove(values[i]);
        }
    }
    for (char** list : {fileNames, contentTypes, names, values}) {
        if (list == nullptr) continue;
        for (int32_t i = 0; i < n; ++i) std::free(list[i]);
        std::free(list);
    }
}

int32_t CgiFindName(const char* name, int32_t n, char* const* names) {
    if (name == nullptr || names == nullptr) return -1;
    for (int32_t i = 0; i < n; ++i) {
        if (names[i] != nullptr && strcasecmp(names[i], name) == 0) return i;
    }
    return -1;
}

namespace {

// A list one entry longer holding the old entries and `last`, or null when memory runs out.
char** GrownList(char** list, int32_t count, char* last) {
    char** grown = static_cast<char**>(std::malloc((static_cast<size_t>(count) + 1) * sizeof(char*)));
    if (grown == nullptr) return nullptr;
    if (count > 0) std::memcpy(grown, list, static_cast<size_t>(count) * sizeof(char*));
    grown[count] = last;
    return grown;
}

bool ListPresent(char*** list) { return list != nullptr && *list != nullptr; }

}  // namespace

int32_t CgiAddEntry(const char* name, const char* value, int32_t* count, char*** names,
                    char*** values, char*** fileNames, char*** contentTypes) {
    if (name == nullptr || count == nullptr || names == nullptr || values == nullptr) return -2;
    if (value == nullptr) value = "";
    int32_t n = *count;
    char* nameCopy = CgiCopyText(name, std::strlen(name));
    char* valueCopy = CgiCopyText(value, std::strlen(value));
    char** newNames = GrownList(*names, n, nameCopy);
    char** newValues = GrownList(*values, n, valueCopy);
    // A merged entry is never an upload: its file name and content type stay null.
    char** newFileNames = ListPresent(fileNames) ? GrownList(*fileNames, n, nullptr) : nullptr;
    char** newContentTypes =
        ListPresent(contentTypes) ? GrownList(*contentTypes, n, nullptr) : nullptr;
    bool complete = nameCopy && valueCopy && newNames && newValues &&
                    (newFileNames || !ListPresent(fileNames)) &&
                    (newContentTypes || !ListPresent(contentTypes));
    if (!complete) {
        for (void* block : {static_cast<void*>(nameCopy), static_cast<void*>(valueCopy),
                            static_cast<void*>(newNames), static_cast<void*>(newValues),
                            static_cast<void*>(newFileNames),
                            static_cast<void*>(newContentTypes)}) {
            std::free(block);
        }
        return -3;
    }
    std::free(*names);
    *names = newNames;
    std::free(*values);
    *values = newValues;
    if (newFileNames != nullptr) {
        std::free(*fileNames);
        *fileNames = newFileNames;
    }
    if (newContentTypes != nullptr) {
        std::free(*contentTypes);
        *contentTypes = newContentTypes;
    }
    *count = n + 1;
    return 0;
}

int32_t CgiSetOrAdd(const char* name, const char* value, int32_t* count, char*** names,
                    char*** values, char*** fileNames, char*** contentTypes,
                    bool addIfMissing) {
    if (name == nullptr || count == nullptr || names == nullptr || values == nullptr) return -2;
    if (value == nullptr) value = "";
    int32_t index = CgiFindName(name, *count, *names);
    if (index < 0) {
        if (!addIfMissing) return 0;
        return CgiAddEntry(name, value, count, names, values, fileNames, contentTypes);
    }
    char*& slot = (*values)[index];
    size_t newLength = std::strlen(value);
    // The old block is kept when the new value fits in it.
    bool reuse = slot != nullptr && newLength < std::strlen(slot);
    char* replacement = reuse ? nullptr : CgiCopyText(value, newLength);
    if (!reuse && replacement == nullptr) return -3;
    // An upload entry that takes a plain value is an upload no more: its copy goes now, and
    // releasing the lists must not delete whatever file the new value names.
    if (ListPresent(fileNames) && (*fileNames)[index] != nullptr) {
        if (slot != nullptr) std::remove(slot);
        std::free((*fileNames)[index]);
        (*fileNames)[index] = nullptr;
        if (ListPresent(contentTypes)) {
            std::free((*contentTypes)[index]);
            (*contentTypes)[index] = nullptr;
        }
    }
    if (reuse) {
        std::memmove(slot, value, newLength + 1);
    } else {
        std::free(slot);
        slot = replacement;
    }
    return 0;
}
