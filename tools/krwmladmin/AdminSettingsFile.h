#pragma once
// A settings file krwmladmin reads on its own, outside the program's layout: the message
// catalogue of a language directory, or the configuration file as it stands (to lint it).
#include <string>

#include "cmsbase/CMSioObjNamed.h"

class AdminSettingsFile : public CMSioObjNamed {
  public:
    // The file `name` in `directory`; nothing is read yet.
    AdminSettingsFile(const std::string& directory, const char* name);

    // Reads the entries without lock file (the programs never write these files). 0, or the
    // reader's failure (-16 for a missing file).
    int32_t Read();

    const char* GetDirectory() override { return directory_.c_str(); }

  private:
    std::string directory_;
};
