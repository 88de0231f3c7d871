#pragma once
// Shared fixture of the cmsbase tests: a fresh installation tree below a temporary
// directory, and the process-wide state reset before and after every case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cmsbase/CMSCurrentUser.h"
#include "cmsbase/CMSProcessState.h"
#include "tests/support/TempDir.h"

namespace cmsbasetest {

class InstallTree : public ::testing::Test {
  protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }

    // The program directory (no final "/"); created on first use of Write.
    std::string ProgramDir() const { return temp_.at("cgi"); }
    // The root directory as the layout forms it.
    std::string Root() const { return ProgramDir() + "/"; }

    // Writes `bytes` to `path` (absolute), creating the missing directories.
    static void WriteAt(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFileOrFail(path, bytes);
    }
    // Writes a file below the program directory.
    void Write(const std::string& relative, const std::string& bytes) const {
        WriteAt(Root() + relative, bytes);
    }

    testsupport::TempDir temp_;
};

// A user record whose row 1, column 0 is the given id (none when null).
class FakeUser : public CMSCurrentUser {
  public:
    explicit FakeUser(const char* id, int* deletions = nullptr)
        : id_(id != nullptr ? id : ""), hasId_(id != nullptr), deletions_(deletions) {}
    ~FakeUser() override {
        if (deletions_ != nullptr) ++*deletions_;
    }
    int32_t GetValueAt(int32_t row, int32_t position, const char** value) override {
        if (row != 1 || position != 0 || !hasId_) return -1107;
        *value = id_.c_str();
        return 0;
    }

  private:
    std::string id_;
    bool hasId_;
    int* deletions_;
};

}  // namespace cmsbasetest
