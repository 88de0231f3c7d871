#pragma once
// A second process that holds a lock on a database file, so that tests can see what the
// connection does while another CGI process is inside a transaction.
//
// The child opens the file with its own SQLite handle, runs `lockSql` (for example
// "BEGIN IMMEDIATE" for the write lock, or "BEGIN; SELECT count(*) FROM T" for a read lock
// held until the end of the transaction), reports back and keeps the lock until Release() or
// the destructor. Test programs of cmsdb and above may use it (SQLite comes through cmsdb).
//
// Create it before the test opens its own connection to the file: SQLite's lock bookkeeping
// is per process and must not be inherited by the child across fork.
#include <memory>
#include <string>

#include "tests/support/ForkedChild.h"

namespace testsupport {

class DbLockHolder {
  public:
    // Starts the child and waits until it holds the lock; a test failure when it cannot.
    DbLockHolder(const std::string& dbPath, const std::string& lockSql);
    ~DbLockHolder();
    DbLockHolder(const DbLockHolder&) = delete;
    DbLockHolder& operator=(const DbLockHolder&) = delete;

    // True once the child reported that it holds the lock.
    bool holding() const { return holding_; }
    // Ends the child's transaction (rolled back) and waits for it to exit.
    void Release();

  private:
    std::unique_ptr<ForkedChild> child_;
    bool holding_ = false;
};

}  // namespace testsupport
