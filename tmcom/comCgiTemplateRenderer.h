#pragma once
// The render state and the handlers of the template engine (tmcom/comCgiTemplate.h), for
// one rendering. Internal to the library: the scan of a line and the value markers are in
// comCgiTemplateRenderer.cpp, the form-element handlers in comCgiTemplateForms.cpp.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cmsapp/CMSResult.h"
#include "foundation/NUFileCache.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiTemplateTag.h"

namespace cgitemplate {

constexpr size_t npos = std::string::npos;

// Reads a template in pieces: a line with its line feed, or 5119 bytes of a longer line. In a
// persistent process the bytes come from the read-only file cache (foundation/NUFileCache.h);
// a file the cache cannot take is read from disk as in a CGI process.
class TemplateFile {
  public:
    ~TemplateFile() {
        if (file_ != nullptr) fclose(file_);
    }
    bool Open(const char* path) {
        cached_ = NUCachedFileBytes(path);
        if (cached_) {
            begin_ = cached_->data();
            end_ = begin_ + cached_->size();
            return true;
        }
        file_ = path != nullptr ? fopen(path, "r") : nullptr;
        return file_ != nullptr;
    }
    // True once a read failed (for example the path names a directory, which opens but
    // cannot be read): the template did not end, it could not be read.
    bool ReadFailed() const { return file_ != nullptr && ferror(file_) != 0; }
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
        if (file_ == nullptr) return false;  // the cached bytes are all there is
        size_t got = fread(buffer_, 1, sizeof buffer_, file_);
        begin_ = buffer_;
        end_ = buffer_ + got;
        return got > 0;
    }
    std::shared_ptr<const std::string> cached_;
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

// What a handler made of a marker: not its tag (scanning goes on), a handled tag whose
// output string is ready, or a callback entry to call. Errors are negative codes.
enum HandlerResult { kNotMine = 0, kHandled = 1, kCallback = 2 };

class TemplateRenderer {
  public:
    TemplateRenderer(TemplateFile& file, RenderOutput& out, const char* const* names,
                     const char* const* values, const int32_t* escapeFlags, int32_t count,
                     const int32_t* readOnlyFlags)
        : file_(file),
          out_(out),
          names_(names),
          values_(values),
          escapeFlags_(escapeFlags),
          count_(count),
          readOnlyFlags_(readOnlyFlags) {}

    // For Netscape 4, which has no disabled form elements: read-only fields become text.
    void SwitchOffDisabledAttribute() { disabledSwitch_ = false; }

    // Renders the lines from `firstLine` to `lastLine`; returns 0, a callback's result or
    // an error code of CgiRenderTemplate.

    int32_t Run(int32_t firstLine, int32_t lastLine);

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
    size_t FindMarker(size_t from, Marker& marker) const;

    // Copies the current line to the output, filling in every marker; leaves mark_ and
    // pos_ in the line the scan ended in (handlers may read further lines).
    int32_t ScanLine();

    int32_t RunHandler(Marker marker, size_t at, size_t& end);

    // ---- Entries ----

    int32_t FindEntry(std::string_view name) const;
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
    int32_t FindTagEntry(size_t at, int32_t& entry) const;
    // FindTagEntry for an element that the entry's value fills: also sets `end` to the end of
    // the tag and `value` to the value; an entry without a value is a marker error.
    int32_t FindTagValue(size_t at, size_t& end, int32_t& entry, const char*& value) const;

    // ---- Handlers: set output_ and `end`, return a HandlerResult or an error ----

    int32_t HandleSubstitution(Marker marker, size_t at, size_t& end);

    int32_t HandleFormOrFrame(size_t at, std::string_view attribute, size_t& end);

    int32_t HandleInput(size_t at, size_t& end);

    int32_t HandleCheckbox(size_t at, size_t end, int32_t entry);

    // A checkbox or radio input shown read-only: an image of its state, and for the chosen
    // one a hidden input carrying the tag's own VALUE.
    int32_t ReadOnlyChoice(size_t at, size_t end, int32_t entry, bool chosen, const char* onImage,
                           const char* offImage, std::string& out) const;

    // A radio input and the radio inputs of the same entry that follow it on the line, each
    // with its position in the group; the one at the entry's value is checked.
    int32_t HandleRadioChain(size_t at, int32_t entry, size_t& end);

    int32_t HandleTextarea(size_t at, size_t& end);

    int32_t HandleSelect(size_t at, size_t& end);

    // ---- Content that follows a handled tag ----

    // Passes over the template's own text-area content up to "</TEXTAREA>".
    int32_t SkipTextareaContent(size_t from);

    // Moves SELECTED to the option at the position the select's entry names, one option
    // tag per line or several before the next ">", up to "</SELECT>".
    int32_t RewriteOptions(size_t from);

    int32_t RewriteOptionsOrThrow(size_t from);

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

}  // namespace cgitemplate
