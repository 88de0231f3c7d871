#pragma once
// CMSdbSQLite: the connection of cmsdb/CMSdbConnect.h over SQLite 3 database files.
//
// Routing (CMSdbConnect.h) picks a database file: a store is a file of the database directory.
//
// Locking. Files stay open from Attach to Close. A SELECT takes no transaction; the first
// modifying statement on a file sends a deferred BEGIN, BeginImmediate takes the write lock at
// once. Waiting for another process's lock is SQLite's busy timeout; when it runs out the
// operation reports DB_ERR_BUSY. Transactions end only through Commit, Rollback or Close.
//
// Errors of the engine are classified as: busy/locked DB_ERR_BUSY; a message containing
// "violates foreign key" (raised by the schema's triggers) DB_ERR_FOREIGN_KEY; any other
// constraint failure, uniqueness included, DB_ERR_CONSTRAINT; the rest DB_ERR_STATEMENT.
#include <string>

#include "cmsdb/CMSdbConnect.h"

struct sqlite3;
struct sqlite3_stmt;

class CMSdbSQLite : public CMSdbConnect {
  public:
    CMSdbSQLite();
    // Performs Close.
    ~CMSdbSQLite() override;

    int32_t Open(const char* dbDir, const char* fileDir, const NUParamList* routingKeys,
                 int32_t busyTimeoutSeconds) override;
    int32_t Close() override;
    int32_t Execute(const char* sql, const char* param) override;
    int32_t ColumnCount() override;
    int32_t ColumnName(char* buffer, int32_t index) override;
    int32_t ColumnText(int32_t index, const char** text, size_t* length) override;
    int32_t Fetch() override;
    bool IsEnd() override;
    int32_t EndStatement() override;
    int32_t Commit() override;
    int32_t Rollback() override;
    int32_t BeginImmediate(const char* text) override;

    // Result of the last step: -1 no statement, 100 row current, 101 rows exhausted, otherwise
    // the engine's code of the failed step (5 when busy).
    int32_t StepStatus() const { return stepStatus_; }
    // Database directory kept by Open ("" before), ending in "/" or "\" when not empty.
    const char* DatabaseDir() const { return dbDir_.c_str(); }

  protected:
    int32_t OpenStore(const std::string& name, bool mustExist) override;

  private:
    struct OpenFile;

    static sqlite3* HandleOf(const Store* store);
    sqlite3* CurrentHandle() const { return HandleOf(CurrentStore()); }
    int32_t CloseFiles();
    int32_t SendControl(const char* sql);
    int32_t Classify(int32_t code, const char* sql);
    void RecordEngineError();

    int32_t busyTimeoutSeconds_ = 0;
    sqlite3_stmt* statement_ = nullptr;
    int32_t stepStatus_ = -1;
    std::string dbDir_;
    int32_t closeStatus_ = 0;
};
