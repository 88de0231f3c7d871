#include "cmsbase/CMSioObjLocal.h"

#include <algorithm>
#include <cstring>

#include "cmsapp/CMSResult.h"

CMSioObjLocal::CMSioObjLocal() = default;

CMSioObjLocal::~CMSioObjLocal() = default;

int32_t CMSioObjLocal::SetLocalName(const char* name) {
    if (name == nullptr) return CMS_ERR_NULL_ARGUMENT;
    const size_t length = std::min(std::strlen(name), sizeof localName_ - 1);
    std::memcpy(localName_, name, length);
    localName_[length] = '\0';
    return CMS_OK;
}

int32_t CMSioObjLocal::GetFileName(char* buffer, size_t size) {
    if (localName_[0] == '\0') return CMS_ERR_NOT_READY;
    const size_t length = std::strlen(localName_);
    if (buffer == nullptr || length >= size) return IO_ERR_NULL_NAME;
    std::memcpy(buffer, localName_, length + 1);
    return CMS_OK;
}
