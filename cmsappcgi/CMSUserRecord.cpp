#include "cmsappcgi/CMSUserRecord.h"

#include <utility>

#include "cmsdb/CMSdbUser.h"

CMSUserRecord::CMSUserRecord(std::unique_ptr<CMSdbUser> user) : user_(std::move(user)) {}

CMSUserRecord::~CMSUserRecord() = default;

int32_t CMSUserRecord::GetValueAt(int32_t row, int32_t position, const char** value) {
    return user_->GetValueAt(row, position, value);
}
