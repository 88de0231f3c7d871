#pragma once
// Japanese character code conversion of the CGI library.
//
// Text inside the suite is UTF-8. Some browsers expect a downloaded file's name in Shift_JIS,
// so the download header converts a name from UTF-8 to ISO-2022-JP (7-bit JIS) and the result
// on to Shift_JIS. The mapping tables hold every double-byte character of Windows-31J outside
// its user-defined area (JIS X 0208, the NEC special row, the NEC-selected and the IBM
// extensions) and the JIS X 0201 Roman and Katakana sets. Where a character has more than one
// code, the table order decides which is chosen (JIS X 0208 first, then the NEC row, then the
// NEC-selected rows, then the IBM extensions; U+9321 takes its IBM extension code).
//
// Every function here is plain, keeps no state between calls (the lookup index is built once,
// on first use, and never changes), never allocates for the caller and never blocks.
#include <cstdint>

// Converts the NUL-terminated UTF-8 text `utf8` to ISO-2022-JP in `out` and terminates it.
// The output starts in Roman mode and switches with ESC ( B (Roman), ESC $ B (double-byte)
// and ESC ( I (half-width katakana); a text that does not end in Roman mode gets ESC ( B at
// its end. Characters that neither table holds are dropped, as is every sequence of four or
// more bytes. Malformed UTF-8 (a stray continuation byte, an overlong form, a sequence cut
// short by a non-continuation byte or by the end of the text) is dropped byte by byte; the
// text is never read past its terminator.
// `out` must hold 4 bytes per input byte plus 8. A null `utf8` gives an empty text; a null
// `out` writes nothing. Returns the number of bytes written before the terminator (0 for
// null arguments).
int32_t CgiUtf8ToJis(const char* utf8, char* out);

// Converts the NUL-terminated ISO-2022-JP text `jis` to Shift_JIS in `out` and terminates it.
// Understands ESC $ B, ESC $ @, ESC & @, ESC $ ( D (double-byte), ESC ( I with an optional
// SO (katakana), ESC ( B, ESC ( J, ESC ( H (single-byte), and SO/SI shifts. Double-byte rows
// 0x79 to 0x7C (the NEC-selected IBM extensions) come out as the IBM extension codes of the
// same characters. A double-byte pair cut short by the end of the text is dropped.
// `out` must hold as many bytes as the input plus one (the conversion never lengthens the
// text; callers size it like CgiUtf8ToJis's buffer). A null `jis` gives an empty text; a
// null `out` writes nothing. Returns the number of bytes written before the terminator.
int32_t CgiJisToSjis(const char* jis, char* out);

// Looks up the code point `codePoint` (two bytes, high byte first) in the double-byte table.
// Returns 1 and the JIS row/cell code in out[0], out[1] (out[2] = 0) for the first table entry
// that holds it; -1 when none does (out[0..2] cleared). `out` must hold 3 bytes; null
// arguments give -1 (and out cleared when it is not null).
int32_t CgiUnicodeToJis(const unsigned char* codePoint, unsigned char* out);

// Looks up the code point `codePoint` (two bytes, high byte first) in the single-byte table.
// Returns 1 (Roman set) or 2 (Katakana set, U+FF61 to U+FF9F) with the 7-bit byte in out[0]
// (out[1] = 0); -1 when the table does not hold it (out[0..1] cleared). `out` must hold 2
// bytes; null arguments give -1.
int32_t CgiUnicodeToJisRoman(const unsigned char* codePoint, unsigned char* out);

// The length of the UTF-8 sequence that starts with `first`: 1 below 0x80, 2 for 0xC2 to
// 0xDF, 3 for 0xE0 to 0xEF, 4 for 0xF0 to 0xF4, 5 for 0xF8 to 0xFB, 6 for 0xFC and 0xFD;
// -1 for every other byte (continuation bytes, 0xC0, 0xC1, 0xF5 to 0xF7, 0xFE, 0xFF).
int32_t CgiUtf8Length(unsigned char first);

// Cuts the NUL-terminated UTF-8 `text` in place to at most `n` bytes without splitting a
// character. With `clamp` set, n is first lowered to the text's length (so a text that ends
// in an incomplete character loses it); without it, a text of n bytes or fewer is left
// alone. n = 0 (or negative) empties the text. When the byte before the cut continues a
// character, the cut moves back before that character unless it is complete. A null text is
// left alone.
void CgiCutUtf8(char* text, int32_t n, bool clamp);
