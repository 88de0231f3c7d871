#pragma once
// The result-code message file "message" of a language: "<root>krwmllocal/<lang>/message".
// The directory is fixed when the object is made, from the root directory and the language
// current at that moment (empty parts count as empty); later language changes do not move it.
#include <cstddef>
#include <cstdint>

#include "cmsbase/CMSioObjNamed.h"

class CMSioObjMessage : public CMSioObjNamed {
  public:
    CMSioObjMessage();
    ~CMSioObjMessage() override;

    // Gives "message".
    int32_t GetFileName(char* buffer, size_t size) override;
    // The language directory fixed at construction ("<root>krwmllocal/<lang>").
    const char* GetDirectory() override;

  private:
    char directory_[1024] = {};
};
