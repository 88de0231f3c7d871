#include "tests/support/DbLockHolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Runs in the child: lock, report one byte ('1' held, '0' failed), wait for the parent to
// close its end, then give the lock up. Never returns.
[[noreturn]] void HoldLock(const std::string& dbPath, const std::string& lockSql, int readyFd,
                           int releaseFd) {
    sqlite3* db = nullptr;
    bool held = sqlite3_open(dbPath.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, lockSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    char status = held ? '1' : '0';
    if (write(readyFd, &status, 1) != 1) _exit(2);
    char ignored;
    while (read(releaseFd, &ignored, 1) > 0) {
    }
    sqlite3_close_v2(db);
    _exit(held ? 0 : 1);
}

}  // namespace

DbLockHolder::DbLockHolder(const std::string& dbPath, const std::string& lockSql) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    child_ = fork();
    if (child_ < 0) {
        ADD_FAILURE() << "fork failed";
        return;
    }
    if (child_ == 0) {
        close(ready[0]);
        close(release[1]);
        HoldLock(dbPath, lockSql, ready[1], release[0]);
    }
    close(ready[1]);
    close(release[0]);
    releaseFd_ = release[1];
    char status = '0';
    if (read(ready[0], &status, 1) != 1 || status != '1') {
        ADD_FAILURE() << "the lock holder could not run: " << lockSql;
    } else {
        holding_ = true;
    }
    close(ready[0]);
}

DbLockHolder::~DbLockHolder() {
    Release();
}

void DbLockHolder::Release() {
    if (releaseFd_ >= 0) close(releaseFd_);
    releaseFd_ = -1;
    if (child_ > 0) {
        int status = 0;
        waitpid(child_, &status, 0);
    }
    child_ = -1;
    holding_ = false;
}

}  // namespace testsupport
