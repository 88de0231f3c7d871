#include "tmcom/comCgiTemplate.h"

#include <new>

#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiTemplateRenderer.h"

namespace {

int32_t Render(std::string* sink, const char* templatePath, const char* const* names,
               const char* const* values, const int32_t* escapeFlags, int32_t count,
               int32_t firstLine, int32_t lastLine, const int32_t* readOnlyFlags) {
    if (count < 0 || (count > 0 && (names == nullptr || values == nullptr))) count = 0;
    try {
        cgitemplate::TemplateFile file;
        cgitemplate::RenderOutput out(sink);
        cgitemplate::TemplateRenderer renderer(file, out, names, values, escapeFlags, count,
                                               readOnlyFlags);
        if (readOnlyFlags != nullptr && IsNetscape4()) renderer.SwitchOffDisabledAttribute();
        if (!file.Open(templatePath)) return CGI_ERR_TEMPLATE_OPEN;
        return renderer.Run(firstLine, lastLine);
    } catch (const std::bad_alloc&) {
        return CGI_ERR_TEMPLATE_MEMORY;
    }
}

}  // namespace

const char* CgiTemplateCallbackValue(CgiTemplateCallback callback) {
    return reinterpret_cast<const char*>(callback);
}

CgiTemplateCallback CgiTemplateCallbackFromValue(const char* value) {
    // The value slot only carries the pointer; clang refuses a cast that also drops const.
    return reinterpret_cast<CgiTemplateCallback>(const_cast<char*>(value));
}

int32_t CgiRenderTemplate(const char* templatePath, const char* const* names,
                          const char* const* values, const int32_t* escapeFlags, int32_t count,
                          int32_t firstLine, int32_t lastLine, const int32_t* readOnlyFlags) {
    return Render(nullptr, templatePath, names, values, escapeFlags, count, firstLine, lastLine,
                  readOnlyFlags);
}

int32_t CgiRenderTemplateToString(std::string& out, const char* templatePath,
                                  const char* const* names, const char* const* values,
                                  const int32_t* escapeFlags, int32_t count, int32_t firstLine,
                                  int32_t lastLine, const int32_t* readOnlyFlags) {
    return Render(&out, templatePath, names, values, escapeFlags, count, firstLine, lastLine,
                  readOnlyFlags);
}
