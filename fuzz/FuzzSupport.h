#pragma once
// Helpers shared by the fuzz targets: a reader that takes the fuzzer's bytes apart into the
// fields a target needs, a scratch directory that lives as long as the fuzzing process, and
// small file helpers. Header-only, since every fuzz/*.cpp becomes a program of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace fuzzsupport {

// Takes a fuzz input apart front to back. Every take is bounded by what is left, so a short
// input yields zero bytes and empty fields instead of failing: every input is a valid case.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    bool Empty() const { return position_ >= size_; }

    // The next byte, or 0 when nothing is left.
    uint8_t Byte() {
        return Empty() ? 0 : static_cast<uint8_t>(data_[position_++]);
    }

    // The next four bytes as a signed number, high byte first (missing bytes count as 0).
    int32_t Int32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
        return static_cast<int32_t>(value);
    }

    // The bytes up to the next `separator` (which is consumed, not returned), or everything
    // that is left when there is none.
    std::string Field(char separator) {
        if (Empty()) return std::string();
        const char* start = data_ + position_;
        const void* found = std::memchr(start, separator, size_ - position_);
        size_t length = found ? static_cast<size_t>(static_cast<const char*>(found) - start)
                              : size_ - position_;
        position_ += length + (found ? 1 : 0);
        return std::string(start, length);
    }

    // Everything that is left.
    std::string Rest() {
        std::string rest = Empty() ? std::string() : std::string(data_ + position_, size_ - position_);
        position_ = size_;
        return rest;
    }

private:
    const char* data_;
    size_t size_;
    size_t position_ = 0;
};

// A fresh directory (mode 0700) below $TMPDIR or /tmp, removed with everything in it when the
// object is destroyed. Targets keep one in a function-local static, made on first use.
// Aborts when the directory cannot be made: a target cannot run without it.
class ScratchDir {
public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/krwml-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory's path, without a final "/".
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes `bytes` to `path`, replacing what was there. Aborts when it cannot: a target whose
// fixture cannot be written would report nothing but noise.
inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// The number of plain files (not directories) anywhere below `dir`; 0 when it does not exist.
inline size_t CountFiles(const std::string& dir) {
    std::error_code error;
    size_t count = 0;
    std::filesystem::recursive_directory_iterator it(dir, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) ++count;
    }
    return count;
}

// Everything below `dir`, by path relative to it: directories (their path ends in "/") map to
// nothing, other files to their bytes. Empty when `dir` does not exist.
inline std::map<std::string, std::string> TreeSnapshot(const std::string& dir) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(dir, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::string path = it->path().lexically_relative(dir).string();
        if (it->is_directory(error)) {
            tree[path + "/"];
            continue;
        }
        std::string bytes;
        if (FILE* file = std::fopen(it->path().c_str(), "rb")) {
            char chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
            std::fclose(file);
        }
        tree[path] = bytes;
    }
    return tree;
}

// Reports a broken promise of the code under test and stops, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzzsupport
