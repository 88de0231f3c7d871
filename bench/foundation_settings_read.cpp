// Reading a settings file of 10,000 entries (about 1 MiB): the settings parser against
// simply reading the same file line by line with fgets, measured in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/NUFileIO.h"
#include "foundation/NUParamList.h"

namespace {

// The entries go into a parameter list, as the framework's I/O objects keep them.
class ListStore : public CMSioBase {
public:
    explicit ListStore(const std::string& path) : path_(path) {}
    int32_t GetPath(char* path) override {
        snprintf(path, CMS_PATH_SIZE, "%s", path_.c_str());
        return 0;
    }
    int32_t StoreEntry(const char* name, const char* value, const char*) override {
        return list_.AddText(name, value);
    }
    int32_t GetEntry(int32_t, const char**, const char**, const char*) override { return -20; }
    int32_t AppendToLast(const char* text) override {
        const int32_t last = list_.Count() - 1;
        if (last < 0) return -4;
        char* value = nullptr;
        list_.GetValueAt(last, &value);
        char* joined = list_.Concat(value, text);
        if (joined == nullptr) return -3;
        const int32_t ret = list_.SetAt(joined, list_.Length(joined) + 1, last);
        list_.FreeValue(joined);
        return ret;
    }
    int32_t Count() const { return list_.Count(); }

private:
    std::string path_;
    NUParamList list_;
};

// Only counts what it is given, so that the parser's own cost shows.
class CountingStore : public CMSioBase {
public:
    explicit CountingStore(const std::string& path) : path_(path) {}
    int32_t GetPath(char* path) override {
        snprintf(path, CMS_PATH_SIZE, "%s", path_.c_str());
        return 0;
    }
    int32_t StoreEntry(const char* name, const char* value, const char*) override {
        ++entries;
        bytes += strlen(name) + strlen(value);
        return 0;
    }
    int32_t GetEntry(int32_t, const char**, const char**, const char*) override { return -20; }
    int32_t AppendToLast(const char* text) override {
        bytes += strlen(text);
        return 0;
    }
    int32_t entries = 0;
    size_t bytes = 0;

private:
    std::string path_;
};

class SettingsFile {
public:
    SettingsFile() {
        char pattern[] = "/tmp/krwmlbench.XXXXXX";
        if (mkdtemp(pattern) != nullptr) dir_ = pattern;
        path_ = dir_ + "/settings";
        FILE* file = fopen(path_.c_str(), "wb");
        for (int i = 0; i < 10000 && file != nullptr; ++i) {
            // About 105 bytes a line; every tenth entry has a continuation line and a comment.
            fprintf(file, "key%05d = value of entry %05d with some text to make it realistic "
                          "abcdefghijklmnopqrst\r\n", i, i);
            if (i % 10 == 0) fprintf(file, "\tcontinued text\r\n; a comment line\r\n");
        }
        if (file != nullptr) {
            size_ = ftell(file);
            fclose(file);
        }
    }
    ~SettingsFile() {
        unlink(path_.c_str());
        unlink((path_ + ".lk").c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }
    long size() const { return size_; }

private:
    std::string dir_;
    std::string path_;
    long size_ = 0;
};

SettingsFile& File() {
    static SettingsFile file;
    return file;
}

void BM_FgetsBaseline(benchmark::State& state) {
    size_t lines = 0;
    for (auto _ : state) {
        FILE* file = fopen(File().path().c_str(), "r");
        char line[2048];
        while (fgets(line, sizeof line, file) != nullptr) ++lines;
        fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * File().size());
}
BENCHMARK(BM_FgetsBaseline)->Unit(benchmark::kMillisecond);

void BM_FileInValue(benchmark::State& state) {
    const bool locked = state.range(0) != 0;
    for (auto _ : state) {
        ListStore store(File().path());
        NUFileIO io;
        io.SetNoLock(!locked);
        if (io.FileInValue(&store) != 0 || store.Count() != 10000) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * File().size());
}
BENCHMARK(BM_FileInValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParserOnly(benchmark::State& state) {
    for (auto _ : state) {
        CountingStore store(File().path());
        NUFileIO io;
        io.SetNoLock(true);
        if (io.FileInValue(&store) != 0 || store.entries != 10000) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(store.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * File().size());
}
BENCHMARK(BM_ParserOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The locked read needs the lock file a writer would have created.
    if (FILE* lock = fopen((File().path() + ".lk").c_str(), "w")) fclose(lock);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
