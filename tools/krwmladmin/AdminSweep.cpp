// sweep: removes what a running installation leaves behind, for a daily timer or cron job.
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSioObjSession.h"
#include "foundation/NUDate.h"
#include "tools/krwmladmin/AdminCommands.h"
#include "tools/krwmladmin/AdminInstallation.h"
#include "tools/krwmladmin/AdminReport.h"

namespace {

// A private-database copy takes a moment; its temporary idle for an hour is abandoned.
constexpr int64_t kAbandonedCopyIdleSeconds = 3600;
constexpr long kMostDays = 36500;

}  // namespace

int Sweep(const char* daysText) {
    long days = GetTempDelDays();
    if (daysText != nullptr) {
        char* end = nullptr;
        days = strtol(daysText, &end, 10);
        if (*daysText == '\0' || *end != '\0' || days < 0 || days > kMostDays) {
            return Usage("DAYS must be a whole number of days from 0 to 36500");
        }
    } else if (days < 0 || days > kMostDays) {
        return Report("setting tempdelday=" + std::to_string(days) + " in " + ConfigurationFile(),
                      "it must be a whole number of days from 0 to 36500",
                      "Correct the setting, or give DAYS to sweep");
    }
    char today[9];
    GetToday(today);
    char cutOff[9];
    // A directory of exactly DAYS days ago is kept; the one before it goes.
    int32_t ret = AddDays(today, static_cast<int32_t>(-days - 1), cutOff);
    if (ret != CMS_OK) {
        return Report("computing the date " + std::to_string(days) + " days ago",
                      ResultSentence(ret), "Check the system clock", ret);
    }
    const std::string sessions = std::string(GetShareDir()) + "session";
    CMSioObjSession session;
    errno = 0;
    if ((ret = session.RemoveOldSessions(cutOff)) != CMS_OK) {
        const int error = errno;
        return Report("removing old session directories in " + sessions,
                      ResultSentence(ret) + (error ? std::string(" (") + strerror(error) + ")" : ""),
                      "Run sweep as root or as the share directory's owner", ret);
    }
    printf("removed session directories up to %s (older than %ld days)\n", cutOff, days);
    const int copies = RemoveAbandonedPrivateDbCopies(kAbandonedCopyIdleSeconds);
    if (copies < 0) {
        return Report("removing abandoned private-database copies in " + std::string(GetDbDir()),
                      strerror(errno), "Run sweep as root or as the share directory's owner");
    }
    printf("removed %d abandoned private database copies\n", copies);
    return 0;
}
