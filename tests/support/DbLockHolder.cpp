#include "tests/support/DbLockHolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace testsupport {

DbLockHolder::DbLockHolder(const std::string& dbPath, const std::string& lockSql)
    : child_(std::make_unique<ForkedChild>([&](ForkedChild& self) {
          sqlite3* db = nullptr;
          const bool held =
              sqlite3_open(dbPath.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, lockSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
          if (held) {
              self.Ready();
              self.WaitRelease();
          }
          sqlite3_close_v2(db);
          return held ? 0 : 1;
      })) {
    holding_ = child_->WaitReady();
    if (!holding_) ADD_FAILURE() << "the lock holder could not run: " << lockSql;
}

DbLockHolder::~DbLockHolder() { Release(); }

void DbLockHolder::Release() {
    if (child_ != nullptr) {
        child_->Release();
        child_->Wait();
    }
    holding_ = false;
}

}  // namespace testsupport
