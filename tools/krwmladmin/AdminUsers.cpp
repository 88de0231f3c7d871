// useradd and session: a user in the user table (with its private store), and a session the
// programs accept for a user.
#include <errno.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSScramble.h"
#include "cmsbase/CMSioObjSession.h"
#include "cmsdb/CMSdbFactory.h"
#include "cmsdb/CMSdbUser.h"
#include "foundation/NUFileIO.h"
#include "tools/krwmladmin/AdminCommands.h"
#include "tools/krwmladmin/AdminInstallation.h"
#include "tools/krwmladmin/AdminReport.h"

namespace {

// The user table's id, whose last-ID table hands out user ids.
constexpr const char* kUserTableId = "000000000011";
constexpr int32_t kSessionDaysToKeep = 3;

struct UserValue {
    const char* column;
    const char* label;
    const char* value;
    const char* remedy;
};

// What went wrong with the database in the middle of a command: the catalogue's sentence and
// the engine's reason.
int DatabaseFailure(const std::string& what, CMSdbConnect* conn, int32_t ret) {
    const std::string engine = conn != nullptr ? conn->ErrorMessage() : "";
    return Report(what, ResultSentence(ret) + (engine.empty() ? "" : " (" + engine + ")"),
                  "Check that the database is reachable and writable by this account, then run "
                  "the command again",
                  ret);
}

// The reason a file in `dir` could not be made, when the system left one.
std::string WithSystemReason(const std::string& sentence, int error) {
    return error != 0 ? sentence + " (" + strerror(error) + ")" : sentence;
}

}  // namespace

int UserAdd(const char* login, const char* address, const char* name) {
    std::unique_ptr<CMSdbConnect> conn = OpenDatabase();
    if (!conn) return 1;
    int32_t ret = CMS_OK;
    CMSdbUser user;
    const UserValue values[] = {
        {"COL000000002", "login name", login,
         "Choose one of letters, digits and the characters - . = @ [ ] ^ _ `"},
        {"COL000000004", "mail address", address,
         "Give the address alone, in ASCII, without spaces, quotes, brackets or , : ; \\"},
        {"COL000000001", "name", name, "Give a shorter name"}};
    for (const UserValue& field : values) {
        if ((ret = user.SetColumn(field.column, field.value)) != CMS_OK) {
            return Report(std::string(field.label) + " \"" + field.value + "\"",
                          ResultSentence(ret), field.remedy, ret);
        }
    }
    char id[16] = {};
    ret = user.InsertRecord(conn.get(), kUserTableId, false, id, nullptr);
    if (ret == DB_ERR_CONSTRAINT && GetLastErrorCode() == CMS_ERR_LOGIN_USED) {
        return Report(std::string("login name \"") + login + "\"", "it is already used",
                      "Choose another login name", CMS_ERR_LOGIN_USED);
    }
    if (ret != CMS_OK) return DatabaseFailure("adding the user " + std::string(login), conn.get(), ret);
    // The user's private store: the server makes it from the template inside this transaction;
    // a database file is copied from its template once the user is committed.
    ret = conn->Attach(GetPrivateTableMap(id), true);
    const bool copyFile = ret == DB_ERR_FILE_MISSING;
    if (ret != CMS_OK && !copyFile) {
        return DatabaseFailure("creating the private store of the new user", conn.get(), ret);
    }
    if ((ret = conn->Commit()) != CMS_OK) {
        return DatabaseFailure("committing the new user", conn.get(), ret);
    }
    errno = 0;
    if (copyFile && (ret = CMSdbUser::CreatePrivateDatabase(id)) != CMS_OK) {
        char path[1024] = {};
        GetPrivateDbPath(id, path, sizeof path);
        return Report("creating the private database " + std::string(path),
                      WithSystemReason(ResultSentence(ret), errno),
                      "Check that the database directory is writable by this account and that "
                      "its template krwmlpri.db exists (krwmladmin init)",
                      ret);
    }
    printf("%s\n", id);
    return 0;
}

int Session(const char* userId, const char* password) {
    std::unique_ptr<CMSdbConnect> conn = OpenDatabase();
    if (!conn) return 1;
    CMSdbUser user;
    int32_t ret = user.SelectById(conn.get(), userId);
    if (ret != CMS_OK) return DatabaseFailure("looking up the user " + std::string(userId), conn.get(), ret);
    if (user.RowCount() < 1) {
        return Report(std::string("user id ") + userId, "no user has this id",
                      "Give the id krwmladmin useradd printed");
    }
    char scrambled[kScrambledMax + 1];
    if ((ret = ScrambleText(password, scrambled, sizeof scrambled)) < 0) {
        return Report("the password", ResultSentence(ret), "Give a shorter password", ret);
    }
    const std::string sessions = std::string(GetShareDir()) + "session";
    CMSioObjSession session;
    errno = 0;
    if ((ret = session.CreateSession(kSessionDaysToKeep)) != CMS_OK ||
        (ret = session.StoreEntry("userid", userId, "")) != CMS_OK ||
        (ret = session.StoreEntry("pwd", scrambled, "")) != CMS_OK) {
        return Report("creating a session in " + sessions, WithSystemReason(ResultSentence(ret), errno),
                      "Check that " + sessions + " exists and is writable by this account",
                      ret);
    }
    NUFileIO io;
    errno = 0;
    if ((ret = io.FileOutValue(&session)) != CMS_OK) {
        return Report("writing the session file in " + sessions,
                      WithSystemReason(ResultSentence(ret), errno),
                      "Check that " + sessions + " is writable by this account and its file "
                      "system has space",
                      ret);
    }
    printf("%s\n", session.SessionKey());
    return 0;
}
