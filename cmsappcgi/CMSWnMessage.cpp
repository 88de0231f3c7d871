#include "cmsappcgi/CMSWnMessage.h"

#define CMS_SOURCE_NAME "cmsappcgi/CMSWnMessage"

#include <errno.h>
#include <stdlib.h>

#include <cstring>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSAppCgi.h"
#include "cmsbase/CMSTrace.h"
#include "foundation/NUHtmlConv.h"
#include "tmcom/comCgiEscape.h"
#include "tmcom/comCgiInput.h"
#include "tmcom/comCgiOutput.h"

namespace {

constexpr const char* kWarnPage = "krwmlmsgwarn.html";
constexpr const char* kConfirmPage = "krwmlmsgconfirm.html";
constexpr const char* kErrorPage = "krwmlmsgerr.html";

// A malloc'ed text released at the end of its scope.
struct MallocText {
    char* text = nullptr;
    ~MallocText() { free(text); }
};

}  // namespace

CMSWnMessage::CMSWnMessage(CMSAppCgi* app, int32_t code, const char* templateName,
                           const char* styleSheet)
    : CMSWn(app), code_(code) {
    SetTemplateName(templateName ? templateName : kWarnPage);
    if (styleSheet) SetStyleSheetName(styleSheet);
}

bool CMSWnMessage::IsConfirmation() const { return kind_ && (kind_[0] == 'C' || kind_[0] == 'c'); }

int32_t CMSWnMessage::PreparePage() {
    const int32_t r = CMSWn::PreparePage();
    if (r != CMS_OK) {
        CMS_TRACE("");
        return r;
    }
    if (!app_) {
        CMS_TRACE("");
        return CMS_ERR_PAGE_NOT_READY;
    }
    app_->GetMessage(code_, &message_, &kind_, nullptr);
    if (strcmp(TemplateName(), kWarnPage) != 0) {
        // A caller's own template keeps its tag case as written.
        if (!converter_) {
            CMS_TRACE("");
            return CMS_ERR_PAGE_NOT_READY;
        }
        converter_->keepCase = true;
    } else if (kind_) {
        if (kind_[0] == 'C' || kind_[0] == 'c') {
            SetTemplateName(kConfirmPage);
        } else if (kind_[0] == 'E' || kind_[0] == 'P') {
            SetTemplateName(kErrorPage);
        }
    }
    if (!app_->DetailTag().IsEmpty()) {
        NUString& detail = app_->ErrorDetail();
        detail.AddValue("[");
        detail.AddValue(app_->DetailTag().GetValue());
        detail.AddValue("]");
    }
    return CMS_OK;
}

int32_t CMSWnMessage::SetPageValues() {
    if (!converter_ || !app_) {
        CMS_TRACE("");
        return CMS_ERR_PAGE_NOT_READY;
    }
    int32_t r = SetValue("msg", message_ ? message_ : "", 2, __LINE__);
    if (r == CMS_OK) r = SetValue("msgadd", app_->ErrorDetail().GetValue(), 2, __LINE__);
    if (r != CMS_OK) return r;
    if (kind_ && kind_[0] == 'C') {
        // The command is request text: it goes into the link URL-encoded.
        MallocText command;
        command.text = CgiUrlEncode(app_->Command());
        if (!command.text) {
            CMS_TRACE(" errno=[%d]", errno);
            return CMS_ERR_PAGE_RENDER;
        }
        NUString href;
        href.Format("%s?%s=%s", app_->ProgramName(), "pg", command.text);
        r = SetValue("cancelhref", href.GetValue(), 0, __LINE__);
    } else if (kind_ && kind_[0] == 'c') {
        r = SetValue("cancelhref", "javascript:history.back();", 0, __LINE__);
    }
    return r;
}

int32_t CMSWnMessage::WriteBody() {
    int32_t r = IsConfirmation() ? WriteHiddenInputs() : WriteDiagnostics();
    if (r != CMS_OK) {
        CMS_TRACE("");
        return r;
    }
    r = CMSWn::WriteBody();
    if (r != CMS_OK) CMS_TRACE("");
    return r;
}

int32_t CMSWnMessage::WriteHiddenInputs() {
    if (!converter_) {
        CMS_TRACE("");
        return CMS_ERR_PAGE_NOT_READY;
    }
    int32_t r = RenderUpTo("<!--input_s-->", __LINE__);
    if (r != CMS_OK) return r;
    char** names = app_->ParamNames();
    char** values = app_->ParamValues();
    for (int32_t i = 0; i < app_->ParamCount(); ++i) {
        if (IsHiddenExcluded(names[i])) continue;
        MallocText name;
        MallocText value;
        name.text = CgiEscapeAlloc(names[i] ? names[i] : "", 0, 0, 0, 0, 0);
        value.text = CgiEscapeAlloc(values[i] ? values[i] : "", 0, 0, 0, 0, 0);
        if (!name.text || !value.text) {
            CMS_TRACE(" errno=[%d]", errno);
            return CMS_ERR_PAGE_CONVERTER;
        }
        CgiPrint("<INPUT type=\"hidden\" name=\"%s\" value=\"%s\">\n", name.text, value.text);
    }
    ResumeAfter("<!--input_e-->");
    return CMS_OK;
}

int32_t CMSWnMessage::WriteDiagnostics() {
    if (!converter_) {
        CMS_TRACE("");
        return CMS_ERR_PAGE_NOT_READY;
    }
    const int32_t r = RenderUpTo("<!--dmsg_s", __LINE__);
    if (r != CMS_OK) return r;
    const char* trail = GetTrail();
    CgiPrint("%s", trail ? trail : "");
    ResumeAfter("<!--dmsg_e");
    return CMS_OK;
}

bool CMSWnMessage::IsHiddenExcluded(const char* /*name*/) { return false; }
