#include "cmsbase/CMSCardDb.h"

#include <memory>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSioObj.h"
#include "foundation/NUFileIO.h"

namespace {

std::unique_ptr<CMSioObj> g_cardDb;

}  // namespace

int32_t LoadCardDb(const char* directory) {
    g_cardDb.reset(new (std::nothrow) CMSioObj());
    if (!g_cardDb || g_cardDb->SetPath("carddb", directory) != CMS_OK) return DB_ERR_NO_MEMORY;
    NUFileIO reader;
    reader.SetNoLock(true);
    reader.SetCacheable(true);
    return reader.FileInValue(g_cardDb.get());
}

void FreeCardDb() { g_cardDb.reset(); }

CMSioObj* GetCardDb() { return g_cardDb.get(); }
