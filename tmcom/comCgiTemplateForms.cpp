#include <new>

#include "foundation/NULog.h"
#include "tmcom/comCgiEscape.h"
#include "tmcom/comCgiTemplateRenderer.h"

namespace cgitemplate {

namespace {

constexpr size_t kMaxRadioGroupName = 63;
constexpr size_t kMaxAttributeText = 5120;

std::string HiddenInput(std::string_view name, std::string_view value) {
    std::string out = "<INPUT type=\"hidden\" name=\"";
    out.append(name).append("\" value=\"").append(value).append("\">");
    return out;
}

std::string Image(const char* source) {
    return std::string("<IMG src=\"") + source + "\" width=\"12\" height=\"12\" border=\"0\">";
}

std::string EscapedNumeric(const char* value) {
    std::string out;
    CgiEscapeHtmlAppend(out, value, 0, 0);
    return out;
}

}  // namespace

int32_t TemplateRenderer::FindTagEntry(size_t at, int32_t& entry) const {
    Attribute name;
    if (FindAttribute(line_, at, "NAME=", name) != CMS_OK) return CGI_ERR_MARKER;
    if (!name.found) return kNotMine;
    entry = FindEntry(name.Value(line_));
    if (entry < 0) return kNotMine;
    if (IsCallbackName(names_[entry])) return CGI_ERR_MARKER;
    return kHandled;
}

int32_t TemplateRenderer::FindTagValue(size_t at, size_t& end, int32_t& entry,
                                       const char*& value) const {
    end = TagEnd(line_, at);
    int32_t rc = FindTagEntry(at, entry);
    if (rc != kHandled) return rc;
    value = values_[entry];
    return value != nullptr ? kHandled : CGI_ERR_MARKER;
}

int32_t TemplateRenderer::HandleFormOrFrame(size_t at, std::string_view attribute, size_t& end) {
    int32_t entry = -1;
    const char* value = nullptr;
    int32_t rc = FindTagValue(at, end, entry, value);
    if (rc != kHandled) return rc;
    if (attribute.size() + strlen(value) + 2 >= kMaxAttributeText) return CGI_ERR_MARKER;
    std::string text(attribute);
    text.append("\"").append(value).append("\"");
    if (RewriteAttribute(line_, at, end, attribute, text, output_) != CMS_OK) {
        return CGI_ERR_MARKER;
    }
    return kHandled;
}

int32_t TemplateRenderer::HandleInput(size_t at, size_t& end) {
    end = TagEnd(line_, at);
    int32_t entry = -1;
    int32_t rc = FindTagEntry(at, entry);
    if (rc != kHandled) return rc;
    const char* value = values_[entry];
    if (value == nullptr) {
        WriteLog("input value is null [%s]\n", line_.c_str());
        return CGI_ERR_MARKER;
    }
    Attribute type;
    if (FindAttribute(line_, at, "TYPE=", type) != CMS_OK || !type.found) {
        return CGI_ERR_MARKER;
    }
    std::string_view typeText = type.Value(line_);
    if (EqualNoCase(typeText, "radio")) return HandleRadioChain(at, entry, end);
    if (EqualNoCase(typeText, "checkbox")) return HandleCheckbox(at, end, entry);

    std::string_view attribute = EqualNoCase(typeText, "image") ? "SRC=" : "VALUE=";
    std::string text(attribute);
    text.push_back('"');
    if (Escaped(entry)) {
        CgiEscapeHtmlAppend(text, value, 0, 0);
    } else {
        text.append(value);
    }
    text.push_back('"');
    std::string tag;
    if (RewriteAttribute(line_, at, end, attribute, text, tag) != CMS_OK) {
        return CGI_ERR_MARKER;
    }
    if (!(EqualNoCase(typeText, "text") && ReadOnly(entry))) {
        output_ = std::move(tag);
        return kHandled;
    }
    std::string escaped = EscapedNumeric(value);
    output_ = HiddenInput(names_[entry], escaped) + "\n";
    output_ += disabledSwitch_ ? WithDisabled(tag) : escaped;
    return kHandled;
}

int32_t TemplateRenderer::HandleCheckbox(size_t at, size_t end, int32_t entry) {
    bool checked = ParseDecimal(values_[entry]) == 1;
    if (!ReadOnly(entry)) {
        bool ok = SwitchFlagAttribute(line_, at, end, "CHECKED", checked, true, output_) == CMS_OK;
        return ok ? kHandled : CGI_ERR_MARKER;
    }
    output_.clear();
    return ReadOnlyChoice(at, end, entry, checked, "/lumimage/common/checkbox_on.gif",
                          "/lumimage/common/checkbox_off.gif", output_);
}

int32_t TemplateRenderer::ReadOnlyChoice(size_t at, size_t end, int32_t entry, bool chosen,
                                         const char* onImage, const char* offImage,
                                         std::string& out) const {
    if (!chosen) {
        out += Image(offImage);
        return kHandled;
    }
    Attribute value;
    if (FindAttribute(Line(0, end), at, "VALUE=", value) != CMS_OK) return CGI_ERR_MARKER;
    out += Image(onImage);
    out += HiddenInput(names_[entry], value.found ? value.Value(line_) : std::string_view());
    return kHandled;
}

int32_t TemplateRenderer::HandleRadioChain(size_t at, int32_t entry, size_t& end) {
    long wanted = ParseDecimal(values_[entry]);
    std::string_view entryName = names_[entry];
    size_t pieceStart = at;  // text between chained tags belongs to the next piece
    size_t tagStart = at;
    size_t tagEnd = end;
    output_.clear();
    for (;;) {
        if (!radioGroup_.empty() && EqualNoCase(entryName, radioGroup_)) {
            ++radioPosition_;
        } else {
            if (entryName.size() > kMaxRadioGroupName) return CGI_ERR_MARKER;
            radioGroup_.assign(entryName);
            radioPosition_ = 1;
        }
        bool checked = radioPosition_ == wanted;
        output_.append(Line(pieceStart, tagStart));
        if (ReadOnly(entry)) {
            int32_t rc =
                ReadOnlyChoice(tagStart, tagEnd, entry, checked, "/lumimage/common/radio_on.gif",
                               "/lumimage/common/radio_off.gif", output_);
            if (rc != kHandled) return rc;
        } else {
            std::string tag;
            if (SwitchFlagAttribute(line_, tagStart, tagEnd, "CHECKED", checked, true, tag) !=
                CMS_OK) {
                return CGI_ERR_MARKER;
            }
            output_ += tag;
        }
        end = tagEnd;
        // The next tag up to the next ">" continues the chain when it is a radio input
        // of the same entry.
        Attribute nextName, nextType;
        if (FindAttribute(line_, tagEnd, "NAME=", nextName) != CMS_OK) return CGI_ERR_MARKER;
        if (!nextName.found || !EqualNoCase(nextName.Value(line_), entryName)) break;
        if (FindAttribute(line_, tagEnd, "TYPE=", nextType) != CMS_OK || !nextType.found) {
            return CGI_ERR_MARKER;
        }
        if (!EqualNoCase(nextType.Value(line_), "radio")) break;
        pieceStart = tagEnd;
        size_t open = line_.rfind('<', nextName.nameAt);
        tagStart = (open != npos && open >= pieceStart) ? open : pieceStart;
        tagEnd = TagEnd(line_, tagEnd);
    }
    return kHandled;
}

int32_t TemplateRenderer::HandleTextarea(size_t at, size_t& end) {
    int32_t entry = -1;
    const char* value = nullptr;
    int32_t rc = FindTagValue(at, end, entry, value);
    if (rc != kHandled) return rc;
    std::string_view tag = Line(at, end);
    std::string content = Escaped(entry) ? EscapedNumeric(value) : std::string(value);
    if (!ReadOnly(entry)) {
        output_.assign(tag).append("\n").append(content);
        return kHandled;
    }
    output_ = HiddenInput(names_[entry], EscapedNumeric(value)) + "\n";
    if (disabledSwitch_) {
        output_.append(WithDisabled(tag)).append("\n").append(content);
    } else {
        // Shown as text: the closing tag is dropped along with the template's content.
        CgiConvertLinksAppend(output_, value, 1, 1);
        output_.append("\n");
        echo_ = false;
    }
    return kHandled;
}

int32_t TemplateRenderer::HandleSelect(size_t at, size_t& end) {
    int32_t entry = -1;
    const char* value = nullptr;
    int32_t rc = FindTagValue(at, end, entry, value);
    if (rc != kHandled) return rc;
    pendingHidden_.clear();
    std::string_view tag = Line(at, end);
    if (!ReadOnly(entry)) {
        readOnlySelect_.clear();
        out_.Put(tag);
    } else {
        readOnlySelect_.assign(names_[entry]);
        if (disabledSwitch_) {
            out_.Put(WithDisabled(tag));
        } else {
            echo_ = false;  // only the chosen option's text is shown
        }
    }
    output_.assign(value);
    return kHandled;
}

int32_t TemplateRenderer::SkipTextareaContent(size_t from) {
    size_t at = from;
    for (;;) {
        for (; at < line_.size(); ++at) {
            if (StartsNoCase(line_, at, "</TEXTAREA>")) {
                if (echo_) {
                    out_.Put("</TEXTAREA>");
                } else {
                    echo_ = true;
                }
                mark_ = pos_ = at + strlen("</TEXTAREA>");
                return CMS_OK;
            }
            if (line_[at] == '>') return CGI_ERR_MARKER;
        }
        if (!ReadLine()) return CGI_ERR_MARKER;
        at = 0;
    }
}

int32_t TemplateRenderer::RewriteOptions(size_t from) {
    try {
        return RewriteOptionsOrThrow(from);
    } catch (const std::bad_alloc&) {
        return CGI_ERR_TEMPLATE_MEMORY;
    }
}

int32_t TemplateRenderer::RewriteOptionsOrThrow(size_t from) {
    long wanted = ParseDecimal(output_.c_str());
    long position = 1;
    bool chosenOnLine = false;
    size_t at = from;
    std::string tag;
    for (;;) {
        size_t close = line_.find('>', at);
        size_t limit = close == npos ? line_.size() : close;
        size_t option = FindNoCase(Line(0, limit), at, "<OPTION");
        if (option != npos) {
            size_t optionEnd = TagEnd(line_, option);
            bool chosen = position == wanted;
            if (SwitchFlagAttribute(line_, option, optionEnd, "SELECTED", chosen, false, tag) !=
                CMS_OK) {
                return CGI_ERR_MARKER;
            }
            if (chosen) {
                chosenOnLine = true;
                if (!readOnlySelect_.empty()) {
                    Attribute value;
                    if (FindAttribute(Line(0, optionEnd), option, "VALUE=", value) != CMS_OK) {
                        return CGI_ERR_MARKER;
                    }
                    pendingHidden_ = HiddenInput(
                        readOnlySelect_, value.found ? value.Value(line_) : std::string_view());
                }
            }
            if (echo_) {
                out_.Put(Line(at, option));
                out_.Put(tag);
            }
            at = optionEnd;
            ++position;
            continue;
        }
        size_t end = FindNoCase(Line(0, close == npos ? limit : close + 1), at, "</SELECT>");
        if (end != npos) {
            if (echo_) {
                out_.Put(Line(at, end));
                out_.Put("</SELECT>");
            } else {
                echo_ = true;
            }
            if (!readOnlySelect_.empty()) out_.Put(pendingHidden_);
            pendingHidden_.clear();
            mark_ = pos_ = end + strlen("</SELECT>");
            return CMS_OK;
        }
        if (echo_) {
            out_.Put(Line(at));
        } else if (chosenOnLine) {
            out_.Put(Line(at, line_.find('<', at)));  // the chosen option's text
        }
        if (!ReadLine()) return CGI_ERR_MARKER;
        at = 0;
        chosenOnLine = false;
    }
}

}  // namespace cgitemplate
