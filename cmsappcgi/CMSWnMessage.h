#pragma once
// CMSWnMessage: the page that tells the user the outcome of a request that ended with a
// result code. The message comes from the language's "message" file (CMSApp::GetMessage);
// its kind letter chooses the template unless the caller named one:
//   "C"/"c" -> "krwmlmsgconfirm.html", with the request's parameters as hidden fields
//              between "<!--input_s-->" and "<!--input_e-->" (the page posts them again);
//   "E"/"P" -> "krwmlmsgerr.html";   anything else -> "krwmlmsgwarn.html";
// the non-confirmation pages carry the diagnostic trail between "<!--dmsg_s" and
// "<!--dmsg_e" (inside an HTML comment). Template variables: "msg", "msgadd", and for
// confirmations "cancelhref", besides those of CMSWn.
// Results as CMSWn; CMS_ERR_PAGE_CONVERTER also when a hidden field cannot be escaped.
#include <cstdint>

#include "cmsappcgi/CMSWn.h"

class CMSWnMessage : public CMSWn {
  public:
    // `templateName` null: "krwmlmsgwarn.html"; `styleSheet` null: the CMSWn default.
    CMSWnMessage(CMSAppCgi* app, int32_t code, const char* templateName, const char* styleSheet);

    int32_t PreparePage() override;
    int32_t SetPageValues() override;
    int32_t WriteBody() override;

    // The request's parameters (those not excluded) as hidden INPUT lines, escaped.
    virtual int32_t WriteHiddenInputs();
    // The diagnostic trail, unchanged.
    virtual int32_t WriteDiagnostics();
    // Whether a parameter is left out of the hidden fields: never in this class.
    virtual bool IsHiddenExcluded(const char* name);

    // The message text and kind after PreparePage (null before, kind null without a kind).
    const char* MessageText() const { return message_; }
    const char* MessageKind() const { return kind_; }

  private:
    int32_t code_;
    const char* message_ = nullptr;
    const char* kind_ = nullptr;

    bool IsConfirmation() const;
};
