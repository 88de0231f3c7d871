// Fuzzes the settings-file reader of NUFileIO (FileInValue) on hostile file contents, and
// the writer (FileOutValue) on whatever the reader made of them.
//
// Input layout:
//   byte 0   bit 0 read under the read lock (else without lock file), bit 1 forced read,
//            bits 4-7 the entry number whose StoreEntry fails (0: none)
//   rest     the settings file
//
// What the reader stores is written back to a second file and read again: every entry name
// must come back in the same order, since names are the keys the framework looks up. What
// that second read gives is written and read once more: this time every entry, names and
// values, must come back exactly (a file the writer made reads back as it was written).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "foundation/CMSioBase.h"
#include "foundation/NUDate.h"
#include "foundation/NUFileIO.h"
#include "foundation/NULog.h"
#include "fuzz/FuzzSupport.h"

using fuzzsupport::Fail;

namespace {

// A code no part of NUFileIO returns, so a pass-through is recognisable.
constexpr int32_t kStoreRefused = -777;

// A plain list of entries bound to one path, as the framework's I/O objects are.
class EntryList : public CMSioBase {
public:
    EntryList(std::string path, int32_t failAt) : path_(std::move(path)), failAt_(failAt) {}

    void SetPath(std::string path) { path_ = std::move(path); }

    int32_t GetPath(char* path) override {
        if (path_.size() >= CMS_PATH_SIZE) return -1;
        path_.copy(path, path_.size());
        path[path_.size()] = '\0';
        return 0;
    }
    int32_t StoreEntry(const char* name, const char* value, const char* section) override {
        if (name == nullptr || value == nullptr || section == nullptr) Fail("null text stored");
        if (failAt_ > 0 && static_cast<int32_t>(entries_.size()) + 1 == failAt_) return kStoreRefused;
        entries_.emplace_back(name, value);
        return 0;
    }
    int32_t GetEntry(int32_t index, const char** name, const char** value,
                     const char* section) override {
        (void)section;
        if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return 1;
        *name = entries_[index].first.c_str();
        *value = entries_[index].second.c_str();
        return 0;
    }
    int32_t AppendToLast(const char* text) override {
        if (text == nullptr) Fail("null text appended");
        if (entries_.empty()) return IO_ERR_NO_ENTRY;
        entries_.back().second += text;
        return 0;
    }

    // The entries, those with an empty name left out (the writer skips those).
    std::vector<std::pair<std::string, std::string>> Named() const {
        std::vector<std::pair<std::string, std::string>> named;
        for (const auto& entry : entries_) {
            if (!entry.first.empty()) named.push_back(entry);
        }
        return named;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : Named()) names.push_back(entry.first);
        return names;
    }

private:
    std::string path_;
    int32_t failAt_;
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Writes `entries` to `path` and reads them back.
EntryList RoundTrip(EntryList entries, const std::string& path) {
    entries.SetPath(path);
    NUFileIO writer;
    writer.SetRetry(1, 0);
    if (writer.FileOutValue(&entries) != 0) Fail("writing the entries back failed");
    EntryList back(path, 0);
    NUFileIO reader;
    reader.SetNoLock(true);
    if (reader.FileInValue(&back) != 0) Fail("reading the written file failed");
    return back;
}

struct Fixture {
    fuzzsupport::ScratchDir scratch;
    std::string original = scratch.path() + "/settings";
    std::string rewritten = scratch.path() + "/rewritten";
    Fixture() { fuzzsupport::WriteWholeFile(original + ".lk", ""); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    fuzzsupport::FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const bool locked = (flags & 1) != 0;
    const bool force = (flags & 2) != 0;
    const int32_t failAt = flags >> 4;
    fuzzsupport::WriteWholeFile(fixture.original, in.Rest());

    EntryList read(fixture.original, failAt);
    NUFileIO reader;
    reader.SetNoLock(!locked);
    const int32_t ret = reader.FileInValue(&read, force);
    if (reader.HoldsLock()) Fail("the reader kept its lock");
    if (ret == kStoreRefused) {
        if (failAt == 0) Fail("a refusal nobody made");
    } else if (ret != 0) {
        Fail("reading an existing file failed");
    } else {
        const EntryList back = RoundTrip(read, fixture.rewritten);
        if (back.Names() != read.Names()) Fail("entry names changed on the way through a file");
        if (RoundTrip(back, fixture.rewritten).Named() != back.Named()) {
            Fail("entries changed on a second way through a file");
        }
    }

    ResetLogState();
    ResetLastErrorCode();
    return 0;
}
