#include "cmsbase/CMSioObjMessage.h"

#include <cstdio>
#include <cstring>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"

CMSioObjMessage::CMSioObjMessage() {
    const char* root = GetRootDir();
    const char* language = GetLanguage();
    // Fixed now: a later language change must not move an object already read.
    std::snprintf(directory_, sizeof directory_, "%skrwmllocal/%s", root ? root : "",
                  language ? language : "");
}

CMSioObjMessage::~CMSioObjMessage() = default;

int32_t CMSioObjMessage::GetFileName(char* buffer, size_t size) {
    static constexpr char kName[] = "message";
    if (buffer == nullptr || size < sizeof kName) return IO_ERR_NULL_NAME;
    std::memcpy(buffer, kName, sizeof kName);
    return CMS_OK;
}

const char* CMSioObjMessage::GetDirectory() { return directory_; }
