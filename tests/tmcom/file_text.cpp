#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tmcom/comCgiFile.h"

namespace {

TEST(FileTextTest, TrimRightAndIsInteger) {
    struct Case {
        const char* text;
        bool integer;
        const char* trimmed;
    } cases[] = {
        {"-12", true, "-12"}, {"7\r\n", true, "7"}, {"-", false, "-"},   {"", false, ""},
        {" 5", false, " 5"},  {"5-", false, "5-"},  {"12 \t", true, "12"}, {"1a", false, "1a"},
        {"--1", false, "--1"}, {"\t\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(CgiIsInteger(text.data()), c.integer);
        EXPECT_STREQ(text.c_str(), c.trimmed);
    }
    char word[] = "ab  ";
    EXPECT_EQ(CgiTrimRight(word), 'b');
    char blanks[] = " \r\n";
    EXPECT_EQ(CgiTrimRight(blanks), 0);
    EXPECT_EQ(CgiTrimRight(nullptr), 0);
    EXPECT_FALSE(CgiIsInteger(nullptr));
}

TEST(FileTextTest, CopyNAlwaysTerminates) {
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    CgiCopyN(buffer, "abcdefgh", 5);
    EXPECT_STREQ(buffer, "abcde");
    CgiCopyN(buffer, "ab", 5);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[5], '\0');
    CgiCopyN(buffer, nullptr, 5);
    EXPECT_STREQ(buffer, "");
    CgiCopyN(nullptr, "x", 5);  // nothing to write into
}

TEST(FileTextTest, DirectoryAndFileNameParts) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
    } cases[] = {
        {"/var/www/cgi/krwmlflash.exe", "/var/www/cgi", "krwmlflash.exe"},
        {"C:\\web\\cgi\\x.exe", "C:\\web\\cgi", "x.exe"},
        {"C:x.exe", "", "x.exe"},
        {"C:/x.exe", "", "x.exe"},
        {"x.exe", "", "x.exe"},
        {"dir/", "dir", ""},
        {"/x", "", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char dir[64] = "junk";
        EXPECT_EQ(CgiDirectoryPart(c.path, dir, sizeof dir), 0);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(CgiFileNamePart(c.path), c.name);
    }
    char small[4] = "xyz";
    EXPECT_EQ(CgiDirectoryPart("abcd/e", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

}  // namespace
