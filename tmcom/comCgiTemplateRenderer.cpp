#include "tmcom/comCgiTemplateRenderer.h"

#include <new>

#include "tmcom/comCgiEscape.h"
#include "tmcom/comCgiInput.h"
#include "tmcom/comCgiTemplate.h"

namespace cgitemplate {

namespace {

struct MarkerText {
    std::string_view text;
    Marker marker;
};

// In the order they are tested at each position; tag markers end in a space.
constexpr MarkerText kMarkers[] = {
    {"<FORM ", Marker::Form},          {"<INPUT ", Marker::Input}, {"<TEXTAREA ", Marker::Textarea},
    {"<SELECT ", Marker::Select},      {"<FRAME ", Marker::Frame}, {"$", Marker::Dollar},
    {"<!--func", Marker::FuncComment},
};

}  // namespace

int32_t TemplateRenderer::Run(int32_t firstLine, int32_t lastLine) {
    if (firstLine < 0) firstLine = 1;
    while (ReadLine()) {
        if (lastLine >= 0 && lineNumber_ > lastLine) break;
        if (lineNumber_ < firstLine) continue;
        int32_t rc = ScanLine();
        if (rc != CMS_OK) return rc;
    }
    if (file_.ReadFailed()) return CGI_ERR_TEMPLATE_OPEN;
    return result_;
}

size_t TemplateRenderer::FindMarker(size_t from, Marker& marker) const {
    // Every marker starts with "<" or "$"; the next of each is found with one search.
    std::string_view line(line_);
    size_t tag = line.find('<', from);
    size_t dollar = line.find('$', from);
    while (tag != npos || dollar != npos) {
        size_t at = tag < dollar ? tag : dollar;
        if (at + 1 < line.size()) {
            char next = static_cast<char>(line[at + 1] | 0x20);
            for (const MarkerText& candidate : kMarkers) {
                // A marker counts only when more text follows it. The second character,
                // compared first, rules most tags out at once.
                if (candidate.text.size() > 1 && (candidate.text[1] | 0x20) != next) continue;
                if (line.size() - at > candidate.text.size() &&
                    StartsNoCase(line, at, candidate.text)) {
                    marker = candidate.marker;
                    return at;
                }
            }
        }
        if (at == tag) {
            tag = line.find('<', at + 1);
        } else {
            dollar = line.find('$', at + 1);
        }
    }
    return npos;
}

int32_t TemplateRenderer::ScanLine() {
    mark_ = pos_ = 0;
    for (;;) {
        // Once a callback has reported something, the page's end is left out.
        if (result_ != 0 && line_.find("</BODY>") != npos) return CMS_OK;
        Marker marker;
        size_t at = FindMarker(pos_, marker);
        if (at == npos) {
            out_.Put(Line(mark_));
            return CMS_OK;
        }
        if (marker == Marker::Select) {
            out_.Put(Line(mark_, at));
            mark_ = at;
        }
        size_t end = at;
        int32_t rc = RunHandler(marker, at, end);
        if (rc == kNotMine) {
            if (end >= line_.size()) {
                out_.Put(Line(mark_));
                return CMS_OK;
            }
            pos_ = end;
            continue;
        }
        if (rc == kCallback) {
            out_.Put(Line(mark_, at));
            int32_t reported =
                CgiTemplateCallbackFromValue(values_[callback_])(escapeFlags_[callback_]);
            if (reported != 0 && result_ == 0) result_ = reported;
            mark_ = pos_ = end;
            continue;
        }
        if (rc != kHandled) return CGI_ERR_MARKER;
        if (marker != Marker::Select) {
            out_.Put(Line(mark_, at));
            out_.Put(output_);
        }
        mark_ = pos_ = end;
        int32_t content = CMS_OK;
        if (marker == Marker::Textarea) content = SkipTextareaContent(end);
        if (marker == Marker::Select) content = RewriteOptions(end);
        if (content != CMS_OK) return content;
    }
}

int32_t TemplateRenderer::RunHandler(Marker marker, size_t at, size_t& end) {
    try {
        switch (marker) {
            case Marker::Form:
                return HandleFormOrFrame(at, "ACTION=", end);
            case Marker::Frame:
                return HandleFormOrFrame(at, "SRC=", end);
            case Marker::Input:
                return HandleInput(at, end);
            case Marker::Textarea:
                return HandleTextarea(at, end);
            case Marker::Select:
                return HandleSelect(at, end);
            case Marker::Dollar:
            case Marker::FuncComment:
                return HandleSubstitution(marker, at, end);
        }
    } catch (const std::bad_alloc&) {
        return CGI_ERR_MARKER;
    }
    return CGI_ERR_MARKER;
}

int32_t TemplateRenderer::FindEntry(std::string_view name) const {
    std::string key(name);
    return CgiFindName(key.c_str(), count_, const_cast<char* const*>(names_));
}

int32_t TemplateRenderer::HandleSubstitution(Marker marker, size_t at, size_t& end) {
    size_t nameAt, close, after, unknownEnd;
    if (marker == Marker::Dollar) {
        nameAt = at + 1;
        close = line_.find('$', nameAt);
        if (close == npos) {  // a lone "$" stays as it is
            end = line_.size();
            return kNotMine;
        }
        after = unknownEnd = close + 1;
    } else {
        nameAt = at + 4;  // the name starts with the "func" of "<!--func"
        close = line_.find("-->", nameAt);
        if (close == npos) return CGI_ERR_MARKER;
        after = close + 3;
        unknownEnd = close + 1;
    }
    int32_t entry = FindEntry(Line(nameAt, close));
    if (entry < 0) {
        end = unknownEnd;
        return kNotMine;
    }
    if (values_[entry] == nullptr) return CGI_ERR_MARKER;
    end = after;
    if (IsCallbackName(names_[entry])) {
        // The flag is the callback's argument; without one the entry is a caller's slip.
        if (escapeFlags_ == nullptr || escapeFlags_[entry] == 0) return CGI_ERR_MARKER;
        callback_ = entry;
        return kCallback;
    }
    output_.clear();
    if (Escaped(entry)) {
        CgiConvertLinksAppend(output_, values_[entry], 1, 1);
    } else {
        output_.assign(values_[entry]);
    }
    return kHandled;
}

}  // namespace cgitemplate
