#include "cmsbase/CMSScramble.h"

#include <cstring>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSRandom.h"

// The scrambled form, fixed for every program of the suite:
//
//   alphabet  A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
//             (64 characters, index 0..63; URL-safe, so a cookie stays short)
//
//   For each plain byte b (1..255):
//     r  = rotation, drawn at random from 0..3
//     v  = b rotated left by r within its 8 bits
//     hi = v >> 4, lo = v & 15
//     c1 = A[r * 16 + hi]        first character: rotation and high half
//     c2 = A[k * 16 + lo]        second character: low half; k drawn at random from 0..3
//     when (hi XOR r) is odd, a filler c3 = A[random 0..63] follows
//
//   Unscrambling reads r and hi from c1, lo from c2 (its top two bits are ignored), rotates
//   v right by r, and skips c3 when (hi XOR r) is odd. A character outside A, a group cut
//   short, or a group that decodes to the byte 0 makes the text invalid.

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
static_assert(sizeof kAlphabet == 65, "the scrambler's alphabet has 64 characters");

constexpr int kMaxGroupLength = 3;

uint8_t RotateLeft(uint8_t v, unsigned r) {
    return static_cast<uint8_t>((v << r) | (v >> ((8 - r) & 7)));
}

uint8_t RotateRight(uint8_t v, unsigned r) {
    return static_cast<uint8_t>((v >> r) | (v << ((8 - r) & 7)));
}

bool NeedsFiller(unsigned firstIndex) { return (((firstIndex >> 4) ^ firstIndex) & 1) != 0; }

// Index of `c` in the alphabet, or -1.
int AlphabetIndex(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return 26 + (c - 'a');
    if (c >= '0' && c <= '9') return 52 + (c - '0');
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

size_t BoundedLength(const char* text, size_t limit) {
    if (text == nullptr) return 0;
    const void* end = std::memchr(text, '\0', limit);
    return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

}  // namespace

int32_t ScrambleText(const char* plain, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return CMS_ERR_NULL_ARGUMENT;
    const size_t length = BoundedLength(plain, kScramblePlainMax);
    if (outSize < length * kMaxGroupLength + 1) {
        out[0] = '\0';
        return CMS_ERR_NULL_ARGUMENT;
    }
    // Two random bytes per plain byte: rotation and second-character bits, then filler.
    uint8_t draws[2 * kScramblePlainMax];
    if (!FillRandom(draws, 2 * length)) {
        out[0] = '\0';
        return CMS_ERR_NO_MEMORY;
    }
    size_t at = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned rotation = draws[2 * i] & 3;
        const unsigned spare = (draws[2 * i] >> 2) & 3;
        const uint8_t v = RotateLeft(static_cast<uint8_t>(plain[i]), rotation);
        const unsigned first = rotation * 16 + (v >> 4);
        out[at++] = kAlphabet[first];
        out[at++] = kAlphabet[spare * 16 + (v & 15)];
        if (NeedsFiller(first)) out[at++] = kAlphabet[draws[2 * i + 1] & 63];
    }
    out[at] = '\0';
    return static_cast<int32_t>(at);
}

int32_t UnscrambleText(const char* scrambled, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return CMS_ERR_NULL_ARGUMENT;
    out[0] = '\0';
    if (outSize < kScramblePlainMax + 1) return CMS_ERR_NULL_ARGUMENT;
    const size_t length = BoundedLength(scrambled, kScrambledMax);
    const unsigned char* text = reinterpret_cast<const unsigned char*>(scrambled);
    auto invalid = [out]() {
        out[0] = '\0';
        return CMS_ERR_NULL_ARGUMENT;
    };
    size_t written = 0;
    size_t at = 0;
    while (at < length && written < kScramblePlainMax) {
        const int first = AlphabetIndex(text[at]);
        const int second = at + 1 < length ? AlphabetIndex(text[at + 1]) : -1;
        if (first < 0 || second < 0) return invalid();
        const unsigned rotation = static_cast<unsigned>(first) >> 4;
        const uint8_t v = static_cast<uint8_t>(((first & 15) << 4) | (second & 15));
        const uint8_t byte = RotateRight(v, rotation);
        if (byte == 0) return invalid();
        at += 2;
        if (NeedsFiller(static_cast<unsigned>(first))) {
            if (at >= length || AlphabetIndex(text[at]) < 0) return invalid();
            ++at;
        }
        out[written++] = static_cast<char>(byte);
    }
    out[written] = '\0';
    return static_cast<int32_t>(written);
}
