#pragma once
// The user record the global environment holds as "the current user".
//
// The record itself is the data layer's user object (a row set of the user table, row 1 =
// the signed-in user, column 0 = the user's id). The environment sits below the data layer,
// so it only knows this small interface; the data layer's user object implements it (or is
// wrapped by an adapter that does) and hands ownership to SetCurrentUser.
#include <cstdint>

class CMSCurrentUser {
  public:
    virtual ~CMSCurrentUser() = default;

    // The value at `position` (counted from 0) of row `row` of the record's row set, as the
    // data layer's row sets answer it: row 0 holds the column names, row 1 the user. On
    // success returns 0 and points `*value` at text owned by the record (valid until the
    // record changes or is destroyed; may be null when the column is NULL). Any negative
    // result means "no such row or column".
    virtual int32_t GetValueAt(int32_t row, int32_t position, const char** value) = 0;
};
