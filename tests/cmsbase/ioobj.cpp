// I/O objects: entry storage, path rules, named objects and the language files.
#include <gtest/gtest.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSioObj.h"
#include "cmsbase/CMSioObjLocal.h"
#include "cmsbase/CMSioObjMessage.h"
#include "cmsbase/CMSioObjNamed.h"
#include "foundation/NUFileIO.h"
#include "tests/cmsbase/CmsBaseFixture.h"

namespace {

using cmsbasetest::InstallTree;

std::string PathOf(CMSioBase& object) {
    char path[CMS_PATH_SIZE] = "unchanged";
    const int32_t ret = object.GetPath(path);
    return ret == CMS_OK ? std::string(path) : "ret " + std::to_string(ret);
}

TEST(CMSioObjTest, SetPathJoinsDirectoryAndName) {
    struct Case {
        const char* name;
        const char* directory;
        const char* want;
    } cases[] = {
        {"x", "dir/", "dir/x"}, {"x", "dir", "dir/x"},         {"x", "", "x"},
        {"x", nullptr, "x"},    {"x", "C:\\cgi", "C:\\cgi/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + (c.directory ? c.directory : "(null)"));
        CMSioObj object;
        EXPECT_EQ(object.SetPath(c.name, c.directory), CMS_OK);
        EXPECT_EQ(PathOf(object), c.want);
    }
}

TEST(CMSioObjTest, SetPathRefusesWhatDoesNotFitAndKeepsThePath) {
    CMSioObj object;
    EXPECT_EQ(PathOf(object), "ret " + std::to_string(IO_ERR_NO_PATH));
    ASSERT_EQ(object.SetPath("kept", "dir"), CMS_OK);

    const std::string directory(1000, 'd');
    EXPECT_EQ(object.SetPath(std::string(22, 'n').c_str(), directory.c_str()), CMS_OK);
    EXPECT_EQ(object.SetPath(std::string(23, 'n').c_str(), directory.c_str()), IO_ERR_NULL_NAME);
    EXPECT_EQ(object.SetPath(std::string(1024, 'n').c_str(), nullptr), IO_ERR_NULL_NAME);
    EXPECT_EQ(object.SetPath(std::string(1023, 'n').c_str(), nullptr), CMS_OK);
    EXPECT_EQ(object.SetPath(nullptr, "dir"), IO_ERR_NULL_NAME);
    EXPECT_EQ(PathOf(object), std::string(1023, 'n'));
}

TEST(CMSioObjTest, EntriesKeepOrderAndDuplicates) {
    CMSioObj object;
    EXPECT_EQ(object.AppendToLast("early"), IO_ERR_NO_ENTRY);
    EXPECT_EQ(object.StoreEntry(nullptr, "v", ""), IO_ERR_NULL_NAME);
    ASSERT_EQ(object.StoreEntry("key", "first", ""), CMS_OK);
    ASSERT_EQ(object.StoreEntry("other", "x", ""), CMS_OK);
    ASSERT_EQ(object.StoreEntry("key", "second", ""), CMS_OK);
    ASSERT_EQ(object.StoreEntry("bare", nullptr, ""), CMS_OK);
    EXPECT_EQ(object.AppendToLast("\ncontinued"), CMS_OK);
    EXPECT_EQ(object.EntryCount(), 4);

    const char* value = nullptr;
    EXPECT_EQ(object.GetEntryValue("key", &value), CMS_OK);
    EXPECT_STREQ(value, "first");
    EXPECT_EQ(object.GetEntryValue("KEY", &value), IO_ERR_NOT_FOUND);
    EXPECT_STREQ(object.GetEntryValueOrNull("bare"), "\ncontinued");
    EXPECT_EQ(object.GetEntryValueOrNull("missing"), nullptr);

    const char** values = nullptr;
    ASSERT_EQ(object.FindValues("key", &values), 2);
    EXPECT_STREQ(values[0], "first");
    EXPECT_STREQ(values[1], "second");
    delete[] values;
    EXPECT_EQ(object.FindValues("missing", &values), 0);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(object.FindValues(nullptr, &values), IO_ERR_NULL_NAME);

    const char* name = nullptr;
    EXPECT_EQ(object.GetEntry(2, &name, &value, ""), CMS_OK);
    EXPECT_STREQ(name, "key");
    EXPECT_STREQ(value, "second");
    EXPECT_EQ(object.GetEntry(4, &name, &value, ""), IO_ERR_NOT_FOUND);
    EXPECT_EQ(object.GetEntry(-1, &name, &value, ""), IO_ERR_NOT_FOUND);

    EXPECT_EQ(object.ReleaseEntries(), CMS_OK);
    EXPECT_EQ(object.EntryCount(), 0);
    EXPECT_EQ(object.GetEntry(0, &name, &value, ""), IO_ERR_NOT_FOUND);
    EXPECT_EQ(object.AppendToLast("x"), IO_ERR_NO_ENTRY);
}

TEST_F(InstallTree, SettingsFileRoundTripsThroughAnObject) {
    CMSioObj written;
    ASSERT_EQ(written.SetPath("settings", temp_.path().c_str()), CMS_OK);
    written.StoreEntry("name", "one\ntwo", "");
    written.StoreEntry("name", "again", "");
    NUFileIO io;
    ASSERT_EQ(io.FileOutValue(&written), CMS_OK);

    CMSioObj read;
    read.SetPath("settings", temp_.path().c_str());
    ASSERT_EQ(io.FileInValue(&read), CMS_OK);
    const char** values = nullptr;
    ASSERT_EQ(read.FindValues("name", &values), 2);
    EXPECT_STREQ(values[0], "one\ntwo");
    EXPECT_STREQ(values[1], "again");
    delete[] values;
}

TEST_F(InstallTree, NamedObjectLivesInTheDataDirectory) {
    CMSioObjNamed unnamed;
    char name[64];
    EXPECT_EQ(unnamed.GetFileName(name, sizeof name), CMS_ERR_NOT_READY);
    EXPECT_EQ(PathOf(unnamed), "ret " + std::to_string(CMS_ERR_NOT_READY));

    CMSioObjNamed named("custom");
    EXPECT_EQ(named.GetDirectory(), nullptr);  // no environment yet, and none is made
    EXPECT_EQ(GetEnvironment(), nullptr);
    EXPECT_EQ(PathOf(named), "custom");
    EXPECT_EQ(named.GetFileName(name, 3), IO_ERR_NULL_NAME);

    ASSERT_EQ(BuildLayout(ProgramDir().c_str()), CMS_OK);
    EXPECT_EQ(PathOf(named), Root() + "krwmldata/custom");
}

TEST_F(InstallTree, LanguageFilesAreFixedToTheLanguageAtCreation) {
    ASSERT_EQ(BuildLayout(ProgramDir().c_str()), CMS_OK);
    ASSERT_EQ(SetLanguage("en"), CMS_OK);
    CMSioObjMessage message;
    CMSioObjLocal local;
    ASSERT_EQ(SetLanguage("ja"), CMS_OK);

    EXPECT_EQ(PathOf(message), Root() + "krwmllocal/en/message");
    EXPECT_EQ(PathOf(local), "ret " + std::to_string(CMS_ERR_NOT_READY));
    EXPECT_EQ(local.SetLocalName(nullptr), CMS_ERR_NULL_ARGUMENT);
    ASSERT_EQ(local.SetLocalName("com"), CMS_OK);
    EXPECT_EQ(PathOf(local), Root() + "krwmllocal/en/com");
    ASSERT_EQ(local.SetLocalName(std::string(80, 'c').c_str()), CMS_OK);
    EXPECT_EQ(PathOf(local), Root() + "krwmllocal/en/" + std::string(63, 'c'));
}

}  // namespace
