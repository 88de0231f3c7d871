// The configuration file "app" and the default-language file "deflang".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSTrace.h"
#include "cmsbase/CMSioObjApp.h"
#include "foundation/NUDate.h"
#include "foundation/NULog.h"
#include "foundation/NUString.h"
#include "tests/cmsbase/CmsBaseFixture.h"

namespace {

class AppConfigTest : public cmsbasetest::InstallTree {
  protected:
    int32_t ReadConfig(const std::string& text) {
        Write("krwmldata/app", text);
        return ReadAppConfig(ProgramDir().c_str());
    }
    static std::string Today() {
        char today[16];
        GetToday(today);
        return today;
    }
    static std::string Yesterday() {
        char today[16];
        char yesterday[16];
        GetToday(today);
        AddDays(today, -1, yesterday);
        return yesterday;
    }
    // Reads a configuration built around today's date (textOf(day)) and returns that date. The
    // program reads the clock itself, so when the day changes during the read, it reads again:
    // the test and the program then agree on the day.
    std::string ReadConfigOfToday(
        const std::function<std::string(const std::string& day)>& textOf) {
        std::string day;
        do {
            ResetProcessState();
            day = Today();
            EXPECT_EQ(ReadConfig(textOf(day)), CMS_OK);
        } while (Today() != day);
        return day;
    }
};

TEST_F(AppConfigTest, MissingFileLeavesEveryDefault) {
    ASSERT_EQ(ReadAppConfig(ProgramDir().c_str()), CMS_OK);
    EXPECT_STREQ(GetErrLogFileName(), "");
    EXPECT_STREQ(GetTraceFileName(), "");
    EXPECT_STREQ(GetLockLogPrefix(), "");
    EXPECT_STREQ(GetImapLogDir(), "");
    EXPECT_STREQ(GetDocRoot(), "/krwmlroot/");
    EXPECT_STREQ(GetDbUser(), "krwmladmin");
    EXPECT_STREQ(GetDbPassword(), "");
    EXPECT_STREQ(GetDbType(), "sqlite");
    EXPECT_STREQ(GetDbHost(), "");
    EXPECT_STREQ(GetDbPort(), "");
    EXPECT_STREQ(GetDbName(), "krwml");
    EXPECT_STREQ(GetDbSslMode(), "");
    EXPECT_STREQ(GetDbSslRootCert(), "");
    EXPECT_EQ(GetDbDir(), Root() + "krwmldata/share/db/");
    EXPECT_EQ(GetFileDir(), Root() + "krwmlfile/");
    EXPECT_FALSE(GetSqlTrace());
    EXPECT_FALSE(GetSqlReadOnly());
    EXPECT_EQ(GetTempDelDays(), 3);
    EXPECT_EQ(GetRetryCount(), 5);
    EXPECT_EQ(GetRetryTime(), 5);
    EXPECT_EQ(GetDbTimeout(), 30);
    EXPECT_STREQ(GetLanguage(), "ja");
    EXPECT_STREQ(GetTrail(), "");
}

TEST_F(AppConfigTest, EveryKeyIsApplied) {
    ASSERT_EQ(ReadConfig("locklog=/var/log/krwml/lock_\n"
                         "imaplogdir=/var/log/imap\n"
                         "docroot=/mail/\n"
                         "dbuser=mailadmin\n"
                         "dbpwd=pa55word\n"
                         "dbtype=pgsql\n"
                         "dbhost=db.example\n"
                         "dbport=6432\n"
                         "dbname=mail\n"
                         "dbsslmode=verify-full\n"
                         "dbsslrootcert=/etc/krwml/db-ca.crt\n"
                         "dbdirdata=/srv/db\n"
                         "dbdirfile=/srv/files\n"
                         "sqltrace=1\n"
                         "sqlreadonly=1\n"
                         "tempdelday=7\n"
                         "retrycnt=9\n"
                         "retrytim=2\n"
                         "dbtimeout=60\n"
                         "dbconnecttimeout=4\n"
                         "lang=en\n"),
              CMS_OK);
    EXPECT_STREQ(GetLockLogPrefix(), "/var/log/krwml/lock_");
    EXPECT_STREQ(GetImapLogDir(), "/var/log/imap");
    EXPECT_STREQ(GetDocRoot(), "/mail/");
    EXPECT_STREQ(GetDbUser(), "mailadmin");
    EXPECT_STREQ(GetDbPassword(), "pa55word");
    EXPECT_STREQ(GetDbType(), "pgsql");
    EXPECT_STREQ(GetDbHost(), "db.example");
    EXPECT_STREQ(GetDbPort(), "6432");
    EXPECT_STREQ(GetDbName(), "mail");
    EXPECT_STREQ(GetDbSslMode(), "verify-full");
    EXPECT_STREQ(GetDbSslRootCert(), "/etc/krwml/db-ca.crt");
    EXPECT_STREQ(GetDbDir(), "/srv/db/");
    EXPECT_STREQ(GetFileDir(), "/srv/files");
    EXPECT_TRUE(GetSqlTrace());
    EXPECT_TRUE(GetSqlReadOnly());
    EXPECT_EQ(GetTempDelDays(), 7);
    EXPECT_EQ(GetRetryCount(), 9);
    EXPECT_EQ(GetRetryTime(), 2);
    EXPECT_EQ(GetDbTimeout(), 60);
    EXPECT_EQ(GetDbConnectTimeout(), 4);
    EXPECT_STREQ(GetLanguage(), "en");
    // Every line is also kept as a plain entry.
    EXPECT_STREQ(GetEnvironment()->GetEntryValueOrNull("retrycnt"), "9");
}

TEST_F(AppConfigTest, ValueRules) {
    struct Case {
        const char* lines;
        const char* what;
        std::string (*read)();
        std::string want;
    } cases[] = {
        {"dbdirdata=/srv/db\n", "letter end gets a slash", [] { return std::string(GetDbDir()); },
         "/srv/db/"},
        {"dbdirdata=/srv/db/\n", "slash end kept", [] { return std::string(GetDbDir()); },
         "/srv/db/"},
        {"dbdirdata=C:\\db\\\n", "backslash end kept", [] { return std::string(GetDbDir()); },
         "C:\\db\\"},
        {"dbdirdata=\n", "empty ignored", [] { return std::string(GetDbDir()); }, "default"},
        {"sqltrace=1\nsqltrace=0\n", "a later 0 leaves the flag on",
         [] { return std::string(GetSqlTrace() ? "on" : "off"); }, "on"},
        {"sqlreadonly=2\n", "only 1 switches on",
         [] { return std::string(GetSqlReadOnly() ? "on" : "off"); }, "off"},
        {"retrycnt=12abc\n", "digits up to the first non-digit",
         [] { return std::to_string(GetRetryCount()); }, "12"},
        {"retrytim=abc\n", "non-numeric is 0", [] { return std::to_string(GetRetryTime()); }, "0"},
        {"dbtimeout=10\ndbtimeout=20\n", "the later line wins",
         [] { return std::to_string(GetDbTimeout()); }, "20"},
        {"dbconnecttimeout=0\n", "no connect timeout is never unbounded",
         [] { return std::to_string(GetDbConnectTimeout()); }, "10"},
        {"dbconnecttimeout=x\n", "a non-numeric connect timeout keeps the default",
         [] { return std::to_string(GetDbConnectTimeout()); }, "10"},
        {"Lang=en\n", "keys are case-sensitive", [] { return std::string(GetLanguage()); }, "ja"},
        {"lang=abcdefg\n", "a refused language is ignored",
         [] { return std::string(GetLanguage()); }, "ja"},
        {"custom=kept\n", "an unknown key is only stored",
         [] { return std::string(GetEnvironment()->GetEntryValueOrNull("custom")); }, "kept"},
        {"Lang=en\n", "a case variant is stored as an entry",
         [] { return std::string(GetEnvironment()->GetEntryValueOrNull("Lang")); }, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProcessState();
        ASSERT_EQ(ReadConfig(c.lines), CMS_OK);
        const std::string want = c.want == "default" ? Root() + "krwmldata/share/db/" : c.want;
        EXPECT_EQ(c.read(), want);
    }
}

TEST_F(AppConfigTest, ErrorLogFileNeedsTodaysDate) {
    const std::string stale = temp_.at("err" + Yesterday() + ".log");
    ASSERT_EQ(ReadConfig("errlogfname=" + stale + "\n"), CMS_OK);
    EXPECT_STREQ(GetErrLogFileName(), "");
    WriteLog("dropped\n");
    EXPECT_FALSE(testsupport::FileExists(stale));

    const auto logOf = [&](const std::string& day) { return temp_.at("err" + day + ".log"); };
    const std::string current = logOf(ReadConfigOfToday([&](const std::string& day) {
        return "errlogfname=" + logOf(day) + "\ndbpwd=T0pSecret\n";
    }));
    EXPECT_EQ(GetErrLogFileName(), current);
    WriteLog("kept\n");
    const std::string logged = testsupport::ReadFileOrEmpty(current);
    EXPECT_NE(logged.find("kept\r\n"), std::string::npos);
    EXPECT_EQ(logged.find("T0pSecret"), std::string::npos);
}

TEST_F(AppConfigTest, TraceFileNeedsTodaysDateAndGetsAProcessSuffix) {
    ASSERT_EQ(ReadConfig("logfname=/var/log/sql\n"), CMS_OK);
    EXPECT_STREQ(GetTraceFileName(), "");

    const std::string prefix = "/var/log/sql" + ReadConfigOfToday([](const std::string& day) {
                                   return "logfname=/var/log/sql" + day + "\n";
                               });
    const std::string name = GetTraceFileName();
    EXPECT_TRUE(std::regex_match(name, std::regex(prefix + "\\.[0-9]+\\.txt"))) << name;
    EXPECT_NE(name.find(std::to_string(getpid()) + ".txt"), std::string::npos) << name;
}

TEST_F(AppConfigTest, UnreadableFileFailsTheRead) {
    std::filesystem::create_directories(Root() + "krwmldata/app");  // a directory, not a file
    EXPECT_EQ(ReadAppConfig(ProgramDir().c_str()), NU_ERR_FILEIO_OPEN);
}

TEST_F(AppConfigTest, DefaultLanguageIsTheFirstEntryOfDeflang) {
    NUString language;
    EXPECT_EQ(ReadDefaultLanguage(&language), -1);  // no environment
    ASSERT_EQ(BuildLayout(ProgramDir().c_str()), CMS_OK);
    EXPECT_EQ(ReadDefaultLanguage(&language), -1);  // no file

    struct Case {
        const char* text;
        int32_t want;
        const char* language;
    } cases[] = {
        {"x=en\n", 0, "en"},
        {"; comment\nlang=fr\nother=de\n", 0, "fr"},
        {"; only a comment\n", -1, ""},
        {"empty=\n", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Write("krwmldata/share/deflang", c.text);
        NUString read;
        EXPECT_EQ(ReadDefaultLanguage(&read), c.want);
        EXPECT_STREQ(read.GetValue(), c.language);
    }
}

}  // namespace
