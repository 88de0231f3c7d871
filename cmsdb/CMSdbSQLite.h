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
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
    int32_t InTransaction(const char* text) override;

    // Result of the last step: -1 no statement, 100 row current, 101 rows exhausted, otherwise
    // the engine's code of the failed step (5 when busy).
    int32_t StepStatus() const { return stepStatus_; }
    // Database directory kept by Open ("" before), ending in "/" or "\" when not empty.
    const char* DatabaseDir() const { return dbDir_.c_str(); }
    // Database file name of the file the last routed statement ran on; "" when none.
    const char* CurrentFileName() const;

  protected:
    bool HasStore(const std::string& name) const override;
    int32_t OpenStore(const std::string& name, bool mustExist) override;
    int32_t RemovalListOf(const char* text, std::vector<std::string>** list) override;

  private:
    struct OpenFile;

    int32_t Route(const char* text);
    int32_t RouteTo(const char* text);
    OpenFile* FindOpenFile(const std::string& name) const;
    int32_t OpenDatabaseFile(const std::string& name, bool mustExist);
    int32_t CloseFiles();
    int32_t SendControl(const char* sql);
    int32_t Classify(int32_t code, const char* sql);
    void RecordEngineError();
    void TraceStatementFailure(const char* sql);

    int32_t busyTimeoutSeconds_ = 0;
    sqlite3_stmt* statement_ = nullptr;
    int32_t stepStatus_ = -1;
    OpenFile* current_ = nullptr;
    std::string dbDir_;
    std::vector<std::unique_ptr<OpenFile>> openFiles_;  // in the order opened
    int32_t closeStatus_ = 0;
};
