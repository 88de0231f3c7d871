#pragma once
// A minimal I/O object for settings-file tests and benchmarks: entries in a vector, bound to
// one path. Header-only so that benchmarks can use it without the test support library.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CMSioBase.h"

namespace testsupport {

class MemoryStore : public CMSioBase {
public:
    explicit MemoryStore(std::string path = "") : path_(std::move(path)) {}

    int32_t GetPath(char* path) override {
        if (path_.empty()) return -11;
        snprintf(path, CMS_PATH_SIZE, "%s", path_.c_str());
        return 0;
    }
    int32_t StoreEntry(const char* name, const char* value, const char* section) override {
        (void)section;
        if (failStoreAt >= 0 && static_cast<int>(entries.size()) == failStoreAt) return -3;
        entries.emplace_back(name, value != nullptr ? value : "");
        return 0;
    }
    int32_t GetEntry(int32_t index, const char** name, const char** value,
                     const char* section) override {
        (void)section;
        if (index < 0 || index >= static_cast<int32_t>(entries.size())) return -20;
        *name = entries[index].first.c_str();
        *value = entries[index].second.c_str();
        return 0;
    }
    int32_t AppendToLast(const char* text) override {
        if (entries.empty()) return -4;
        entries.back().second += text;
        return 0;
    }

    std::vector<std::pair<std::string, std::string>> entries;
    int failStoreAt = -1;  // StoreEntry fails with -3 when this many entries are stored

private:
    std::string path_;
};

}  // namespace testsupport
