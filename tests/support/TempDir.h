#pragma once
// A fresh directory under $TMPDIR (or /tmp) for one test, removed with all it holds
// when the object goes away.
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory path, without a trailing "/".
    const std::string& path() const { return path_; }
    // path() + "/" + relative.
    std::string at(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Whole-file helpers for fixtures; they fail the current test on error.
std::string ReadFileOrEmpty(const std::string& path);
void WriteFileOrFail(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Number of entries (files and directories, recursively) below a directory.
int CountEntries(const std::string& dir);

}  // namespace testsupport
