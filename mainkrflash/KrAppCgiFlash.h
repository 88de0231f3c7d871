#pragma once
// KrAppCgiFlash: the application of krwmlflash.exe, the CGI that serves the entry page of
// the suite's Flash client. Whatever the request says, it answers with the top page
// "krwmlflashtop.html" of the language "ja" (values servertype, docroot, aname, lang), or,
// when anything fails, with the warning page "krrcommsgwarn.html" for the failure's code.
#include <cstdint>

#include "cmsappcgi/CMSAppCgi.h"

class KrAppCgiFlash : public CMSAppCgi {
  public:
    // Program name "krwmlflash.exe" (replaced by the running script's name in Initialize),
    // HTML message pages on.
    KrAppCgiFlash();

    // No command is implemented: CMS_ERR_NOT_IMPLEMENTED. Never reached in practice.
    int32_t Process() override;
    // Fixed language "ja", the catalogue files and card definitions, then "wmlsys".
    int32_t LoadEnvironment() override;
    // The CMSAppCgi error output with the page "krrcommsgwarn.html".
    int32_t OutputError(int32_t code, int32_t attach, const char* page,
                        const char* styleSheet) override;
    // Every request counts as one without a session: CMS_ERR_NO_SESSION.
    int32_t CheckUser(NUString& userId, NUString& password) override;
    // Writes the top page. 0, or CMS_ERR_PAGE_RENDER when the template cannot be rendered
    // (the HTML header has then been written already).
    int32_t NoSession() override;
};
