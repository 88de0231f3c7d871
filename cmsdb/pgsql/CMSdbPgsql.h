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
// Kept connections. A persistent process keeps its connection between requests
// (cmsdb/CMSdbKeptSession.h) with the stores seen to exist on it, which a later request attaches
// without asking the server. What changed meanwhile shows at the next round trip and is met as
// a fresh connection would meet it: a connection the server ended while it waited is replaced
// by a fresh login before the request has run anything, and a store dropped by another process
// is asked for again at its first statement (made again from the template when the attach was
// to make it), in the same request.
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
        // Seconds to reach the server and log in, and about the time in which a connection
        // whose host vanished fails (cmsdb/pgsql/CMSdbPgConnParams.h); 0 or less: no bound.
        int32_t connectTimeoutSeconds = 0;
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

    // Takes the connection a persistent process kept, or logs in (LogIn).
    int32_t Connect();
    // Logs in afresh, closing any connection held: forgets every store seen and every session
    // setting. DB_ERR_OPEN with the server's (or libpq's) reason as state 08001.
    int32_t LogIn();
    // After a batch: whether the connection it went to was a kept one that proved dead before
    // anything of this request ran on it. The server then ran nothing of the batch, so it is
    // sent once more over a fresh login (kYes), unless that login failed (kLoginFailed).
    enum class Resend { kNo, kYes, kLoginFailed };
    Resend ResendAfterDeadKeptConnection();
    SchemaStore* CurrentSchemaStore() const;
    int32_t SchemaExists(const std::string& schema, bool* exists);
    int32_t CreateFromTemplate(const std::string& schema);
    // DB_ERR_OPEN with state 3F000: the store `schema` does not exist (an attach without
    // creation).
    int32_t RefuseMissingStore(const std::string& schema);
    // RunOnStore on `schema`, which need not be attached.
    int32_t RunOnSchema(const std::string& schema, Query statement, bool lock);
    // Runs `queries` in one round trip. Gives the result of query `keep` (or none for -1) and
    // the index of the first failed query in *failed (-1 when all succeeded); 0, or
    // DB_ERR_STATEMENT when the batch could not be sent (the failure is recorded).
    int32_t RunBatch(const std::vector<Query>& queries, int keep, Result* kept, int* failed);

    // One statement on the current store is one round trip: a pipeline of the steps below, in
    // this order, each present only when needed. The server runs a pipeline's queries in
    // order and skips every query after the first that fails, so when query k failed, those
    // before k ran and held, and none after k ran. Each step's position is -1 when absent.
    //   begin      "BEGIN": `write` and no transaction open (inTransaction_ false). After the
    //              batch the transaction is open iff it was, or BEGIN ran (failed != begin).
    //   session    search path (the store) and lock wait: when sessionSettings_ differ from
    //              the store's. sessionSettings_ names what the session holds only after a
    //              batch in which every step ran; any failure forgets them (the step may not
    //              have run, or a rollback may undo it).
    //   lock       the store's write lock, between SAVEPOINT and RELEASE: `lock` (only ever
    //              with `write`) and the lock not held (store->inTransaction false). Held
    //              from the moment its RELEASE ran (failed < 0 or failed > lock + 1) until the
    //              transaction ends.
    //   statement  the statement, between SAVEPOINT and RELEASE when `guarded` (a
    //              transaction is open or begins here); `keep` of RunBatch. A guarded step that
    //              failed is rolled back to its own savepoint and the transaction goes on; a
    //              failed BEGIN or session step has no savepoint, and aborts (and ends) an
    //              open transaction.
    // The values the queries point at live in the batch, which therefore never moves.
    struct StoreBatch {
        StoreBatch() = default;
        StoreBatch(const StoreBatch&) = delete;
        StoreBatch& operator=(const StoreBatch&) = delete;
        std::vector<Query> queries;
        int begin = -1;
        int session = -1;
        int lock = -1;
        int statement = -1;
        bool guarded = false;
        std::string path, wait;  // the session step's values
        std::string settings;    // SessionSettingsOf them, for sessionSettings_
    };
    // Builds the batch of `statement` from the connection's state, changing nothing.
    void PlanStoreBatch(const Query& statement, bool write, bool lock, StoreBatch* batch);
    // Carries the effects of a sent batch whose first failed query is `failed` (-1: none)
    // over to the connection's state, by the rules above, and undoes a failed guarded step.
    // 0, or the failure's code.
    int32_t SettleStoreBatch(const StoreBatch& batch, int failed);
    // Runs `statement` on the current store (write: inside the request's transaction, taking
    // the store's write lock first when `lock`). A kept connection found dead is replaced
    // (ResendAfterDeadKeptConnection); a store attached from memory that proves gone at its
    // first statement is handled by RecoverMissingStore.
    int32_t RunOnStore(const Query& statement, bool write, bool lock, Result* kept);
    // The current store, attached from this connection's memory, was found missing by its
    // first statement (`failure`, that statement's code): asks the server as a fresh
    // connection's attach would, refuses it (RefuseMissingStore) or makes it from the template
    // as that attach would, then runs `statement` again. `failure` when the store exists (a
    // table of it is missing).
    int32_t RecoverMissingStore(const Query& statement, bool write, bool lock, Result* kept,
                                int32_t failure);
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
    // Taken from the kept slot, and no batch has come back over it in this request yet.
    bool keptUnproven_ = false;
};
