#pragma once
// The reversible scrambling of session ids and stored passwords.
//
// Every plain byte becomes a group of two or three characters of a URL-safe alphabet, with
// fresh random choices per byte, so scrambling the same text twice gives different results
// that both unscramble to the text. The mapping (defined in CMSScramble.cpp) is the suite's
// stored format: every program that writes or reads session keys and stored passwords uses
// these two functions.
#include <cstddef>
#include <cstdint>

constexpr size_t kScramblePlainMax = 255;  // plain bytes taken (a longer text is cut)
constexpr size_t kScrambledMax = 767;      // scrambled characters at most (3 per plain byte)

// Scrambles the first 255 bytes of `plain` (null = empty) into `out` (`outSize` bytes, at
// least kScrambledMax + 1 suffices), NUL-terminated. Random draws come from the operating
// system's random source. Returns the scrambled length, -10001 (null or too small output),
// or -10002 (the random source failed).
int32_t ScrambleText(const char* plain, char* out, size_t outSize);

// Unscrambles the first 767 characters of `scrambled` (null = empty) into `out` (`outSize`
// bytes, at least kScramblePlainMax + 1 suffices), NUL-terminated; at most 255 plain bytes are
// written, later groups are dropped. Returns the plain length, or -10001 for a null or too
// small output, or for a text that is not a scrambled text (a character outside the alphabet,
// a group cut short, or a group that decodes to a NUL byte); `out` is then empty.
int32_t UnscrambleText(const char* scrambled, char* out, size_t outSize);
