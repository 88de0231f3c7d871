#pragma once
// The suite's user table: the common data table "KRWML_TBL000000000011" (table directory
// "000000000011/"), and the files that belong to a user.
//
// Columns with rules of their own:
//   ID            the user's 12-character ID
//   COL000000001  user column 1, handed out as stored
//   COL000000002  login name: only "-", ".", digits, "=", "@", letters, "[", "]", "^", "_"
//                 and "`"; stored in lower case; unique. A user without a login name stores
//                 the placeholder "*" + ID, which reads as an empty login name everywhere
//                 this class hands values out.
//   COL000000004  address: no byte of 128 or more, no control byte (below 0x20, 0x7F), no
//                 double quote and none of ( ) , : ; < = > [ \ ]; leading spaces are dropped;
//                 no space after the first other character.
// A user owns, besides the row: the private database file (database directory +
// "krwmlpri<id>.db"), the user directory (share + "user/<id>"), the user data directory
// (data + "user/<id>") and the record directory (file directory + "000000000011/<id>").
//
// Result codes (besides those of the connection, CMSdbTable and CMSdbData, passed on):
//   -10002 out of memory in the address check
//   -10005 the private-database template could not be copied
//   -10012 the object has no table name
//   -10013 address with a space after its first character
//   -10014 login name with a character outside the allowed set
//   -10055 the user's private database file cannot be removed: its path holds something
//          else than a plain file (also stored as the process-wide last error code)
//   -10301 address with an 8-bit character
//   -10302 address with a control byte, a double quote or one of ( ) , : ; < = > [ \ ]
//   -1099  a user id that cannot name a file (empty, ".", "..", or holding "/" or "\")
// A login name already used by another user fails the insert with -1012 and stores -10053 as
// the process-wide last error code. Failures are reported on the diagnostic trail.
#include <cstdint>

#include "cmsbase/CMSCurrentUser.h"
#include "cmsdb/CMSdbData.h"
#include "foundation/NUString.h"

class CMSdbConnect;
class CMSdbColumn;

// The record of SelectById is what the global environment keeps as the current user
// (SetCurrentUser takes ownership): row 1, position 0 is the user's id.
class CMSdbUser : public CMSdbData, public CMSCurrentUser {
  public:
    // The user table with the prefix "KRWML"; login name empty, login position unknown.
    CMSdbUser();
    ~CMSdbUser() override;

    // Reads the user `userId` (bound, never spliced): RowCount() is 1 when found, 0 when not;
    // row 1 holds ID, COL000000001, COL000000004, COL000000002 (placeholder read as empty).
    // -10012 without a table name.
    int32_t SelectById(CMSdbConnect* conn, const char* userId);

    // COL000000002: a non-empty value is checked (-10014, also stored as the last error code)
    // and stored lower-cased as the login name field and the column value; an empty value
    // only clears the login name field. COL000000004: a non-empty value is checked (-10301,
    // -10302, -10013, also stored as the last error code) and set without its leading spaces.
    // Other columns as CMSdbTable::SetColumn.
    int32_t SetColumn(const char* column, const char* value) override;

    // CMSdbTable::Select, then remembers the position of COL000000002.
    int32_t Select(CMSdbConnect* conn, int32_t first, int32_t last) override;

    // As CMSdbTable's (and the current-user interface's); a login placeholder in the row set is
    // emptied in place when it is handed out, so it reads as empty from then on.
    int32_t GetValueAt(int32_t row, int32_t position, const char** out) override;
    int32_t GetValue(int32_t row, const char* column, const char** out) override;

    // Inserts a user with a new ID from the last-ID table of `tableId` (column -1; stored).
    // Without a login name (SetColumn of COL000000002 with a non-empty value) the placeholder
    // is stored. `sequence` and `givenId` are ignored. `outId` (at least 13 bytes, may be
    // null) receives the ID on success.
    int32_t InsertRecord(CMSdbConnect* conn, const char* tableId, bool sequence, char* outId,
                         const char* givenId) override;

    // Deletes the users whose `keyColumn` (default "ID") equals `keyValue` and schedules each
    // one's private database file and directories for removal when the user table's file
    // commits (kept when it rolls back or its COMMIT fails; removal results are ignored). A
    // private database path that holds anything but a plain file gives -10055 at once.
    // `columns` is not used: a user's record directory is removed as a whole.
    int32_t DeleteByKey(CMSdbConnect* conn, const char* keyColumn, const char* keyValue,
                        CMSdbColumn* columns) override;

    // True while the login name field is empty; ClearLogin empties it.
    virtual bool IsLoginEmpty() const;
    virtual void ClearLogin();

    // Copies the private-database template (database directory + "krwmlpri.db") to the
    // private database file of `userId` (null or empty: the current user of the global
    // environment). Never overwrites an existing file: -10005 then, as for any copy failure.
    // Creates the file with mode 0600, whole or not at all (see PlatformCopyFile). Path errors of
    // the environment are passed on.
    static int32_t CreatePrivateDatabase(const char* userId);

  private:
    int32_t SetLoginColumn(const char* value);
    int32_t SetAddressColumn(const char* value);
    int32_t RemoveUserFilesOnCommit(CMSdbConnect* conn, const char* userId);
    void HideLoginPlaceholder(int32_t row);

    NUString login_;
    int32_t loginPosition_ = -1;
};
