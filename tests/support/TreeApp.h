#pragma once
// An application whose program directory is an installation tree's root, so that the base
// steps (environment, database) run against that tree; its own processing does nothing.
// Needs the test program to link the cmsapp module.
#include <cstdio>
#include <string>

#include "cmsapp/CMSApp.h"
#include "cmsapp/CMSResult.h"

namespace testsupport {

class TreeApp : public CMSApp {
  public:
    explicit TreeApp(const std::string& root) : root_(root) {}
    int32_t Process() override { return CMS_OK; }
    int32_t GetProgramDir(int, char**, char* dir, size_t size) override {
        snprintf(dir, size, "%s", root_.c_str());
        return CMS_OK;
    }

  private:
    std::string root_;
};

}  // namespace testsupport
