#include "foundation/NUString.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsapp/CMSResult.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An optional "-" followed by one or more decimal digits, nothing else.
bool IsIntegerText(const char* text) {
    if (*text == '-') ++text;
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

}  // namespace

NUString::NUString() = default;

NUString::NUString(int32_t capacity) : capacity_(capacity > 0 ? capacity : 0) {}

NUString::~NUString() { free(text_); }

const char* NUString::GetValue() const {
    return text_ != nullptr ? text_ : reinterpret_cast<const char*>(&emptyText_);
}

int32_t NUString::SetValueLen(const char* text, int32_t length) {
    if (length < 0) length = 0;
    return capacity_ > 0 ? SetFixed(text, length) : SetUnlimited(text, length);
}

int32_t NUString::SetUnlimited(const char* text, int32_t length) {
    // Reuse the buffer when its current text is at least as long: assignments of same-size or
    // shorter texts then never touch the heap.
    const size_t copied = text != nullptr ? strnlen(text, static_cast<size_t>(length)) : 0;
    if (text_ == nullptr || static_cast<int64_t>(strlen(text_)) < length) {
        // The new buffer is filled before the old one goes, so `text` may point into it.
        char* fresh = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
        if (fresh == nullptr) {
            free(text_);
            text_ = nullptr;
            return NU_ERR_NO_MEMORY;
        }
        if (copied > 0) memcpy(fresh, text, copied);
        free(text_);
        text_ = fresh;
    } else if (copied > 0) {
        memmove(text_, text, copied);
    }
    memset(text_ + copied, 0, static_cast<size_t>(length) - copied + 1);
    return 0;
}

int32_t NUString::SetFixed(const char* text, int32_t length) {
    const size_t wanted = text != nullptr ? strnlen(text, static_cast<size_t>(length)) : 0;
    if (wanted >= static_cast<size_t>(capacity_)) return NU_ERR_TOO_LONG;
    if (text_ == nullptr) {
        text_ = static_cast<char*>(calloc(static_cast<size_t>(capacity_), 1));
        if (text_ == nullptr) return NU_ERR_NO_MEMORY;
    }
    if (wanted > 0) memmove(text_, text, wanted);
    text_[wanted] = '\0';
    text_[capacity_ - 1] = '\0';
    return 0;
}

int32_t NUString::SetValue(const char* text) {
    const size_t length = text != nullptr ? strlen(text) : 0;
    // Texts beyond 2 GiB cannot be counted in the signed length; refuse them rather than
    // store a truncated value.
    if (length > static_cast<size_t>(INT32_MAX - 1)) return NU_ERR_TOO_LONG;
    return NUString::SetValueLen(text, static_cast<int32_t>(length));
}

bool NUString::IsEmpty() const { return text_ == nullptr || text_[0] == '\0'; }

void NUString::Clear() {
    if (text_ == nullptr) return;
    if (capacity_ > 0) {
        memset(text_, 0, static_cast<size_t>(capacity_));
    } else {
        free(text_);
        text_ = nullptr;
    }
}

int32_t NUString::Compare(const char* other) const {
    const int r = strcmp(GetValue(), other != nullptr ? other : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t NUString::AddValue(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    const size_t oldLength = text_ != nullptr ? strlen(text_) : 0;
    const size_t addLength = strlen(text);
    if (capacity_ > 0) {
        // A fixed buffer keeps its size: the joined text must fit like any assignment.
        if (oldLength + addLength >= static_cast<size_t>(capacity_)) return NU_ERR_TOO_LONG;
        if (text_ == nullptr) return SetFixed(text, static_cast<int32_t>(addLength));
        memmove(text_ + oldLength, text, addLength + 1);
        return 0;
    }
    char* grown = static_cast<char*>(realloc(text_, oldLength + addLength + 1));
    if (grown == nullptr) return NU_ERR_NO_MEMORY;
    memcpy(grown + oldLength, text, addLength + 1);
    text_ = grown;
    return 0;
}

void NUString::Format(const char* format, ...) {
    Clear();
    if (format == nullptr) return;
    const size_t size = strlen(format) + 8192;
    char* buffer = static_cast<char*>(malloc(size));
    if (buffer == nullptr) return;
    va_list args;
    va_start(args, format);
    // The bound is size-1 characters plus the NUL; longer output is cut.
    if (vsnprintf(buffer, size, format, args) < 0) buffer[0] = '\0';
    va_end(args);
    buffer[size - 1] = '\0';
    if (capacity_ > 0) {
        // A fixed buffer keeps its size; output that does not fit leaves the value empty.
        SetFixed(buffer, static_cast<int32_t>(strnlen(buffer, static_cast<size_t>(capacity_))));
        free(buffer);
        return;
    }
    free(text_);
    text_ = buffer;
}

int32_t NUString::SetDigits(const char* text) {
    const int32_t ret = NUString::SetValue(text);
    if (ret != 0) return ret;
    if (IsEmpty()) return 0;
    // Trailing blanks go before the length is judged, so that a short text padded with a
    // blank is refused rather than stored one digit short.
    size_t end = strlen(text_);
    while (end > 0 && IsBlank(text_[end - 1])) text_[--end] = '\0';
    if (static_cast<int64_t>(end) != capacity_ - 1 || !IsIntegerText(text_)) {
        Clear();
        return NU_ERR_INVALID_DIGITS;
    }
    return 0;
}
