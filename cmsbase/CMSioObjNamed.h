#pragma once
// An I/O object whose file is a file name in a directory: by default "<data dir><name>",
// the data directory of the global environment (see CMSLayout.h). Subclasses choose another
// name or directory by overriding GetFileName / GetDirectory.
#include <cstddef>
#include <cstdint>

#include "cmsbase/CMSioObj.h"
#include "foundation/NUString.h"

class CMSioObjNamed : public CMSioObj {
  public:
    // `fileName` is copied; null or empty leaves the name empty.
    explicit CMSioObjNamed(const char* fileName = nullptr);
    ~CMSioObjNamed() override;

    // path = GetDirectory() joined with GetFileName() (CMSioObj::SetPath), then copied out.
    // Returns the first failure: GetFileName's, SetPath's (-2) or -11.
    int32_t GetPath(char* path) override;

    // Copies the file name into `buffer` (`size` bytes). Returns 0, -10012 when the name is
    // empty, -2 when it does not fit.
    virtual int32_t GetFileName(char* buffer, size_t size);

    // The directory the file lives in: the data directory, or null without a global
    // environment. Never creates the environment.
    virtual const char* GetDirectory();

    // Replaces the file name. Returns 0 or the text assignment's failure (-3).
    int32_t SetFileName(const char* fileName);
    // The file name text as set ("" when none).
    const char* FileNameText() const { return fileName_.GetValue(); }

  private:
    NUString fileName_;
};
