#include "tools/krwmladmin/AdminSettingsFile.h"

#include "foundation/NUFileIO.h"

AdminSettingsFile::AdminSettingsFile(const std::string& directory, const char* name)
    : CMSioObjNamed(name), directory_(directory) {}

int32_t AdminSettingsFile::Read() {
    NUFileIO io;
    io.SetNoLock(true);
    return io.FileInValue(this);
}
