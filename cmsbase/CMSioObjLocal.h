#pragma once
// A catalogue file of a language ("com", "version", "wmlsys", ...) in the same directory as
// the language's message file. The file name is set with SetLocalName; entries of several
// files read one after the other accumulate in one object.
#include <cstddef>
#include <cstdint>

#include "cmsbase/CMSioObjMessage.h"

class CMSioObjLocal : public CMSioObjMessage {
  public:
    CMSioObjLocal();
    ~CMSioObjLocal() override;

    // The catalogue name (at most 63 characters; longer is cut). Returns 0, -10001 for null.
    int32_t SetLocalName(const char* name);

    // Gives the catalogue name; -10012 while it is empty.
    int32_t GetFileName(char* buffer, size_t size) override;

  private:
    char localName_[64] = {};
};
