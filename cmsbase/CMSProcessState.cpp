#include "cmsbase/CMSProcessState.h"

#include "cmsbase/CMSCardDb.h"
#include "cmsbase/CMSEnvironment.h"
#include "foundation/NUDate.h"
#include "foundation/NULog.h"
#include "platform/PlatformFile.h"
#include "tmcom/comCgiOutput.h"

void ResetProcessState() {
    DeleteEnvironment();  // also forgets the numbered log files
    FreeCardDb();
    ResetLogState();
    ResetLastErrorCode();
    PlatformSetLastError(PLATFORM_ERROR_NONE);
    CgiResetOutputState();
}
