#pragma once
// CMSdbPgsql: the connection of cmsdb/CMSdbConnect.h over a PostgreSQL server (libpq).
//
// Stores. Where SQLite keeps a store in a file of the database directory, the server keeps it
// in a schema of one database: the common tables in "krwmlcom", the private-database template
// in "krwmlpri", each user's private tables in "krwmlpri<user id>" (the file name without
// ".db"). Routing (CMSdbConnect.h) picks a store, and the statement runs with that schema as its
// search path, so its unqualified table names name the tables the file would hold. A store
// attached with the must-exist check that the server lacks is created at once from the private
// template (everything it holds: tables, keys, indexes, rows, foreign keys, triggers), under
// its lock inside the request's transaction, where SQLite's caller copies the template file.
// Deleting a user drops the store in that transaction too (RemoveStore).
//
// Transactions. One server transaction covers every store of the request: the first modifying
// statement sends BEGIN, Commit and Rollback end it. Each store still has its write lock, as a
// SQLite file has: the first modifying statement on a store, or BeginImmediate, takes it (an
// advisory lock of the transaction), so writers of one store take turns exactly as on SQLite and
// ID allocation reads and stores its last ID alone, across processes and hosts. Waiting for a
// lock is bounded by the busy timeout (the server's lock_timeout; 0 or less fails at once).
// Inside the transaction every statement runs under a savepoint, so a failed statement leaves
// the transaction usable, as on SQLite.
//
// Errors carry the server's SQLSTATE: ErrorCode() is PgStateNumber of it, ErrorMessage() the
// state followed by the server's message. A lost or refused connection is state 08006/08001.
// The password is handed to libpq only; it is never traced or recorded.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "cmsdb/CMSdbConnect.h"

// libpq's handles, declared as libpq-fe.h declares them.
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

class CMSdbPgsql : public CMSdbConnect {
  public:
    // Where and as whom to log in; empty fields take libpq's defaults (its environment and
    // the local socket).
    struct Login {
        std::string host;  // host name, address, or the directory of the server's socket
        std::string port;
        std::string database;
        std::string user;
        std::string password;
        std::string sslMode;      // libpq's sslmode: whether and how to use TLS
        std::string sslRootCert;  // libpq's sslrootcert: the authorities to trust
    };

    // `templateStore` names the private-database template store ("krwmlpri.db").
    CMSdbPgsql(Login login, std::string templateStore);
    // Performs Close.
    ~CMSdbPgsql() override;

    // `dbDir` is not used: the stores are schemas of the server. Connects (failure:
    // DB_ERR_OPEN with the server's reason), then attaches `routingKeys`; a store the server
    // lacks is DB_ERR_OPEN too.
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
    // Drops the user's store (schema) inside the request's transaction, under its write lock:
    // a rollback keeps it. Only stores named like the template with a suffix (a user's).
    int32_t RemoveStore(const char* text, const char* path) override;

  protected:
    int32_t OpenStore(const std::string& name, bool mustExist) override;

  private:
    struct SchemaStore;
    struct Query {
        std::string sql;
        std::vector<const char*> params;  // $1, $2...; a null value is SQL NULL
    };
    struct PgResultFree {
        void operator()(PGresult* result) const;
    };
    using Result = std::unique_ptr<PGresult, PgResultFree>;

    int32_t Connect();
    // Schema of the current store.
    const std::string& CurrentSchema() const;
    int32_t SchemaExists(const std::string& schema, bool* exists);
    int32_t CreateFromTemplate(const std::string& schema);
    // RunOnStore on `schema`, which need not be attached.
    int32_t RunOnSchema(const std::string& schema, Query statement, bool lock);
    // Runs `queries` in one round trip. Gives the result of query `keep` (or none for -1) and
    // the index of the first failed query in *failed (-1 when all succeeded); 0, or
    // DB_ERR_STATEMENT when the batch could not be sent (the failure is recorded).
    int32_t RunBatch(const std::vector<Query>& queries, int keep, Result* kept, int* failed);
    // Runs `statement` on the current store inside the request's transaction when `write` (and
    // under a savepoint whenever a transaction is open), setting the store's search path first
    // and taking the store's write lock first when `lock` and not yet held.
    int32_t RunOnStore(Query statement, bool write, bool lock, Result* kept);
    int32_t SendControl(const char* sql);
    void RecordResultError(const PGresult* result);
    void RecordConnectionError(const char* sqlstate);
    void ForgetTransaction();

    Login login_;
    std::string templateStore_;
    PGconn* conn_ = nullptr;
    std::string keepKey_;  // key of the connection among kept sessions; "" when not kept
    int32_t busyTimeoutSeconds_ = 0;
    Result result_;  // rows of the current SELECT
    int row_ = 0;
    std::string lastState_;  // SQLSTATE of the last recorded failure
    // Search path and lock wait the session holds (SessionSettingsOf); "" when unknown.
    std::string sessionSettings_;
    // Schemas seen to exist, outside any transaction, on this connection.
    std::unordered_set<std::string> knownSchemas_;
    bool inTransaction_ = false;
};
