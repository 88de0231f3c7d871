#include "foundation/NUParamList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"

namespace {

std::vector<std::string> Names(NUParamList& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) {
        char* name = nullptr;
        EXPECT_EQ(list.GetNameAt(i, &name), 0);
        names.emplace_back(name != nullptr ? name : "(null)");
    }
    return names;
}

TEST(NUParamListTest, RepeatedNamesKeepOrderAndFindReturnsTheFirst) {
    NUParamList list;
    ASSERT_EQ(list.AddText("key", "one"), 0);
    ASSERT_EQ(list.AddText("key", "two"), 0);
    char* value = nullptr;
    EXPECT_EQ(list.Find("key", &value), CMS_FOUND);
    EXPECT_STREQ(value, "one");
    ASSERT_EQ(list.GetValueAt(1, &value), 0);
    EXPECT_STREQ(value, "two");

    EXPECT_EQ(list.Find("KEY", &value), 0);
    EXPECT_EQ(list.FindNoCase("KEY", &value), CMS_FOUND);
    EXPECT_STREQ(value, "one");
    EXPECT_EQ(list.Find(nullptr, &value), CMS_FOUND);  // a null name finds the first entry
    EXPECT_EQ(list.Find("key", nullptr), NU_ERR_BAD_ARGUMENT);

    NUParamList empty;
    EXPECT_EQ(empty.Find(nullptr, &value), 0);
}

TEST(NUParamListTest, ValuesAreCopiedBlocks) {
    NUParamList list;
    char text[] = "abc";
    ASSERT_EQ(list.AddText("n", text), 0);
    text[0] = 'X';
    char* value = nullptr;
    ASSERT_EQ(list.Find("n", &value), CMS_FOUND);
    EXPECT_STREQ(value, "abc");

    const unsigned char bytes[] = {0, 1, 2, 0xff};
    ASSERT_EQ(list.Add("bin", bytes, 4), 0);
    ASSERT_EQ(list.Find("bin", &value), CMS_FOUND);
    EXPECT_EQ(std::memcmp(value, bytes, 4), 0);

    ASSERT_EQ(list.AddText("none", nullptr), 0);
    value = text;
    ASSERT_EQ(list.GetValueAt(2, &value), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(list.Add("zero", "x", 0), NU_ERR_NO_MEMORY);  // a value of no bytes cannot exist
    EXPECT_EQ(list.Count(), 3);
}

TEST(NUParamListTest, InsertAtBoundsAndGrowth) {
    NUParamList list;
    ASSERT_EQ(list.InsertAt("b", nullptr, 0, 0), 0);
    ASSERT_EQ(list.InsertAt("a", nullptr, 0, 0), 0);
    ASSERT_EQ(list.InsertAt("c", nullptr, 0, 2), 0);  // index == count appends
    EXPECT_EQ(list.InsertAt("d", nullptr, 0, 4), NU_ERR_BAD_ARGUMENT);
    EXPECT_EQ(list.InsertAt("d", nullptr, 0, -1), NU_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c"}));

    NUParamList big;
    for (int i = 0; i < 129; ++i) ASSERT_EQ(big.AddText(std::to_string(i).c_str(), "v"), 0);
    EXPECT_EQ(big.Capacity(), 256);
    EXPECT_EQ(big.Count(), 129);
    for (int i = 0; i < 129; ++i) {
        char* name = nullptr;
        ASSERT_EQ(big.GetNameAt(i, &name), 0);
        EXPECT_EQ(std::string(name), std::to_string(i));
    }

    NUParamList odd(0);
    EXPECT_EQ(odd.Capacity(), NUParamList::kDefaultCapacity);
}

TEST(NUParamListTest, RemoveKeepsTheOrderOfTheRest) {
    NUParamList list;
    for (const char* name : {"x", "a", "x", "b", "c", "x", "d"}) ASSERT_EQ(list.AddText(name, name), 0);
    EXPECT_EQ(list.Remove("x"), 3);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "d"}));

    EXPECT_EQ(list.RemoveAt(4), NU_ERR_NO_ENTRY);
    EXPECT_EQ(list.RemoveAt(3), 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.RemoveAt(0), 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(list.Remove(nullptr), 2);
    EXPECT_EQ(list.Count(), 0);
}

TEST(NUParamListTest, SetAllAndSetAtReplaceValues) {
    NUParamList list;
    for (const char* name : {"k", "o", "k"}) ASSERT_EQ(list.AddText(name, "old"), 0);
    EXPECT_EQ(list.SetAll("nothing", "new", 4), 0);
    EXPECT_EQ(list.SetAll("k", "new", 4), 2);
    char* value = nullptr;
    ASSERT_EQ(list.GetValueAt(1, &value), 0);
    EXPECT_STREQ(value, "old");
    ASSERT_EQ(list.GetValueAt(2, &value), 0);
    EXPECT_STREQ(value, "new");

    EXPECT_EQ(list.SetAt("mid", 4, 1), 0);
    ASSERT_EQ(list.GetValueAt(1, &value), 0);
    EXPECT_STREQ(value, "mid");
    EXPECT_EQ(list.SetAt("x", 2, 3), NU_ERR_NO_ENTRY);
    EXPECT_EQ(list.SetAt(nullptr, 0, 0), 0);
    ASSERT_EQ(list.GetValueAt(0, &value), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(list.SetAll(nullptr, "all", 4), 3);
}

TEST(NUParamListTest, ConcatLengthAndClone) {
    NUParamList list;
    EXPECT_EQ(list.Concat(nullptr, "b"), nullptr);
    char* joined = list.Concat("a", nullptr);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "a");
    list.FreeValue(joined);
    joined = list.Concat("ab", "cd");
    EXPECT_STREQ(joined, "abcd");
    list.FreeValue(joined);
    EXPECT_EQ(list.Length(nullptr), 0);
    EXPECT_EQ(list.Length("abc"), 3);

    ASSERT_EQ(list.AddText("a", "1"), 0);
    ASSERT_EQ(list.AddText("b", nullptr), 0);
    NUParamList* copy = list.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Names(*copy), (std::vector<std::string>{"a", "b"}));
    char* value = nullptr;
    ASSERT_EQ(copy->GetValueAt(0, &value), 0);
    EXPECT_STREQ(value, "1");
    ASSERT_EQ(copy->GetValueAt(1, &value), 0);
    EXPECT_EQ(value, nullptr);
    delete copy;
}

// A list that owns its values differently releases them through its own FreeValue.
class CountingList : public NUParamList {
public:
    explicit CountingList(int* released) : released_(released) {}
    ~CountingList() override { Remove(nullptr); }
    void FreeValue(char* block) override {
        if (block != nullptr) ++*released_;
        NUParamList::FreeValue(block);
    }

private:
    int* released_;
};

TEST(NUParamListTest, DerivedListReleasesValuesItself) {
    int released = 0;
    {
        CountingList list(&released);
        ASSERT_EQ(list.AddText("a", "1"), 0);
        ASSERT_EQ(list.AddText("b", "2"), 0);
        ASSERT_EQ(list.SetAt("3", 2, 0), 0);  // the replaced block goes through FreeValue too
        EXPECT_EQ(released, 1);
    }
    EXPECT_EQ(released, 3);
}

}  // namespace
