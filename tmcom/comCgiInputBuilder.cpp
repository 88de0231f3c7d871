#include "tmcom/comCgiInputBuilder.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

char* CgiCopyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return nullptr;
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

int64_t CgiParseLength(const char* text) {
    if (text == nullptr) return -1;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = (*text++ == '-');
    if (!std::isdigit(static_cast<unsigned char>(*text))) return -1;
    int64_t value = 0;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        int digit = *text - '0';
        if (value > (kMax - digit) / 10) return -1;
        value = value * 10 + digit;
    }
    if (negative && value != 0) return -1;
    return value;
}

CgiInputBuilder::~CgiInputBuilder() {
    for (Entry& entry : entries_) Release(entry);
}

void CgiInputBuilder::Release(Entry& entry) {
    if (entry.fileName != nullptr && entry.value != nullptr) std::remove(entry.value);
    std::free(entry.name);
    std::free(entry.value);
    std::free(entry.fileName);
    std::free(entry.contentType);
}

bool CgiInputBuilder::Add(char* name, char* value, char* fileName, char* contentType) {
    Entry entry{name, value, fileName, contentType};
    try {
        entries_.push_back(entry);
        return true;
    } catch (const std::bad_alloc&) {
        Release(entry);
        return false;
    }
}

int32_t CgiInputBuilder::Finish(char*** names, char*** values, char*** fileNames,
                                char*** contentTypes) {
    char*** outs[4] = {names, values, fileNames, contentTypes};
    for (char*** out : outs) {
        if (out != nullptr) *out = nullptr;
    }
    size_t count = entries_.size();
    if (count == 0) return 0;

    char** lists[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < 4; ++i) {
        if (outs[i] == nullptr) continue;
        lists[i] = static_cast<char**>(std::malloc(count * sizeof(char*)));
        if (lists[i] == nullptr) {
            for (char** list : lists) std::free(list);
            return -1;
        }
    }
    for (size_t k = 0; k < count; ++k) {
        char* columns[4] = {entries_[k].name, entries_[k].value, entries_[k].fileName,
                            entries_[k].contentType};
        for (int i = 0; i < 4; ++i) {
            if (lists[i] != nullptr) {
                lists[i][k] = columns[i];
            } else {
                std::free(columns[i]);
            }
        }
    }
    entries_.clear();
    for (int i = 0; i < 4; ++i) {
        if (outs[i] != nullptr) *outs[i] = lists[i];
    }
    return static_cast<int32_t>(count);
}
