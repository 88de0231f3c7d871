#include "tmcom/comCgiTemplate.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/NULog.h"
#include "tmcom/comCgiEscape.h"
#include "tmcom/comCgiInput.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiTemplateTag.h"

using cgitemplate::Attribute;
using cgitemplate::EqualNoCase;
using cgitemplate::FindAttribute;
using cgitemplate::FindNoCase;
using cgitemplate::ParseDecimal;
using cgitemplate::StartsNoCase;
using cgitemplate::TagEnd;

namespace {

constexpr size_t npos = std::string::npos;

// Reads a template in pieces: a line with its line feed, or 5119 bytes of a longer line.
class TemplateFile {
public:
    ~TemplateFile() {
        if (file_ != nullptr) fclose(file_);
    }
    bool Open(const char* path) {
        file_ = path != nullptr ? fopen(path, "r") : nullptr;
        return file_ != nullptr;
    }
    bool Next(std::string& piece) {
        piece.clear();
        while (piece.size() < kPieceMax) {
            if (begin_ == end_ && !Refill()) break;
            size_t room = kPieceMax - piece.size();
            size_t available = static_cast<size_t>(end_ - begin_);
            size_t take = available < room ? available : room;
            const char* newline = static_cast<const char*>(memchr(begin_, '\n', take));
            if (newline != nullptr) take = static_cast<size_t>(newline - begin_) + 1;
            piece.append(begin_, take);
            begin_ += take;
            if (newline != nullptr) break;
        }
        return !piece.empty();
    }

private:
    static constexpr size_t kPieceMax = 5119;
    bool Refill() {
        size_t got = fread(buffer_, 1, sizeof buffer_, file_);
        begin_ = buffer_;
        end_ = buffer_ + got;
        return got > 0;
    }
    FILE* file_ = nullptr;
    char buffer_[16384];
    const char* begin_ = buffer_;
    const char* end_ = buffer_;
};

// Where rendered text goes: the caller's string, or the response.
class RenderOutput {
public:
    explicit RenderOutput(std::string* sink) : sink_(sink) {}
    void Put(std::string_view text) {
        if (text.empty()) return;
        if (sink_ != nullptr) {
            sink_->append(text);
        } else {
            CgiWrite(text.data(), text.size());
        }
    }

private:
    std::string* sink_;
};

enum class Marker { Form, Input, Textarea, Select, Frame, Dollar, FuncComment };

struct MarkerText {
    std::string_view text;
    Marker marker;
};

// In the order they are tested at each position; tag markers end in a space.
constexpr MarkerText kMarkers[] = {
    {"<FORM ", Marker::Form},     {"<INPUT ", Marker::Input}, {"<TEXTAREA ", Marker::Textarea},
    {"<SELECT ", Marker::Select}, {"<FRAME ", Marker::Frame}, {"$", Marker::Dollar},
    {"<!--func", Marker::FuncComment},
};

// What a handler made of a marker.
enum HandlerResult { kNotMine = 0, kHandled = 1, kCallback = 2 };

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

class Renderer {
public:
    Renderer(TemplateFile& file, RenderOutput& out, const char* const* names,
             const char* const* values, const int32_t* escapeFlags, int32_t count,
             const int32_t* readOnlyFlags)
        : file_(file), out_(out), names_(names), values_(values), escapeFlags_(escapeFlags),
          count_(count), readOnlyFlags_(readOnlyFlags) {}

    void SwitchOffDisabledAttribute() { disabledSwitch_ = false; }

    int32_t Run(int32_t firstLine, int32_t lastLine) {
        if (firstLine < 0) firstLine = 1;
        while (ReadLine()) {
            if (lastLine >= 0 && lineNumber_ > lastLine) break;
            if (lineNumber_ < firstLine) continue;
            int32_t rc = ScanLine();
            if (rc != CMS_OK) return rc;
        }
        return result_;
    }

private:
    bool ReadLine() {
        if (!file_.Next(line_)) return false;
        ++lineNumber_;
        return true;
    }

    std::string_view Line(size_t from, size_t to = npos) const {
        return std::string_view(line_).substr(from, to == npos ? npos : to - from);
    }

    // Position of the first marker at or after `from`, and which marker it is.
    size_t FindMarker(size_t from, Marker& marker) const {
        for (size_t at = from; at < line_.size(); ++at) {
            char c = line_[at];
            if (c != '<' && c != '$') continue;
            if (at + 1 == line_.size()) break;  // no marker fits before the line's end
            char next = static_cast<char>(line_[at + 1] | 0x20);
            for (const MarkerText& candidate : kMarkers) {
                // A marker counts only when more text follows it. The second character,
                // compared first, rules most tags out at once.
                if (candidate.text.size() > 1 && (candidate.text[1] | 0x20) != next) continue;
                if (line_.size() - at > candidate.text.size() &&
                    StartsNoCase(line_, at, candidate.text)) {
                    marker = candidate.marker;
                    return at;
                }
            }
        }
        return npos;
    }

    // Copies the current line to the output, filling in every marker; leaves mark_ and
    // pos_ in the line the scan ended in (handlers may read further lines).
    int32_t ScanLine() {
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
                int32_t reported = CgiTemplateCallbackFromValue(values_[callback_])(
                    escapeFlags_[callback_]);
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

    int32_t RunHandler(Marker marker, size_t at, size_t& end) {
        try {
            switch (marker) {
                case Marker::Form: return HandleFormOrFrame(at, "ACTION=", end);
                case Marker::Frame: return HandleFormOrFrame(at, "SRC=", end);
                case Marker::Input: return HandleInput(at, end);
                case Marker::Textarea: return HandleTextarea(at, end);
                case Marker::Select: return HandleSelect(at, end);
                case Marker::Dollar:
                case Marker::FuncComment: return HandleSubstitution(marker, at, end);
            }
        } catch (const std::bad_alloc&) {
            return CGI_ERR_MARKER;
        }
        return CGI_ERR_MARKER;
    }

    // ---- Entries ----

    int32_t FindEntry(std::string_view name) const {
        std::string key(name);
        return CgiFindName(key.c_str(), count_, const_cast<char* const*>(names_));
    }
    static bool IsCallbackName(const char* name) {
        return name != nullptr && StartsNoCase(name, 0, "func");
    }
    bool Escaped(int32_t entry) const {
        return escapeFlags_ != nullptr && escapeFlags_[entry] == 0;
    }
    bool ReadOnly(int32_t entry) const {
        return readOnlyFlags_ != nullptr && readOnlyFlags_[entry] == 0;
    }

    // Reads the NAME of the tag at `at` and finds its entry: kHandled with `entry` set when
    // the tag is the engine's, kNotMine when it has no NAME or no such entry, or an error.
    // A callback entry holds no text, so it cannot fill a form element.
    int32_t FindTagEntry(size_t at, int32_t& entry) const {
        Attribute name;
        if (FindAttribute(line_, at, "NAME=", name) != CMS_OK) return CGI_ERR_MARKER;
        if (!name.found) return kNotMine;
        entry = FindEntry(name.Value(line_));
        if (entry < 0) return kNotMine;
        if (IsCallbackName(names_[entry])) return CGI_ERR_MARKER;
        return kHandled;
    }

    // ---- Handlers: set output_ and `end`, return a HandlerResult or an error ----

    int32_t HandleSubstitution(Marker marker, size_t at, size_t& end) {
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

    int32_t HandleFormOrFrame(size_t at, std::string_view attribute, size_t& end) {
        end = TagEnd(line_, at);
        int32_t entry = -1;
        int32_t rc = FindTagEntry(at, entry);
        if (rc != kHandled) return rc;
        const char* value = values_[entry];
        if (value == nullptr) return CGI_ERR_MARKER;
        if (attribute.size() + strlen(value) + 2 >= kMaxAttributeText) return CGI_ERR_MARKER;
        std::string text(attribute);
        text.append("\"").append(value).append("\"");
        if (cgitemplate::RewriteAttribute(line_, at, end, attribute, text, output_) != CMS_OK) {
            return CGI_ERR_MARKER;
        }
        return kHandled;
    }

    int32_t HandleInput(size_t at, size_t& end) {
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
        if (cgitemplate::RewriteAttribute(line_, at, end, attribute, text, tag) != CMS_OK) {
            return CGI_ERR_MARKER;
        }
        if (!(EqualNoCase(typeText, "text") && ReadOnly(entry))) {
            output_ = std::move(tag);
            return kHandled;
        }
        std::string escaped = EscapedNumeric(value);
        output_ = HiddenInput(names_[entry], escaped) + "\n";
        output_ += disabledSwitch_ ? cgitemplate::WithDisabled(tag) : escaped;
        return kHandled;
    }

    int32_t HandleCheckbox(size_t at, size_t end, int32_t entry) {
        bool checked = ParseDecimal(values_[entry]) == 1;
        if (!ReadOnly(entry)) {
            bool ok = cgitemplate::SwitchFlagAttribute(line_, at, end, "CHECKED", checked, true,
                                                       output_) == CMS_OK;
            return ok ? kHandled : CGI_ERR_MARKER;
        }
        return ReadOnlyChoice(at, end, entry, checked, "/lumimage/common/checkbox_on.gif",
                              "/lumimage/common/checkbox_off.gif", output_);
    }

    // A checkbox or radio input shown read-only: an image of its state, and for the chosen
    // one a hidden input carrying the tag's own VALUE.
    int32_t ReadOnlyChoice(size_t at, size_t end, int32_t entry, bool chosen,
                           const char* onImage, const char* offImage, std::string& out) const {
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

    // A radio input and the radio inputs of the same entry that follow it on the line, each
    // with its position in the group; the one at the entry's value is checked.
    int32_t HandleRadioChain(size_t at, int32_t entry, size_t& end) {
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
                int32_t rc = ReadOnlyChoice(tagStart, tagEnd, entry, checked,
                                            "/lumimage/common/radio_on.gif",
                                            "/lumimage/common/radio_off.gif", output_);
                if (rc != kHandled) return rc;
            } else {
                std::string tag;
                if (cgitemplate::SwitchFlagAttribute(line_, tagStart, tagEnd, "CHECKED", checked,
                                                     true, tag) != CMS_OK) {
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

    int32_t HandleTextarea(size_t at, size_t& end) {
        end = TagEnd(line_, at);
        int32_t entry = -1;
        int32_t rc = FindTagEntry(at, entry);
        if (rc != kHandled) return rc;
        const char* value = values_[entry];
        if (value == nullptr) return CGI_ERR_MARKER;
        std::string_view tag = Line(at, end);
        std::string content = Escaped(entry) ? EscapedNumeric(value) : std::string(value);
        if (!ReadOnly(entry)) {
            output_.assign(tag).append("\n").append(content);
            return kHandled;
        }
        output_ = HiddenInput(names_[entry], EscapedNumeric(value)) + "\n";
        if (disabledSwitch_) {
            output_.append(cgitemplate::WithDisabled(tag)).append("\n").append(content);
        } else {
            // Shown as text: the closing tag is dropped along with the template's content.
            CgiConvertLinksAppend(output_, value, 1, 1);
            output_.append("\n");
            echo_ = false;
        }
        return kHandled;
    }

    int32_t HandleSelect(size_t at, size_t& end) {
        end = TagEnd(line_, at);
        int32_t entry = -1;
        int32_t rc = FindTagEntry(at, entry);
        if (rc != kHandled) return rc;
        const char* value = values_[entry];
        if (value == nullptr) return CGI_ERR_MARKER;
        pendingHidden_.clear();
        std::string_view tag = Line(at, end);
        if (!ReadOnly(entry)) {
            readOnlySelect_.clear();
            out_.Put(tag);
        } else {
            readOnlySelect_.assign(names_[entry]);
            if (disabledSwitch_) {
                out_.Put(cgitemplate::WithDisabled(tag));
            } else {
                echo_ = false;  // only the chosen option's text is shown
            }
        }
        output_.assign(value);
        return kHandled;
    }

    // ---- Content that follows a handled tag ----

    // Passes over the template's own text-area content up to "</TEXTAREA>".
    int32_t SkipTextareaContent(size_t from) {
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

    // Moves SELECTED to the option at the position the select's entry names, one option
    // tag per line or several before the next ">", up to "</SELECT>".
    int32_t RewriteOptions(size_t from) {
        try {
            return RewriteOptionsOrThrow(from);
        } catch (const std::bad_alloc&) {
            return CGI_ERR_TEMPLATE_MEMORY;
        }
    }

    int32_t RewriteOptionsOrThrow(size_t from) {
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
                if (cgitemplate::SwitchFlagAttribute(line_, option, optionEnd, "SELECTED",
                                                     chosen, false, tag) != CMS_OK) {
                    return CGI_ERR_MARKER;
                }
                if (chosen) {
                    chosenOnLine = true;
                    if (!readOnlySelect_.empty()) {
                        Attribute value;
                        if (FindAttribute(Line(0, optionEnd), option, "VALUE=", value) !=
                            CMS_OK) {
                            return CGI_ERR_MARKER;
                        }
                        pendingHidden_ = HiddenInput(
                            readOnlySelect_,
                            value.found ? value.Value(line_) : std::string_view());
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

    TemplateFile& file_;
    RenderOutput& out_;
    const char* const* names_;
    const char* const* values_;
    const int32_t* escapeFlags_;
    int32_t count_;
    const int32_t* readOnlyFlags_;

    std::string line_;
    size_t mark_ = 0;  // start of the line's text not yet written
    size_t pos_ = 0;   // where the marker search goes on
    int32_t lineNumber_ = 0;
    std::string output_;  // a handler's output string
    int32_t callback_ = -1;
    std::string radioGroup_;
    long radioPosition_ = 0;
    std::string readOnlySelect_;
    std::string pendingHidden_;
    bool disabledSwitch_ = true;
    bool echo_ = true;
    int32_t result_ = 0;
};

int32_t Render(std::string* sink, const char* templatePath, const char* const* names,
               const char* const* values, const int32_t* escapeFlags, int32_t count,
               int32_t firstLine, int32_t lastLine, const int32_t* readOnlyFlags) {
    if (count < 0 || (count > 0 && (names == nullptr || values == nullptr))) count = 0;
    try {
        TemplateFile file;
        RenderOutput out(sink);
        Renderer renderer(file, out, names, values, escapeFlags, count, readOnlyFlags);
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
                          const char* const* values, const int32_t* escapeFlags,
                          int32_t count, int32_t firstLine, int32_t lastLine,
                          const int32_t* readOnlyFlags) {
    return Render(nullptr, templatePath, names, values, escapeFlags, count, firstLine,
                  lastLine, readOnlyFlags);
}

int32_t CgiRenderTemplateToString(std::string& out, const char* templatePath,
                                  const char* const* names, const char* const* values,
                                  const int32_t* escapeFlags, int32_t count,
                                  int32_t firstLine, int32_t lastLine,
                                  const int32_t* readOnlyFlags) {
    return Render(&out, templatePath, names, values, escapeFlags, count, firstLine, lastLine,
                  readOnlyFlags);
}
