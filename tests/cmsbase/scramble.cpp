// The scrambled form of session ids and stored passwords.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSScramble.h"

namespace {

std::string Scramble(const std::string& plain) {
    char out[kScrambledMax + 1];
    const int32_t length = ScrambleText(plain.c_str(), out, sizeof out);
    EXPECT_GE(length, 0);
    return length >= 0 ? std::string(out, static_cast<size_t>(length)) : std::string();
}

int32_t Unscramble(const std::string& scrambled, std::string* plain) {
    char out[kScramblePlainMax + 1];
    const int32_t length = UnscrambleText(scrambled.c_str(), out, sizeof out);
    *plain = out;
    return length;
}

void ExpectRoundTrip(const std::string& plain) {
    const std::string scrambled = Scramble(plain);
    EXPECT_GE(scrambled.size(), 2 * plain.size());
    EXPECT_LE(scrambled.size(), 3 * plain.size());
    EXPECT_EQ(scrambled.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    std::string back;
    EXPECT_EQ(Unscramble(scrambled, &back), static_cast<int32_t>(plain.size()));
    EXPECT_EQ(back, plain);
}

TEST(ScrambleTest, EveryByteValueRoundTrips) {
    for (int value = 1; value <= 255; ++value) {
        SCOPED_TRACE(value);
        // Many draws per byte so that every rotation and filler choice is met.
        for (int draw = 0; draw < 16; ++draw) ExpectRoundTrip(std::string(1, char(value)));
    }
}

TEST(ScrambleTest, LongTextsRoundTrip) {
    std::string allBytes;
    for (int value = 1; value <= 255; ++value) allBytes += char(value);
    ExpectRoundTrip(allBytes);
    ExpectRoundTrip(std::string(255, '\xff'));
    ExpectRoundTrip(
        "2008031507"
        "0012345678");

    std::mt19937 generator(7);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int round = 0; round < 50; ++round) {
        std::string text(255, ' ');
        for (char& c : text) c = char(byte(generator));
        ExpectRoundTrip(text);
    }
}

TEST(ScrambleTest, PlainTextIsCutAt255Bytes) {
    const std::string scrambled = Scramble(std::string(300, 'q'));
    std::string back;
    EXPECT_EQ(Unscramble(scrambled, &back), 255);
    EXPECT_EQ(back, std::string(255, 'q'));
}

TEST(ScrambleTest, SameTextScramblesDifferently) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) seen.insert(Scramble("20080315070012345678"));
    EXPECT_EQ(seen.size(), 20u);
}

TEST(ScrambleTest, KnownGroupsDecode) {
    // These pin the stored format: "a" is 0x61.
    struct Case {
        const char* scrambled;
        const char* plain;
    } cases[] = {
        {"GB", "a"},   // rotation 0, no filler
        {"Gx", "a"},   // spare bits of the second character are ignored
        {"cCz", "a"},  // rotation 1 (0xc2), filler follows
        {"cC-GB", "aa"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scrambled);
        std::string back;
        EXPECT_EQ(Unscramble(c.scrambled, &back), static_cast<int32_t>(strlen(c.plain)));
        EXPECT_EQ(back, c.plain);
    }
}

TEST(ScrambleTest, InvalidTextsAreRefused) {
    const char* cases[] = {
        "G",      // group cut short
        "cC",     // filler missing
        "G!",     // character outside the alphabet
        "GB%2",   // an encoded character left in
        "AA",     // decodes to the byte 0
        "GB../",  // path characters
    };
    for (const char* scrambled : cases) {
        SCOPED_TRACE(scrambled);
        std::string back = "x";
        EXPECT_EQ(Unscramble(scrambled, &back), CMS_ERR_NULL_ARGUMENT);
        EXPECT_EQ(back, "");
    }
}

TEST(ScrambleTest, OutputBuffersAreChecked) {
    char small[4];
    EXPECT_EQ(ScrambleText("ab", small, sizeof small), CMS_ERR_NULL_ARGUMENT);
    EXPECT_EQ(ScrambleText("ab", nullptr, 0), CMS_ERR_NULL_ARGUMENT);
    EXPECT_EQ(UnscrambleText("GB", small, sizeof small), CMS_ERR_NULL_ARGUMENT);
    char out[kScrambledMax + 1];
    EXPECT_EQ(ScrambleText(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(UnscrambleText(nullptr, out, sizeof out), 0);
}

}  // namespace
