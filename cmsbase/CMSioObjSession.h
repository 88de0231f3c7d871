#pragma once
// The session store: one small settings file per signed-in session, named by the session
// cookie "krwmlsid".
//
// A session has a 10-digit random name and a creation time; its file is
//   <share dir><folder>/<YYYYMMDD>/<bucket>/<name>
// where the bucket is the creation minute 00..59, and "<file>.lk" marks the name as taken.
// The cookie value (the session key) is the URL-encoded scrambled form (CMSScramble.h) of the
// 20-character id YYYYMMDD + bucket + name.
//
// Result codes: -10001 null value, empty name or folder, invalid cut-off date; -10002 the key
// cannot be made; -10003 session directories cannot be created; -10004 the lock file cannot
// be created for another reason than a clash; -10010 empty cookie value; -10011 a cookie that
// does not name a session (not an id of the form above); -16 and the other NUFileIO codes when
// the session file is missing or unreadable; -20 entry missing (GetEntryValue).
#include <cstddef>
#include <cstdint>

#include "cmsbase/CMSioObjNamed.h"
#include "foundation/NUDate.h"
#include "foundation/NUString.h"

class CMSioObjSession : public CMSioObjNamed {
  public:
    // `folder` is the session folder below the share directory; null gives "session".
    explicit CMSioObjSession(const char* folder = nullptr);
    ~CMSioObjSession() override;

    // folder + "/" + YYYYMMDD + "/" + bucket + "/" + name. Returns 0, -10001 (empty name,
    // folder or creation time), -2 (does not fit).
    int32_t GetFileName(char* buffer, size_t size) override;
    // The share directory (null without environment).
    const char* GetDirectory() override;

    // Sets the creation time YYYYMMDDhhmmss. Returns the NUDateTime assignment's result.
    virtual int32_t SetCreated(const char* dateTime);

    // Loads the session named by a cookie value: decodes and unscrambles it, checks that the
    // id is exactly a valid date, a bucket 00..59 and 10 decimal digits (anything else is
    // refused before any path is built), and reads the session file without lock file.
    // Returns 0, -10001 (null), -10010 (empty), -10011 (not a session id), -33/-31 (invalid
    // date), or the read's failure (-16 missing file). Every failure means "no session".
    virtual int32_t LoadSession(const char* cookieValue);

    // Creates a new session: sweeps sessions older than `daysToKeep` days (RemoveOldSessions),
    // claims a fresh random name by creating its ".lk" file exclusively (creating the dated
    // directories, mode 0700, as needed; a name taken by another process draws a new one),
    // forgets the entries and makes the session key. The caller then stores entries, writes
    // the file with NUFileIO and sends SessionKey() as the "krwmlsid" cookie.
    // Returns 0, -10001, -10002, -10003, -10004, or a date assignment's failure.
    virtual int32_t CreateSession(int32_t daysToKeep);

    // Removes, below <share dir><folder>, every plain file and every date directory whose name
    // sorts on or before `cutOffDate` (YYYYMMDD), with all it holds; the folder itself goes
    // when it ends up empty. Anything but a directory at the folder's path is left alone. Returns 0 whatever the walk reports, or -10001 for a cut-off
    // that is not a valid date, or without a share directory.
    virtual int32_t RemoveOldSessions(const char* cutOffDate);

    // The session key (cookie value) of the last Load or Create ("" before).
    const char* SessionKey() const { return sessionKey_.GetValue(); }
    // The creation time YYYYMMDDhhmmss ("" before).
    const char* Created() const { return created_.GetValue(); }
    // The session folder name.
    const char* Folder() const { return folder_.GetValue(); }

  private:
    NUString sessionKey_;
    NUDateTime created_;
    NUString folder_;
};
