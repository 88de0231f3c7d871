// Reading a GET or URL-encoded POST request, and the text helpers it is built on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "tests/support/CgiRequest.h"
#include "tmcom/comCgiInput.h"

using testsupport::ScopedEnv;
using testsupport::ScopedStdin;

namespace {

struct Pair {
    std::string name;
    std::string value;
    bool operator==(const Pair& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pair& pair) {
    return out << "{" << pair.name << "=" << pair.value << "}";
}

// Runs CgiGetInput and returns its result and the pairs it produced, releasing the lists.
struct Parsed {
    int32_t result = 0;
    std::vector<Pair> pairs;
};

Parsed GetInput() {
    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    char** types = nullptr;
    Parsed parsed;
    parsed.result = CgiGetInput(&names, &values, &fileNames, &types, "/nonexistent/");
    for (int32_t i = 0; i < parsed.result; ++i) parsed.pairs.push_back({names[i], values[i]});
    if (parsed.result <= 0) {
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(values, nullptr);
    }
    EXPECT_EQ(fileNames, nullptr);  // URL-encoded input never records uploads
    CgiFreeInput(parsed.result, names, values, fileNames, types);
    return parsed;
}

using Env = std::optional<std::string>;

TEST(InputGet, QueryStringIsSplitDecodedAndTrimmed) {
    struct Case {
        const char* query;
        std::vector<Pair> want;
    };
    const Case cases[] = {
        {"a=1&&b=%41+c&", {{"a", "1"}, {"", ""}, {"b", "A c"}}},
        {"n%3Dm=v", {{"n", "m=v"}}},            // decoded before the split
        {"x=x%20%20%0D%0A", {{"x", "x"}}},      // trailing blanks and CR LF go
        {"j=%E3%80%80%E3%80%80", {{"j", ""}}},  // only ideographic spaces
        {"k=%E3%80%80a",
         {{"k",
           "\xE3\x80\x80"
           "a"}}},                                  // leading ones stay
        {"name%20=%20v", {{"name ", " v"}}},        // names are not trimmed
        {"flag", {{"flag", ""}}},                   // no "="
        {"&", {{"", ""}}},                          // a lone trailing "&"
        {"a=b=c&a=d", {{"a", "b=c"}, {"a", "d"}}},  // repeats are kept in order
        {"p=%2", {{"p", "%2"}}},                    // short escape kept as it is
        {"q=%26&r=1", {{"q", "&"}, {"r", "1"}}},    // an encoded "&" does not split
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ScopedEnv env{{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", c.query}};
        Parsed parsed = GetInput();
        EXPECT_EQ(parsed.result, static_cast<int32_t>(c.want.size()));
        EXPECT_EQ(parsed.pairs, c.want);
    }
}

TEST(InputGet, MethodsWithoutInputGiveNoEntries) {
    struct Case {
        Env method;
        Env query;
    };
    const Case cases[] = {
        {std::nullopt, "a=1"}, {"HEAD", "a=1"},       {"get", "a=1"},
        {"PUT", "a=1"},        {"GET", std::nullopt}, {"GET", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.value_or("(unset)") + " " + c.query.value_or("(unset)"));
        ScopedEnv env{{"REQUEST_METHOD", c.method}, {"QUERY_STRING", c.query}};
        Parsed parsed = GetInput();
        EXPECT_EQ(parsed.result, 0);
    }
}

TEST(InputPost, UrlEncodedBodiesShortAndLong) {
    std::string longValue(5000, 'v');
    longValue += "%21";
    struct Case {
        std::string body;
        std::vector<Pair> want;
    };
    const Case cases[] = {
        {"cmd=login&user=taro", {{"cmd", "login"}, {"user", "taro"}}},
        {"big=" + longValue + "&z=1", {{"big", std::string(5000, 'v') + "!"}, {"z", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.size());
        ScopedEnv env{{"REQUEST_METHOD", "POST"},
                      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                      {"CONTENT_LENGTH", std::to_string(c.body.size())}};
        ScopedStdin in(c.body);
        Parsed parsed = GetInput();
        EXPECT_EQ(parsed.pairs, c.want);
    }
}

TEST(InputPost, OnlyContentLengthBytesAreRead) {
    ScopedEnv env{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "3"}};
    ScopedStdin in("a=1&b=2");
    EXPECT_EQ(GetInput().pairs, (std::vector<Pair>{{"a", "1"}}));
}

TEST(InputPost, UnusableContentLength) {
    const Env lengths[] = {std::nullopt,          "", "abc", "0", "-5", "99999999999999999999",
                           "-9223372036854775809"};
    for (const Env& length : lengths) {
        SCOPED_TRACE(length.value_or("(unset)"));
        ScopedEnv env{
            {"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", std::nullopt}, {"CONTENT_LENGTH", length}};
        ScopedStdin in("a=1");
        EXPECT_EQ(GetInput().result, CGI_ERR_BAD_LENGTH);
    }
}

TEST(InputPost, BodyShorterThanAnnounced) {
    struct Case {
        size_t announced;
        size_t sent;
        int32_t want;
    };
    // A short body must arrive in one piece; a long one reports where it broke off.
    const Case cases[] = {
        {100, 40, CGI_ERR_SHORT_READ},
        {2048, 2047, CGI_ERR_SHORT_READ},
        {5000, 4000, CGI_ERR_EARLY_END},
        {9223372036854775807ull, 10, CGI_ERR_EARLY_END},  // no huge allocation up front
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        ScopedEnv env{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(c.announced)}};
        ScopedStdin in(std::string(c.sent, 'a'));
        EXPECT_EQ(GetInput().result, c.want);
    }
}

TEST(InputPost, ReadErrorOfLongBody) {
    // Reading a directory fails with EISDIR: a read error, not an early end.
    ScopedEnv env{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "4000"}};
    ScopedStdin in = ScopedStdin::FromDescriptor(::open("/", O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(GetInput().result, CGI_ERR_READ);
}

TEST(InputText, UrlDecode) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"a+b", "a b"},
        {"%41%62%2b", "Ab+"},
        {"%e3%81%82", "\xE3\x81\x82"},  // lower-case digits
        // Escapes are not checked: a non-digit counts as (upper-case letter - 0x37), or as
        // (character - 0x30) below "A", and the byte keeps the low 8 bits.
        {"%zz", "\x53"},  // 35 * 16 + 35 = 595
        {"%", "%"},
        {"ab%4", "ab%4"},
        {"%%41",
         "\x54"
         "1"},  // -11 * 16 + 4 = -172
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<char> text(c.in.begin(), c.in.end());
        text.push_back('\0');
        CgiUrlDecode(text.data());
        EXPECT_EQ(std::string(text.data()), c.want);
    }
}

TEST(InputText, UrlEncodeRoundTrip) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"Az09", "Az09"},
        {"a b", "a+b"},
        {"a=b&c/d.e-f_g~", "a%3Db%26c%2Fd%2Ee%2Df%5Fg%7E"},
        {"\xE3\x81\x82", "%E3%81%82"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char* encoded = CgiUrlEncode(c.in.c_str());
        ASSERT_NE(encoded, nullptr);
        EXPECT_EQ(std::string(encoded), c.want);
        CgiUrlDecode(encoded);
        EXPECT_EQ(std::string(encoded), c.in);
        std::free(encoded);
    }
    EXPECT_EQ(CgiUrlEncode(nullptr), nullptr);
}

TEST(InputText, TrimValue) {
    struct Case {
        std::string in;
        bool shiftJis;
        bool clearBlank;
        std::string want;
    };
    const Case cases[] = {
        {"x  \r\n", false, true, "x"},
        {" x\t", false, true, " x\t"},
        {"\xE3\x80\x80\xE3\x80\x80 \r\n", false, true, ""},
        {"\xE3\x80\x80\xE3\x80\x80", false, false, "\xE3\x80\x80\xE3\x80\x80"},
        {"\xE3\x80\x80"
         "a",
         false, true,
         "\xE3\x80\x80"
         "a"},
        {"\x81\x40\x81\x40", true, true, ""},
        {"\x81\x40\x81\x40", false, true, "\x81\x40\x81\x40"},
        {"\xE3\x80", false, true, "\xE3\x80"},
        {"\r\n", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<char> text(c.in.begin(), c.in.end());
        text.push_back('\0');
        CgiTrimValue(text.data(), c.shiftJis, c.clearBlank);
        EXPECT_EQ(std::string(text.data()), c.want);
    }
}

TEST(InputText, SplitAtWalksPieceByPiece) {
    char text[] = "one&two&&three";
    char piece[16];
    std::vector<std::string> pieces;
    std::vector<int32_t> found;
    for (int i = 0; i < 4; ++i) {
        found.push_back(CgiSplitAt(piece, sizeof piece, text, '&'));
        pieces.push_back(piece);
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"one", "two", "", "three"}));
    EXPECT_EQ(found, (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_STREQ(text, "");

    // A front longer than the piece buffer is cut, never overrun.
    char longText[] = "abcdefghij,rest";
    char small[4];
    EXPECT_EQ(CgiSplitAt(small, sizeof small, longText, ','), 1);
    EXPECT_STREQ(small, "abc");
    EXPECT_STREQ(longText, "rest");
}

}  // namespace
