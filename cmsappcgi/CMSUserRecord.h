#pragma once
// The signed-in user's record as the global environment holds it: the user table's row set
// (row 1 = the user, column 0 = the user's id) behind the environment's small current-user
// interface, which cannot name the data layer itself.
#include <cstdint>
#include <memory>

#include "cmsbase/CMSCurrentUser.h"

class CMSdbUser;

class CMSUserRecord : public CMSCurrentUser {
  public:
    // Takes ownership of `user`, whose row set holds the user read by SelectById.
    explicit CMSUserRecord(std::unique_ptr<CMSdbUser> user);
    ~CMSUserRecord() override;

    // The row set's value (row 0: column names, row 1: the user). 0, or a negative code of
    // the row set when there is no such row or column.
    int32_t GetValueAt(int32_t row, int32_t position, const char** value) override;

  private:
    std::unique_ptr<CMSdbUser> user_;
};
