#include "mainkrflash/KrAppCgiFlash.h"

#define CMS_SOURCE_NAME "mainkrflash/KrAppCgiFlash"

#include <errno.h>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSTrace.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiTemplate.h"

namespace {

constexpr const char* kProgramName = "krwmlflash.exe";
constexpr const char* kLanguage = "ja";
constexpr const char* kTopPage = "krwmlflashtop.html";
constexpr const char* kWarnPage = "krrcommsgwarn.html";
constexpr const char* kDefaultTitle = "Korvel - Group eMail for Flash";

}  // namespace

KrAppCgiFlash::KrAppCgiFlash() {
    SetProgramName(kProgramName);
    SetHtmlErrorPages(true);
}

int32_t KrAppCgiFlash::Process() {
    CMS_TRACE(" cmd=[%s]", Command());
    return CMS_ERR_NOT_IMPLEMENTED;
}

int32_t KrAppCgiFlash::LoadEnvironment() {
    SetLanguage(kLanguage);
    int32_t r = CMSApp::LoadEnvironment();
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d]", r);
        return r;
    }
    r = LoadLocalFile("wmlsys");
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d] local=[%s]", r, "wmlsys");
        return r;
    }
    return CMS_OK;
}

int32_t KrAppCgiFlash::OutputError(int32_t code, int32_t attach, const char* /*page*/,
                                   const char* styleSheet) {
    return CMSAppCgi::OutputError(code, attach, kWarnPage, styleSheet);
}

int32_t KrAppCgiFlash::CheckUser(NUString& /*userId*/, NUString& /*password*/) {
    return CMS_ERR_NO_SESSION;
}

int32_t KrAppCgiFlash::NoSession() {
    const char* docroot = GetDocRoot();
    const char* title = GetLocalText("verproductflash");
    const char* language = GetLanguage();
    const char* const names[] = {"servertype", "docroot", "aname", "lang"};
    const char* const values[] = {"WIN", docroot ? docroot : "", title ? title : kDefaultTitle,
                                  language ? language : ""};
    const int32_t escapeFlags[] = {0, 0, 0, 0};

    CgiHtmlHeader();
    NUString path;
    GetTemplatePath(language, kTopPage, &path);
    const int32_t r =
        CgiRenderTemplate(path.GetValue(), names, values, escapeFlags, 4, -1, -1, nullptr);
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d] errno[%d]", r, errno);
        return CMS_ERR_PAGE_RENDER;
    }
    return CMS_OK;
}
