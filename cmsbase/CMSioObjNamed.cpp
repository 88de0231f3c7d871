#include "cmsbase/CMSioObjNamed.h"

#include <cstring>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSLayout.h"

CMSioObjNamed::CMSioObjNamed(const char* fileName) { fileName_.SetValue(fileName); }

CMSioObjNamed::~CMSioObjNamed() = default;

int32_t CMSioObjNamed::GetPath(char* path) {
    char name[kPathSize];
    int32_t ret = GetFileName(name, sizeof name);
    if (ret != CMS_OK) return ret;
    ret = SetPath(name, GetDirectory());
    if (ret != CMS_OK) return ret;
    return CMSioObj::GetPath(path);
}

int32_t CMSioObjNamed::GetFileName(char* buffer, size_t size) {
    if (fileName_.IsEmpty()) return CMS_ERR_NOT_READY;
    const char* name = fileName_.GetValue();
    const size_t length = std::strlen(name);
    if (buffer == nullptr || length >= size) return IO_ERR_NULL_NAME;
    std::memcpy(buffer, name, length + 1);
    return CMS_OK;
}

const char* CMSioObjNamed::GetDirectory() { return GetDataDir(); }

int32_t CMSioObjNamed::SetFileName(const char* fileName) { return fileName_.SetValue(fileName); }
