// Code point lookups in the mapping tables: the single-byte table, the plain scans, and the
// index that answers the same first-match lookups in constant time.
#include <cstring>

#include "tmcom/comCgiCode.h"
#include "tmcom/comCgiCodeTable.h"

namespace {

constexpr int32_t kSingleEntries = 95 + 63;  // Roman 0x20-0x7E, Katakana 0x21-0x5F

struct SingleTable {
    unsigned char bytes[(kSingleEntries + 1) * 3];  // the last entry stays zero: the end mark
};

constexpr SingleTable BuildSingleTable() {
    SingleTable table{};
    int32_t at = 0;
    auto put = [&](unsigned byte, unsigned codePoint) {
        table.bytes[at++] = static_cast<unsigned char>(byte);
        table.bytes[at++] = static_cast<unsigned char>(codePoint >> 8);
        table.bytes[at++] = static_cast<unsigned char>(codePoint & 0xFF);
    };
    for (unsigned byte = 0x20; byte <= 0x7E; ++byte) {
        // JIS X 0201 Roman differs from ASCII in two places.
        unsigned codePoint = byte == 0x5C ? 0x00A5 : byte == 0x7E ? 0x203E : byte;
        put(byte, codePoint);
    }
    for (unsigned byte = 0x21; byte <= 0x5F; ++byte) put(byte, 0xFF61 + (byte - 0x21));
    return table;
}

constexpr SingleTable kSingleTable = BuildSingleTable();

constexpr uint32_t kKanaFirst = 0xFF61;
constexpr uint32_t kKanaLast = 0xFF9F;

// The first-match answer of both tables for every BMP code point; 0 means "not held" (no
// JIS code and no output byte of the single-byte table is 0).
struct CodeIndex {
    uint16_t doubleByte[0x10000];
    uint8_t singleByte[0x10000];
};

void FillIndex(CodeIndex& index) {
    // Walking each table backwards leaves the first entry of every code point in the index.
    for (int32_t i = kCgiJisDoubleCount - 1; i >= 0; --i) {
        const unsigned char* e = kCgiJisDoubleTable + i * 4;
        index.doubleByte[(e[2] << 8) | e[3]] = static_cast<uint16_t>((e[0] << 8) | e[1]);
    }
    for (int32_t i = kSingleEntries - 1; i >= 0; --i) {
        const unsigned char* e = kSingleTable.bytes + i * 3;
        index.singleByte[(e[1] << 8) | e[2]] = e[0];
    }
}

// Built on first use; static storage so that building it cannot fail.
const CodeIndex& Index() {
    static CodeIndex index;
    static const bool built = (FillIndex(index), true);
    (void)built;
    return index;
}

uint32_t CodePointOf(const unsigned char* twoBytes) { return (twoBytes[0] << 8) | twoBytes[1]; }

int32_t PutDouble(uint16_t jis, unsigned char* out) {
    out[0] = static_cast<unsigned char>(jis >> 8);
    out[1] = static_cast<unsigned char>(jis & 0xFF);
    out[2] = 0;
    return 1;
}

int32_t PutSingle(unsigned char byte, uint32_t codePoint, unsigned char* out) {
    out[0] = byte;
    out[1] = 0;
    return codePoint >= kKanaFirst && codePoint <= kKanaLast ? 2 : 1;
}

}  // namespace

const unsigned char* const kCgiJisSingleTable = kSingleTable.bytes;
const int32_t kCgiJisSingleCount = kSingleEntries;

int32_t CgiScanJisDouble(uint32_t codePoint, unsigned char* out) {
    for (const unsigned char* e = kCgiJisDoubleTable; e[0] != 0 || e[1] != 0; e += 4) {
        if (CodePointOf(e + 2) == codePoint)
            return PutDouble(static_cast<uint16_t>((e[0] << 8) | e[1]), out);
    }
    memset(out, 0, 3);
    return -1;
}

int32_t CgiScanJisSingle(uint32_t codePoint, unsigned char* out) {
    for (const unsigned char* e = kCgiJisSingleTable; e[0] != 0; e += 3) {
        if (CodePointOf(e + 1) == codePoint) return PutSingle(e[0], codePoint, out);
    }
    memset(out, 0, 2);
    return -1;
}

int32_t CgiUnicodeToJis(const unsigned char* codePoint, unsigned char* out) {
    if (out == nullptr) return -1;
    uint16_t jis = codePoint != nullptr ? Index().doubleByte[CodePointOf(codePoint)] : 0;
    if (jis == 0) {
        memset(out, 0, 3);
        return -1;
    }
    return PutDouble(jis, out);
}

int32_t CgiUnicodeToJisRoman(const unsigned char* codePoint, unsigned char* out) {
    if (out == nullptr) return -1;
    uint32_t cp = codePoint != nullptr ? CodePointOf(codePoint) : 0;
    uint8_t entry = codePoint != nullptr ? Index().singleByte[cp] : 0;
    if (entry == 0) {
        memset(out, 0, 2);
        return -1;
    }
    return PutSingle(entry, cp, out);
}
