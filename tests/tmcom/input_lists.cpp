// Input lists after the parse (lookup, merge, release), cookies and the script location.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CgiRequest.h"
#include "tests/support/TempDir.h"
#include "tmcom/comCgiInput.h"

using testsupport::FileExists;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

char** List(std::initializer_list<const char*> items) {
    char** list = static_cast<char**>(std::malloc(items.size() * sizeof(char*)));
    size_t i = 0;
    for (const char* item : items) list[i++] = Copy(item);
    return list;
}

// A request's input lists owned for one test.
struct Lists {
    int32_t count = 0;
    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    char** types = nullptr;
    ~Lists() { CgiFreeInput(count, names, values, fileNames, types); }

    std::vector<std::string> Pairs() const {
        std::vector<std::string> pairs;
        for (int32_t i = 0; i < count; ++i) {
            pairs.push_back(std::string(names[i]) + "=" + values[i] +
                            (fileNames && fileNames[i] ? " (upload)" : ""));
        }
        return pairs;
    }
};

TEST(InputLists, FindNameIgnoresAsciiCaseAndTakesTheFirst) {
    char* names[] = {Copy("Cmd"), Copy("pg"), Copy("CMD")};
    EXPECT_EQ(CgiFindName("cmd", 3, names), 0);
    EXPECT_EQ(CgiFindName("PG", 3, names), 1);
    EXPECT_EQ(CgiFindName("cm", 3, names), -1);
    EXPECT_EQ(CgiFindName("cmd", 0, names), -1);
    EXPECT_EQ(CgiFindName(nullptr, 3, names), -1);
    for (char* name : names) std::free(name);
}

TEST(InputLists, SetOrAddMergesLikeTheQueryStringMerge) {
    TempDir dir;
    std::string uploadPath = dir.at("tmp1.1");
    testsupport::WriteFileOrFail(uploadPath, "data");

    Lists lists;
    lists.count = 3;
    lists.names = List({"cmd", "memo", "attach"});
    lists.values = List({"", "a long old value", uploadPath.c_str()});
    lists.fileNames = List({nullptr, nullptr, "x.txt"});
    lists.types = List({nullptr, nullptr, "text/plain"});

    struct Step {
        const char* name;
        const char* value;
        bool add;
    };
    const Step steps[] = {
        {"CMD", "top", true},       // found ignoring case: value replaced (grows)
        {"memo", "short", true},    // replaced in its old block
        {"lang", "ja", false},      // missing and not to be added: nothing happens
        {"pg", nullptr, true},      // appended, null value as ""
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(CgiSetOrAdd(step.name, step.value, &lists.count, &lists.names, &lists.values,
                              &lists.fileNames, &lists.types, step.add),
                  0);
    }
    EXPECT_EQ(lists.Pairs(), (std::vector<std::string>{"cmd=top", "memo=short",
                                                       "attach=" + uploadPath + " (upload)",
                                                       "pg="}));

    // An upload entry that takes a value from the query string is an upload no more: its
    // copy goes at once, and releasing the lists must not delete the file the value names.
    std::string bystander = dir.at("bystander");
    testsupport::WriteFileOrFail(bystander, "keep");
    EXPECT_EQ(CgiSetOrAdd("attach", bystander.c_str(), &lists.count, &lists.names,
                          &lists.values, &lists.fileNames, &lists.types, true),
              0);
    EXPECT_FALSE(FileExists(uploadPath));
    EXPECT_EQ(lists.fileNames[2], nullptr);
    EXPECT_EQ(lists.types[2], nullptr);
    CgiFreeInput(lists.count, lists.names, lists.values, lists.fileNames, lists.types);
    lists.count = 0;
    lists.names = lists.values = lists.fileNames = lists.types = nullptr;
    EXPECT_TRUE(FileExists(bystander));
}

TEST(InputLists, AddEntryGrowsEveryPresentList) {
    Lists lists;
    // From nothing: the lists come into being; no file-name list is made up.
    EXPECT_EQ(CgiAddEntry("a", "1", &lists.count, &lists.names, &lists.values, &lists.fileNames,
                          &lists.types),
              0);
    EXPECT_EQ(lists.fileNames, nullptr);
    // With a file-name list present, the new entry is no upload.
    lists.fileNames = List({"up.txt"});
    lists.types = List({nullptr});
    std::free(lists.values[0]);
    lists.values[0] = Copy("/nonexistent/upload");
    EXPECT_EQ(CgiAddEntry("b", "2", &lists.count, &lists.names, &lists.values, &lists.fileNames,
                          &lists.types),
              0);
    ASSERT_EQ(lists.count, 2);
    EXPECT_STREQ(lists.fileNames[0], "up.txt");
    EXPECT_EQ(lists.fileNames[1], nullptr);
    EXPECT_EQ(lists.types[1], nullptr);
    EXPECT_EQ(lists.Pairs(), (std::vector<std::string>{"a=/nonexistent/upload (upload)", "b=2"}));

    EXPECT_EQ(CgiAddEntry(nullptr, "x", &lists.count, &lists.names, &lists.values, nullptr, nullptr), -2);
    EXPECT_EQ(CgiAddEntry("x", "x", nullptr, &lists.names, &lists.values, nullptr, nullptr), -2);
    EXPECT_EQ(CgiSetOrAdd("x", "x", &lists.count, nullptr, &lists.values, nullptr, nullptr, true), -2);
    EXPECT_EQ(lists.count, 2);
}

TEST(InputLists, FreeDeletesOnlyUploads) {
    TempDir dir;
    std::string upload = dir.at("tmp1.1");
    std::string plain = dir.at("named-by-a-field");
    testsupport::WriteFileOrFail(upload, "u");
    testsupport::WriteFileOrFail(plain, "p");
    CgiFreeInput(2, List({"f", "g"}), List({upload.c_str(), plain.c_str()}),
                 List({"a.txt", nullptr}), List({"text/plain", nullptr}));
    EXPECT_FALSE(FileExists(upload));
    EXPECT_TRUE(FileExists(plain));
    // Without a file-name list nothing is deleted; null lists are fine.
    testsupport::WriteFileOrFail(upload, "u");
    CgiFreeInput(1, List({"f"}), List({upload.c_str()}), nullptr, nullptr);
    EXPECT_TRUE(FileExists(upload));
    CgiFreeInput(0, nullptr, nullptr, nullptr, nullptr);
}

TEST(InputCookie, ValuesOfEveryMatchingCookie) {
    using Env = std::optional<std::string>;
    struct Case {
        Env header;
        const char* name;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"lang=ja; x=1; lang=en", "lang", {"ja", "en"}},
        {"lang=ja; x=1; lang=en", "x", {"1"}},
        {"lang=ja;x=1", "x", {}},  // pairs must be separated by "; "
        {"lang=ja;x=1", "lang", {"ja"}},
        {"Lang=ja", "lang", {}},   // names match case and all
        {"xlang=ja; lang=", "lang", {""}},
        {"krwmlsid=a%20b=c", "krwmlsid", {"a%20b=c"}},  // not decoded, split at the first "="
        {"flag; a=1", "flag", {""}},
        {std::nullopt, "lang", {}},
        {"", "lang", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.value_or("(unset)") + " / " + c.name);
        ScopedEnv env{{"HTTP_COOKIE", c.header}};
        char** values = reinterpret_cast<char**>(1);
        char** second = reinterpret_cast<char**>(1);
        int32_t n = CgiGetCookie(&values, &second, c.name);
        EXPECT_EQ(second, nullptr);
        std::vector<std::string> got;
        for (int32_t i = 0; i < n; ++i) got.push_back(values[i]);
        EXPECT_EQ(got, c.want);
        if (n == 0) {
            EXPECT_EQ(values, nullptr);
        }
        CgiFreeInput(n, values, nullptr, nullptr, nullptr);
    }
}

TEST(InputScriptPath, DirectoryAndNameOfTheRunningScript) {
    using Env = std::optional<std::string>;
    struct Case {
        Env scriptFilename;
        int argc;
        const char* argv0;
        const char* wantDir;
        const char* wantName;
    };
    const Case cases[] = {
        {"C:\\web\\cgi\\prog.exe", 1, "ignored", "C:\\web\\cgi", "prog.exe"},
        {"/srv/cgi-bin/krwmlflash.exe", 1, "ignored", "/srv/cgi-bin", "krwmlflash.exe"},
        {"prog.exe", 1, "ignored", "", "prog.exe"},      // empty stays empty from the variable
        {"C:prog.exe", 1, "ignored", "", "prog.exe"},    // a drive letter alone is no directory
        {std::nullopt, 1, "prog.exe", ".", "prog.exe"},
        {std::nullopt, 1, "/opt/app/bin/run", "/opt/app/bin", "run"},
        {std::nullopt, 0, "/opt/app/bin/run", ".", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scriptFilename.value_or(c.argv0));
        ScopedEnv env{{"SCRIPT_FILENAME", c.scriptFilename}};
        char* argv[] = {const_cast<char*>(c.argv0), nullptr};
        char dir[64] = "junk";
        char name[64] = "junk";
        EXPECT_EQ(CgiGetScriptPath(c.argc, argv, dir, sizeof dir, name, sizeof name), 0);
        EXPECT_STREQ(dir, c.wantDir);
        EXPECT_STREQ(name, c.wantName);
    }
}

TEST(InputScriptPath, SmallBuffersCutWithoutOverrun) {
    ScopedEnv env{{"SCRIPT_FILENAME", "/abcdefghij/klmnopqrst.exe"}};
    char dir[6];
    char name[5];
    CgiGetScriptPath(1, nullptr, dir, sizeof dir, name, sizeof name);
    EXPECT_STREQ(dir, "/abc");   // at most size - 2 characters
    EXPECT_STREQ(name, "klmn");  // at most size - 1 characters
    char dirOnly[64];
    CgiGetScriptPath(1, nullptr, dirOnly, sizeof dirOnly, nullptr, 0);
    EXPECT_STREQ(dirOnly, "/abcdefghij");
}

}  // namespace
