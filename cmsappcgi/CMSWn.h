#pragma once
// CMSWn: writes one HTML page of the suite. The response header, then a template of the
// current language (page directory + language + "/" + template name) rendered by the HTML
// converter, with the framework's own pieces written between marker lines of the template:
//   <!--meta_s--> ... <!--meta_e-->   the character-set META line
//   <!--css_s-->  ... <!--css_e-->    the style sheet LINK line
// and the standard template variables (form, cginm, docroot, lang, cginmmain, cmd, ver,
// aname, copyright). Derived pages add further sections (see CMSWnMessage).
//
// Results: 0, CMS_ERR_PAGE_CONVERTER (converter not created), CMS_ERR_PAGE_NOT_READY (no
// converter or no application), CMS_ERR_PAGE_RENDER (a section or variable failed),
// CMS_ERR_COMMIT (Submit's commit failed). A failure after the header leaves a partial page.
// One object per page: construct, Show (or Submit) once, destroy.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/NUString.h"

class CMSAppCgi;
class NUHtmlConv;

class CMSWn {
  public:
    // `app` is not owned and may be null (then the page cannot be rendered).
    explicit CMSWn(CMSAppCgi* app);
    virtual ~CMSWn();
    CMSWn(const CMSWn&) = delete;
    CMSWn& operator=(const CMSWn&) = delete;

    // Renders the whole page. 0 after a complete page, else the first failing step's code.
    virtual int32_t Show();
    virtual int32_t BeforeRender();
    // Deletes the converter.
    virtual int32_t AfterRender();
    // BeforeRender, PreparePage, LoadTemplate, WriteStandardParts, SetPageValues, WriteBody,
    // then AfterRender (also after a failure).
    virtual int32_t RenderPage();
    virtual int32_t PreparePage();
    // Gives the converter the template path; the file is read at the first render.
    virtual int32_t LoadTemplate();
    // WriteMeta, WriteStyleSheet, SetStandardValues, SetExtraValues.
    virtual int32_t WriteStandardParts();
    // Header, template up to "<!--meta_s-->", META line, continue after "<!--meta_e-->".
    virtual int32_t WriteMeta();
    // text/html header, or a download header when the download flag is set.
    virtual int32_t WriteHeader();
    // Template up to "<!--css_s-->", LINK line, continue after "<!--css_e-->"; nothing when
    // the style sheet name is empty.
    virtual int32_t WriteStyleSheet();
    virtual int32_t SetStandardValues();
    virtual int32_t SetExtraValues();
    virtual int32_t SetPageValues();
    virtual int32_t WriteBody();
    // Renders the template from the last start marker to its end.
    virtual int32_t WriteRest();
    virtual int32_t CreateConverter();
    virtual void DeleteConverter();
    // Form submission: ExecuteForm, commit, then redirect to the program's page for the
    // command (ExecuteForm gave 1) or to the program itself (0).
    virtual int32_t Submit();
    // Hook for a page's form processing; may write a query text into `query`. 0 here.
    virtual int32_t ExecuteForm(char* query, size_t size);
    virtual int32_t RedirectToPage(const char* query);
    virtual int32_t RedirectToSelf(const char* query);
    // Writes an empty OPTION line labelled with the catalogue entry "comselect".
    virtual int32_t WriteComSelect();

    void SetTemplateName(const char* name) { templateName_.SetValue(name); }
    const char* TemplateName() const { return templateName_.GetValue(); }
    // Path below the document root's "css/" directory; empty: no style sheet link.
    void SetStyleSheetName(const char* name) { styleSheetName_.SetValue(name); }
    void SetDownload(bool on) { download_ = on; }

  protected:
    NUString templateName_;
    NUString styleSheetName_;
    CMSAppCgi* app_;
    bool download_ = false;
    std::unique_ptr<NUHtmlConv> converter_;

    // Renders the template up to the line beginning with `endMarker` and reports a render
    // failure as CMS_ERR_PAGE_RENDER; the caller then writes its own text and calls
    // ResumeAfter with the closing marker.
    int32_t RenderUpTo(const char* endMarker, int line);
    void ResumeAfter(const char* startMarker);
    // Sets one template variable; a failure is logged and gives CMS_ERR_PAGE_RENDER.
    int32_t SetValue(const char* name, const char* value, int level, int line);
};
