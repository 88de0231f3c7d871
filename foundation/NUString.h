#pragma once
// NUString: the owned, NUL-terminated byte text of the framework.
//
// Texts are plain bytes; no character set is assumed and every length is a byte count. A
// null text and the empty text mean the same wherever a text is taken, and a read never
// yields null. The object owns its buffer; it is never shared and never copied by value.
//
// Two kinds of value exist:
//   - unlimited (capacity 0, every plain NUString): the buffer is sized to the text, and an
//     assignment of a text no longer than the current one reuses the buffer;
//   - fixed (capacity n > 0, set only by the date types): one buffer of exactly n bytes,
//     allocated on first use, holding at most n-1 characters.
//
// Result codes (cmsapp/CMSResult.h): 0 success, NU_ERR_NO_MEMORY (-3) allocation failed,
// NU_ERR_TOO_LONG (-30) the text does not fit a fixed value, NU_ERR_INVALID_DIGITS (-31) a
// text refused by SetDigits. No operation throws.
#include <cstdint>

class NUString {
public:
    NUString();
    virtual ~NUString();
    NUString(const NUString&) = delete;
    NUString& operator=(const NUString&) = delete;

    // The text; the empty text when there is no buffer. The pointer stays owned by this
    // object and valid until its next modifying call.
    virtual const char* GetValue() const;

    // Assigns the first `length` bytes of `text` (fewer when it is shorter; null copies
    // nothing, a negative length counts as 0). Unlimited: 0, or -3 with no text left. Fixed:
    // 0; -30 when the text to store has capacity or more bytes (value unchanged); -3.
    virtual int32_t SetValueLen(const char* text, int32_t length);

    // SetValueLen with the full length of `text`; null assigns the empty text.
    virtual int32_t SetValue(const char* text);

    // True when there is no buffer or the text is empty.
    virtual bool IsEmpty() const;

    // Unlimited: releases the buffer. Fixed: zero-fills the buffer, which stays allocated.
    virtual void Clear();

    // Byte-wise comparison (bytes unsigned, null as empty) with `other`: -1, 0 or 1.
    int32_t Compare(const char* other) const;

    // Appends `text` (null or empty: nothing, 0), reallocating to the exact size needed.
    // Returns 0, or -3 with the old text kept. A fixed value keeps its buffer and gives -30
    // (unchanged) when the joined text does not fit.
    int32_t AddValue(const char* text);

    // Clears the value, then formats into a new buffer of strlen(format) + 8192 bytes; longer
    // output is cut. A failed allocation leaves the value empty; nothing is reported. A fixed
    // value keeps its buffer and stays empty when the output does not fit it.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Assigns `text` as a plain text (the base assignment, never an overriding one) and then
    // demands, unless the value is empty, exactly capacity-1 bytes that form an integer (an
    // optional "-" and one or more digits; trailing blanks are removed first). Returns 0, the
    // assignment's -30/-3 unchanged, or -31 with the value cleared.
    int32_t SetDigits(const char* text);

protected:
    // For the date types: a fixed value of `capacity` bytes.
    explicit NUString(int32_t capacity);

    int32_t Capacity() const { return capacity_; }

private:
    int32_t SetFixed(const char* text, int32_t length);
    int32_t SetUnlimited(const char* text, int32_t length);

    char* text_ = nullptr;       // owned heap buffer, or null
    int32_t capacity_ = 0;       // 0 unlimited, n > 0 fixed buffer of n bytes
    uint32_t emptyText_ = 0;     // what a read yields while there is no buffer
};
