#include "cmsappcgi/CMSWn.h"

#define CMS_SOURCE_NAME "cmsappcgi/CMSWn"

#include <errno.h>

#include <cstring>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSAppCgi.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSTrace.h"
#include "cmsdb/CMSdbConnect.h"
#include "foundation/NUHtmlConv.h"
#include "tmcom/comCgiOutput.h"

namespace {

constexpr const char* kDefaultStyleSheet = "config/all.css";
constexpr const char* kDefaultProduct = "Korvel - Group eMail";
constexpr const char* kDefaultVersion = "V2.0IR4.0";
constexpr const char* kCopyright = "Copyright (C) Korvel Group eMail. All rights reserved.";
constexpr const char* kConfigProgram = "krwmlconfig.exe";
constexpr size_t kQuerySize = 4096;

// The converter's rendered parts go to the response.
void WriteToResponse(void* /*context*/, const char* bytes, size_t length) {
    CgiWrite(bytes, length);
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

// A catalogue entry that exists (even empty) wins over the built-in default.
const char* LocalTextOr(const char* key, const char* fallback) {
    const char* text = GetLocalText(key);
    return text ? text : fallback;
}

}  // namespace

CMSWn::CMSWn(CMSAppCgi* app) : app_(app) { styleSheetName_.SetValue(kDefaultStyleSheet); }

CMSWn::~CMSWn() = default;

int32_t CMSWn::Show() {
    const int32_t r = RenderPage();
    if (r != CMS_OK) CMS_TRACE("");
    return r;
}

int32_t CMSWn::BeforeRender() { return CMS_OK; }

int32_t CMSWn::AfterRender() {
    DeleteConverter();
    return CMS_OK;
}

int32_t CMSWn::RenderPage() {
    int32_t r = BeforeRender();
    if (r == CMS_OK) r = PreparePage();
    if (r == CMS_OK) r = LoadTemplate();
    if (r == CMS_OK) r = WriteStandardParts();
    if (r == CMS_OK) r = SetPageValues();
    if (r == CMS_OK) r = WriteBody();
    if (r != CMS_OK) {
        CMS_TRACE("");
        AfterRender();
        return r;
    }
    r = AfterRender();
    if (r != CMS_OK) CMS_TRACE(" ret=[%d]", r);
    return r;
}

int32_t CMSWn::PreparePage() {
    const int32_t r = CreateConverter();
    if (r != CMS_OK) CMS_TRACE(" ret=[%d]", r);
    return r;
}

int32_t CMSWn::LoadTemplate() {
    if (!converter_) return CMS_ERR_PAGE_NOT_READY;
    NUString path;
    GetTemplatePath(GetLanguage(), templateName_.GetValue(), &path);
    converter_->SetTemplate(path.GetValue());
    return CMS_OK;
}

int32_t CMSWn::WriteStandardParts() {
    int32_t r = WriteMeta();
    if (r == CMS_OK) r = WriteStyleSheet();
    if (r == CMS_OK) r = SetStandardValues();
    if (r == CMS_OK) r = SetExtraValues();
    if (r != CMS_OK) CMS_TRACE("");
    return r;
}

int32_t CMSWn::RenderUpTo(const char* endMarker, int line) {
    converter_->SetEndMarker(endMarker);
    const int32_t r = converter_->Render();
    if (r != CMS_OK) {
        TraceMessage("[%s:%d] ret=[%d] html=[%s]", CMS_SOURCE_NAME, line, r,
                     templateName_.GetValue());
        return CMS_ERR_PAGE_RENDER;
    }
    return CMS_OK;
}

void CMSWn::ResumeAfter(const char* startMarker) {
    converter_->SetStartMarker(startMarker);
    converter_->SetEndMarker(nullptr);
}

int32_t CMSWn::SetValue(const char* name, const char* value, int level, int line) {
    // The converter keeps the first of several entries of a name: replace, never add.
    converter_->RemoveVariable(name);
    const int32_t r = converter_->SetVariable(name, value, level);
    if (r != CMS_OK) {
        TraceMessage("[%s:%d] ret=[%d] arg[%s:%s]", CMS_SOURCE_NAME, line, r, name, OrEmpty(value));
        return CMS_ERR_PAGE_RENDER;
    }
    return CMS_OK;
}

int32_t CMSWn::WriteMeta() {
    if (!converter_) {
        CMS_TRACE("");
        return CMS_ERR_PAGE_NOT_READY;
    }
    int32_t r = SetValue("aname", LocalTextOr("verproduct", kDefaultProduct), 1, __LINE__);
    if (r != CMS_OK) return r;
    converter_->SetEndMarker("<!--meta_s-->");
    WriteHeader();
    r = RenderUpTo("<!--meta_s-->", __LINE__);
    if (r != CMS_OK) return r;
    CgiPrint("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=%s\">\n", "UTF-8");
    ResumeAfter("<!--meta_e-->");
    return CMS_OK;
}

int32_t CMSWn::WriteHeader() {
    if (download_) {
        // The header shortens the file name in place; hand it a copy of the template name.
        NUString name;
        name.SetValue(templateName_.GetValue());
        return CgiDownloadHeader("text/html", const_cast<char*>(name.GetValue()));
    }
    return CgiHtmlHeader();
}

int32_t CMSWn::WriteStyleSheet() {
    if (styleSheetName_.IsEmpty()) return CMS_OK;
    if (!converter_) {
        CMS_TRACE("");
        return CMS_ERR_PAGE_NOT_READY;
    }
    const int32_t r = RenderUpTo("<!--css_s-->", __LINE__);
    if (r != CMS_OK) return r;
    CgiPrint("<LINK type=\"text/css\" rel=\"StyleSheet\" href=\"%scss/%s\">\n",
             OrEmpty(GetDocRoot()), styleSheetName_.GetValue());
    ResumeAfter("<!--css_e-->");
    return CMS_OK;
}

int32_t CMSWn::SetStandardValues() {
    if (!converter_ || !app_) {
        CMS_TRACE("");
        return CMS_ERR_PAGE_NOT_READY;
    }
    const char* ver = GetLocalText("version");
    const struct {
        const char* name;
        const char* value;
        int level;
    } values[] = {
        {"form", app_->ProgramName(), 0},
        {"cginm", app_->ProgramName(), 0},
        {"docroot", OrEmpty(GetDocRoot()), 0},
        {"lang", OrEmpty(GetLanguage()), 1},
        {"cginmmain", kConfigProgram, 0},
        {"cmd", app_->Command(), 1},
        {"ver", ver && *ver ? ver : kDefaultVersion, 1},
        {"aname", LocalTextOr("verproduct", kDefaultProduct), 1},
        {"copyright", kCopyright, 1},
    };
    for (const auto& v : values) {
        const int32_t r = SetValue(v.name, v.value, v.level, __LINE__);
        if (r != CMS_OK) return r;
    }
    return CMS_OK;
}

int32_t CMSWn::SetExtraValues() { return CMS_OK; }

int32_t CMSWn::SetPageValues() { return CMS_OK; }

int32_t CMSWn::WriteBody() { return WriteRest(); }

int32_t CMSWn::WriteRest() {
    if (!converter_) {
        CMS_TRACE("");
        return CMS_ERR_PAGE_NOT_READY;
    }
    return RenderUpTo(nullptr, __LINE__);
}

int32_t CMSWn::CreateConverter() {
    if (converter_) return CMS_OK;
    converter_.reset(new (std::nothrow) NUHtmlConv());
    if (!converter_) {
        CMS_TRACE(" errno=[%d]", errno);
        return CMS_ERR_PAGE_CONVERTER;
    }
    converter_->SetOutput(WriteToResponse, nullptr);
    return CMS_OK;
}

void CMSWn::DeleteConverter() { converter_.reset(); }

int32_t CMSWn::Submit() {
    int32_t r = BeforeRender();
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d]", r);
        return r;
    }
    char query[kQuerySize] = {};
    r = ExecuteForm(query, sizeof query);
    if (r < 0) {
        CMS_TRACE(" ret=[%d]", r);
        AfterRender();
        return r;
    }
    CMSdbConnect* conn = app_ ? app_->Connection() : nullptr;
    if (conn) {
        const int32_t c = conn->Commit();
        if (c != CMS_OK) {
            CMS_TRACE(" ret=[%d] db=[%d:%s]", c, conn->ErrorCode(), conn->ErrorMessage());
            AfterRender();
            return CMS_ERR_COMMIT;
        }
    }
    if (r == 1) {
        r = RedirectToPage(query);
    } else if (r == 0) {
        r = RedirectToSelf(query);
    }
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d]", r);
        AfterRender();
        return r;
    }
    r = AfterRender();
    if (r != CMS_OK) CMS_TRACE(" ret=[%d]", r);
    return r;
}

int32_t CMSWn::ExecuteForm(char* /*query*/, size_t /*size*/) { return CMS_OK; }

int32_t CMSWn::RedirectToPage(const char* query) {
    if (!app_) return CMS_ERR_PAGE_NOT_READY;
    try {
        const std::string target = std::string(app_->ProgramName()) + "?pg=" + app_->Command();
        return app_->Redirect(query, target.c_str());
    } catch (const std::bad_alloc&) {
        CMS_TRACE(" errno=[%d]", ENOMEM);
        return CMS_ERR_NO_MEMORY;
    }
}

int32_t CMSWn::RedirectToSelf(const char* query) {
    if (!app_) return CMS_ERR_PAGE_NOT_READY;
    try {
        const std::string target = std::string(app_->ProgramName()) + "?";
        return app_->Redirect(query, target.c_str());
    } catch (const std::bad_alloc&) {
        CMS_TRACE(" errno=[%d]", ENOMEM);
        return CMS_ERR_NO_MEMORY;
    }
}

int32_t CMSWn::WriteComSelect() {
    const char* text = app_ ? GetLocalText("comselect") : nullptr;
    CgiPrint("<OPTION value=\"\">%s\n", OrEmpty(text));
    return CMS_OK;
}
