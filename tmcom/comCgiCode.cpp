// UTF-8 to ISO-2022-JP to Shift_JIS, and cutting UTF-8 text at a character boundary.
#include "tmcom/comCgiCode.h"

#include <cstring>

#include "tmcom/comCgiCodeTable.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;

enum class JisMode { Roman, DoubleByte, Kana };

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The table lookups through the index (what callers get) or through plain scans (the
// reference and the benchmark baseline); both give the first matching table entry.
struct IndexLookup {
    static int32_t Double(uint32_t cp, unsigned char* out) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(cp >> 8),
                                        static_cast<unsigned char>(cp & 0xFF)};
        return CgiUnicodeToJis(bytes, out);
    }
    static int32_t Single(uint32_t cp, unsigned char* out) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(cp >> 8),
                                        static_cast<unsigned char>(cp & 0xFF)};
        return CgiUnicodeToJisRoman(bytes, out);
    }
};

struct ScanLookup {
    static int32_t Double(uint32_t cp, unsigned char* out) { return CgiScanJisDouble(cp, out); }
    static int32_t Single(uint32_t cp, unsigned char* out) { return CgiScanJisSingle(cp, out); }
};

// Writes ISO-2022-JP into a buffer the caller sized at 4 bytes per input byte plus 8.
class JisWriter {
  public:
    explicit JisWriter(unsigned char* out) : out_(out), at_(out) {}

    void Switch(JisMode mode) {
        if (mode == mode_) return;
        static const unsigned char kEscapes[3][2] = {{'(', 'B'}, {'$', 'B'}, {'(', 'I'}};
        const unsigned char* e = kEscapes[static_cast<int>(mode)];
        *at_++ = kEsc;
        *at_++ = e[0];
        *at_++ = e[1];
        mode_ = mode;
    }
    void Put(unsigned char byte) { *at_++ = byte; }
    int32_t Finish() {
        Switch(JisMode::Roman);
        *at_ = 0;
        return static_cast<int32_t>(at_ - out_);
    }

  private:
    unsigned char* out_;
    unsigned char* at_;
    JisMode mode_ = JisMode::Roman;
};

// Decodes the two- or three-byte sequence at `in` (lead byte 0xC0-0xEF). Returns the number
// of bytes consumed and sets *cp, or returns the bytes to drop with *cp = 0 for a malformed
// or overlong sequence. Continuation checks stop at the terminator, which is no continuation.
int32_t DecodeShort(const unsigned char* in, uint32_t* cp) {
    *cp = 0;
    if (in[0] <= 0xDF) {
        if (!IsContinuation(in[1])) return 1;
        uint32_t value = ((in[0] & 0x1Fu) << 6) | (in[1] & 0x3Fu);
        if (value >= 0x80) *cp = value;
        return 2;
    }
    if (!IsContinuation(in[1]) || !IsContinuation(in[2])) return 1;
    uint32_t value = ((in[0] & 0x0Fu) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
    if (value >= 0x800) *cp = value;
    return 3;
}

// Bytes consumed by a sequence of four to six bytes (lead 0xF0-0xFD), which no table holds.
int32_t SkipLong(const unsigned char* in) {
    int32_t length = in[0] <= 0xF7 ? 4 : in[0] <= 0xFB ? 5 : 6;
    int32_t n = 1;
    while (n < length && IsContinuation(in[n])) ++n;
    return n;
}

template <class Lookup>
int32_t Utf8ToJis(const char* utf8, char* outText) {
    if (outText == nullptr) return 0;
    JisWriter out(reinterpret_cast<unsigned char*>(outText));
    const unsigned char* in = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    while (*in != 0) {
        unsigned char byte = *in;
        if (byte < 0x80) {
            out.Switch(JisMode::Roman);
            out.Put(byte);
            ++in;
            continue;
        }
        if (byte < 0xC0 || byte >= 0xFE) {  // stray continuation byte, or never a lead
            ++in;
            continue;
        }
        if (byte >= 0xF0) {
            in += SkipLong(in);
            continue;
        }
        uint32_t cp = 0;
        in += DecodeShort(in, &cp);
        if (cp == 0) continue;
        unsigned char code[3];
        if (Lookup::Double(cp, code) == 1) {
            out.Switch(JisMode::DoubleByte);
            out.Put(code[0]);
            out.Put(code[1]);
            continue;
        }
        int32_t set = Lookup::Single(cp, code);
        if (set == 1 || set == 2) {
            out.Switch(set == 1 ? JisMode::Roman : JisMode::Kana);
            out.Put(code[0]);
        }
    }
    return out.Finish();
}

// The Shift_JIS code of the JIS pair c1 c2. Rows 0x79-0x7C (the NEC-selected IBM
// extensions) go to the IBM extension codes of the same characters, as Windows-31J prefers.
void JisPairToSjis(unsigned c1, unsigned c2, unsigned char* out) {
    struct Remap {
        unsigned row, low, high, lead;
        int delta;
    };
    static const Remap kRemaps[] = {
        {0x79, 0x21, 0x43, 0xFA, 0x3B},  {0x79, 0x44, 0x7E, 0xFA, 0x3C},
        {0x7A, 0x21, 0x62, 0xFA, 0x9A},  {0x7A, 0x63, 0x7E, 0xFB, -0x23},
        {0x7B, 0x21, 0x43, 0xFB, 0x3B},  {0x7B, 0x44, 0x7E, 0xFB, 0x3C},
        {0x7C, 0x21, 0x62, 0xFB, 0x9A},  {0x7C, 0x63, 0x6E, 0xFC, -0x23},
        {0x7C, 0x71, 0x7A, 0xFA, -0x31}, {0x7C, 0x7C, 0x7E, 0xFA, -0x27},
    };
    for (const Remap& r : kRemaps) {
        if (c1 == r.row && c2 >= r.low && c2 <= r.high) {
            out[0] = static_cast<unsigned char>(r.lead);
            out[1] = static_cast<unsigned char>((c2 + r.delta) & 0xFF);
            return;
        }
    }
    out[0] = static_cast<unsigned char>((c1 + 1) / 2 + (c1 < 0x5F ? 0x70 : 0xB0));
    unsigned second = (c1 % 2 == 0) ? c2 + 0x7E : c2 < 0x60 ? c2 + 0x1F : c2 + 0x20;
    out[1] = static_cast<unsigned char>(second & 0xFF);
}

// The escape sequences the converter knows, with the modes they select.
struct JisEscape {
    const char* bytes;  // after the ESC
    bool doubleByte;
    bool kana;
};

const JisEscape kEscapes[] = {
    {"$B", true, false}, {"$@", true, false},  {"&@", true, false},  {"$(D", true, false},
    {"(I", false, true}, {"(B", false, false}, {"(J", false, false}, {"(H", false, false},
};

// The escape sequence at `in` (which starts with ESC), or null when it is none of the known
// ones. The comparison stops at the first differing byte, so a sequence cut short by the
// terminator is never read past.
const JisEscape* MatchEscape(const unsigned char* in) {
    for (const JisEscape& e : kEscapes) {
        size_t n = strlen(e.bytes);
        if (strncmp(reinterpret_cast<const char*>(in + 1), e.bytes, n) == 0) return &e;
    }
    return nullptr;
}

}  // namespace

int32_t CgiUtf8ToJis(const char* utf8, char* out) { return Utf8ToJis<IndexLookup>(utf8, out); }

int32_t CgiUtf8ToJisScanning(const char* utf8, char* out) {
    return Utf8ToJis<ScanLookup>(utf8, out);
}

int32_t CgiJisToSjis(const char* jis, char* outText) {
    if (outText == nullptr) return 0;
    unsigned char* out = reinterpret_cast<unsigned char*>(outText);
    unsigned char* at = out;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(jis ? jis : "");
    bool doubleByte = false;
    bool kana = false;
    bool shiftOut = false;
    while (*in != 0) {
        if (*in == kEsc) {
            if (const JisEscape* escape = MatchEscape(in)) {
                doubleByte = escape->doubleByte;
                kana = escape->kana;
                in += 1 + strlen(escape->bytes);
                if (kana && *in == kShiftOut) {
                    ++in;
                    shiftOut = true;
                }
                continue;
            }
        }
        if (doubleByte) {
            if (in[1] == 0) break;  // half a pair at the end of the text
            JisPairToSjis(in[0], in[1], at);
            at += 2;
            in += 2;
        } else if (kana) {
            if (shiftOut && *in == kShiftIn) {
                kana = false;
                shiftOut = false;
            } else {
                *at++ = static_cast<unsigned char>((*in + 0x80) & 0xFF);
            }
            ++in;
        } else if (*in == kShiftOut) {
            kana = true;
            shiftOut = true;
            ++in;
        } else {
            *at++ = *in++;
        }
    }
    *at = 0;
    return static_cast<int32_t>(at - out);
}

int32_t CgiUtf8Length(unsigned char first) {
    if (first < 0x80) return 1;
    if (first >= 0xC2 && first <= 0xDF) return 2;
    if (first >= 0xE0 && first <= 0xEF) return 3;
    if (first >= 0xF0 && first <= 0xF4) return 4;
    if (first >= 0xF8 && first <= 0xFB) return 5;
    if (first == 0xFC || first == 0xFD) return 6;
    return -1;
}

void CgiCutUtf8(char* text, int32_t n, bool clamp) {
    if (text == nullptr) return;
    size_t length = strlen(text);
    if (n < 0) n = 0;
    if (clamp) {
        if (static_cast<size_t>(n) > length) n = static_cast<int32_t>(length);
    } else if (length <= static_cast<size_t>(n)) {
        return;
    }
    if (n == 0) {
        text[0] = 0;
        return;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (bytes[n - 1] < 0x80) {
        text[n] = 0;
        return;
    }
    int32_t continuations = 0;
    int32_t lead = n - 1;
    while (lead >= 0 && IsContinuation(bytes[lead])) {
        ++continuations;
        --lead;
    }
    if (lead < 0) {
        text[0] = 0;
        return;
    }
    bool complete = CgiUtf8Length(bytes[lead]) == continuations + 1;
    text[complete ? n : lead] = 0;
}
