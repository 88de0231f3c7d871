#include "cmsdb/pgsql/CMSdbPgsql.h"

#include <libpq-fe.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbKeptSession.h"
#include "cmsdb/CMSdbSqlText.h"
#include "cmsdb/pgsql/CMSdbPgDialect.h"
#include "cmsdb/pgsql/CMSdbPgLogin.h"
#include "cmsdb/pgsql/CMSdbPgStoreCopy.h"
#include "foundation/NUParamList.h"
#include "tmcom/comCgiFile.h"

namespace {

// The write lock of a store: an advisory lock of the transaction keyed by the suite's lock
// class and the store's schema name.
constexpr char kStoreLockSql[] = "SELECT pg_advisory_xact_lock(7300, hashtext($1))";
// Search path (the store) and lock wait of the session, set together whenever the store
// changes or the server may have undone them (a rollback).
constexpr char kSessionSql[] =
    "SELECT set_config('search_path', $1, false), set_config('lock_timeout', $2, false)";
constexpr char kSavepoint[] = "SAVEPOINT krwml_statement";
constexpr char kRelease[] = "RELEASE SAVEPOINT krwml_statement";
constexpr char kRollbackToSavepoint[] = "ROLLBACK TO SAVEPOINT krwml_statement";

// Connection states of a failed connection attempt and of a connection lost in use.
constexpr char kStateCannotConnect[] = "08001";
constexpr char kStateConnectionLost[] = "08006";

// Key of a server connection among kept sessions (cmsdb/CMSdbKeptSession.h): every login
// value, so that a changed setting connects afresh. Held in memory only, never traced.
std::string KeepKeyOf(const CMSdbPgsql::Login& login) {
    return std::string("pgsql") + '\0' + login.host + '\0' + login.port + '\0' + login.database +
           '\0' + login.user + '\0' + login.password + '\0' + login.sslMode + '\0' +
           login.sslRootCert + '\0' + std::to_string(login.connectTimeoutSeconds);
}

// A server connection kept for the next request, with what this process knows of it: the
// stores seen to exist outside any transaction (so a later request attaches them without
// asking the server again) and the session settings it holds.
struct KeptConnection {
    PGconn* conn;
    std::unordered_set<std::string> knownSchemas;
    std::string sessionSettings;
};

// Connected, nothing pending or unread (a connection the server has closed shows here), no
// transaction open, still in pipeline mode.
bool ConnectionIsIdle(PGconn* conn) {
    return PQstatus(conn) == CONNECTION_OK && PQconsumeInput(conn) == 1 && !PQisBusy(conn) &&
           PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE &&
           PQpipelineStatus(conn) == PQ_PIPELINE_ON;
}

bool KeptIsIdle(void* handle) {
    return ConnectionIsIdle(static_cast<KeptConnection*>(handle)->conn);
}

void FinishConnection(void* handle) {
    auto* kept = static_cast<KeptConnection*>(handle);
    PQfinish(kept->conn);
    delete kept;
}

// Session settings as remembered: the store's schema and the lock wait.
std::string SessionSettingsOf(const std::string& schema, const std::string& wait) {
    return schema + '\n' + wait;
}

// States of a statement that found its store's schema or tables gone (dropped by another
// process since this connection saw them).
bool NamesAMissingStore(const std::string& sqlstate) {
    return sqlstate == "3F000" || sqlstate == "42P01";
}

}  // namespace

// A store as the schema that holds it.
struct CMSdbPgsql::SchemaStore : Store {
    SchemaStore(std::string storeName, std::string schemaName)
        : Store(std::move(storeName)), schema(std::move(schemaName)) {}
    std::string schema;
    // Attached to be made from the template when missing (Attach's mustExist).
    bool createIfMissing = false;
    // Seen to exist by the server in this request: asked at its attach, made, or a statement
    // on it succeeded. Unconfirmed, it was attached from this connection's memory.
    bool confirmed = false;
};

void CMSdbPgsql::PgResultFree::operator()(PGresult* result) const { PQclear(result); }

CMSdbPgsql::CMSdbPgsql(Login login, std::string templateStore)
    : login_(std::move(login)), templateStore_(std::move(templateStore)) {}

CMSdbPgsql::~CMSdbPgsql() { Close(); }

CMSdbPgsql::SchemaStore* CMSdbPgsql::CurrentSchemaStore() const {
    return static_cast<SchemaStore*>(CurrentStore());
}

int32_t CMSdbPgsql::Open(const char* /*dbDir*/, const char* fileDir, const NUParamList* routingKeys,
                         int32_t busyTimeoutSeconds) {
    if (SetFileDir(fileDir) != CMS_OK) return DB_ERR_NO_MEMORY;
    busyTimeoutSeconds_ = busyTimeoutSeconds;
    if (routingKeys == nullptr) return DB_ERR_ARGUMENT;
    if (conn_ == nullptr) {
        int32_t ret = Connect();
        if (ret != CMS_OK) return ret;
    }
    return Attach(routingKeys, false);
}

int32_t CMSdbPgsql::Connect() {
    Trace("open db=[%s:%s/%s]\n", login_.host.c_str(), login_.port.c_str(),
          login_.database.c_str());
    // A persistent process keeps its server connection, with the stores known to exist on it
    // and the session settings it holds.
    keepKey_ = CMSdbKeepingSessions() ? KeepKeyOf(login_) : std::string();
    if (auto* kept = static_cast<KeptConnection*>(CMSdbTakeSession(keepKey_, KeptIsIdle))) {
        conn_ = kept->conn;
        knownSchemas_.swap(kept->knownSchemas);
        sessionSettings_.swap(kept->sessionSettings);
        delete kept;
        // Idle as far as can be seen without a round trip: the first batch proves it.
        keptUnproven_ = true;
        return CMS_OK;
    }
    return LogIn();
}

int32_t CMSdbPgsql::LogIn() {
    PQfinish(conn_);
    conn_ = nullptr;
    knownSchemas_.clear();
    sessionSettings_.clear();
    keptUnproven_ = false;
    try {
        std::string reason;
        conn_ = PgLogIn(login_, &reason);
        if (conn_ != nullptr && PQenterPipelineMode(conn_) != 1) {
            reason = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
        }
        if (conn_ == nullptr) {
            lastState_ = kStateCannotConnect;
            RecordError(PgStateNumber(kStateCannotConnect), (lastState_ + " " + reason).c_str());
            return DB_ERR_OPEN;
        }
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

CMSdbPgsql::Resend CMSdbPgsql::ResendAfterDeadKeptConnection() {
    if (!keptUnproven_ || PQstatus(conn_) == CONNECTION_OK) return Resend::kNo;
    // The server ended the kept connection while it waited (a restart, an administrator):
    // nothing of this request reached it, so the batch goes once more over a fresh login.
    Trace("kept connection lost: %s\n", ErrorMessage());
    return LogIn() == CMS_OK ? Resend::kYes : Resend::kLoginFailed;
}

int32_t CMSdbPgsql::OpenStore(const std::string& name, bool mustExist) {
    auto store = std::make_unique<SchemaStore>(name, PgSchemaOfStore(name));
    if (store->schema.empty()) {
        RecordError(0, ("store name not usable as a schema: " + name).c_str());
        return DB_ERR_OPEN;
    }
    Trace("open db=[%s]\n", store->schema.c_str());
    // A store seen to exist on this connection is not asked for again: a user's store is
    // dropped only with the user, whose requests no longer attach it, and a statement that
    // finds it gone makes the connection forget it.
    const bool known = knownSchemas_.count(store->schema) > 0;
    bool exists = known;
    if (!exists) {
        if (SchemaExists(store->schema, &exists) != CMS_OK) return DB_ERR_OPEN;
        // Inside a transaction the store may be one this transaction made and may yet undo.
        if (exists && !inTransaction_) knownSchemas_.insert(store->schema);
    }
    if (!exists && !mustExist) return RefuseMissingStore(store->schema);
    if (!exists) {
        int32_t ret = CreateFromTemplate(store->schema);
        if (ret != CMS_OK) return ret;
        store->inTransaction = true;  // created under its write lock
    }
    store->createIfMissing = mustExist;
    store->confirmed = !known;
    AddStore(std::move(store));
    return CMS_OK;
}

int32_t CMSdbPgsql::RefuseMissingStore(const std::string& schema) {
    std::string message = "3F000 schema " + schema + " does not exist";
    lastState_ = "3F000";
    RecordError(PgStateNumber("3F000"), message.c_str());
    return DB_ERR_OPEN;
}

int32_t CMSdbPgsql::SchemaExists(const std::string& schema, bool* exists) {
    for (;;) {
        Result rows;
        int failed = -1;
        int32_t ret = RunBatch(
            {{"SELECT 1 FROM pg_namespace WHERE nspname = $1", {schema.c_str()}}}, 0, &rows,
            &failed);
        const Resend resend = ResendAfterDeadKeptConnection();
        if (resend == Resend::kYes) continue;
        if (resend == Resend::kLoginFailed) return DB_ERR_OPEN;
        if (ret != CMS_OK || failed >= 0) return DB_ERR_STATEMENT;
        *exists = PQntuples(rows.get()) > 0;
        return CMS_OK;
    }
}

int32_t CMSdbPgsql::RunOnSchema(const std::string& schema, Query statement, bool lock) {
    SchemaStore owner("", schema);
    owner.confirmed = true;
    Store* previous = CurrentStore();
    SetCurrentStore(&owner);
    Result ignored;
    int32_t ret = RunOnStore(std::move(statement), true, lock, &ignored);
    SetCurrentStore(previous);
    return ret;
}

int32_t CMSdbPgsql::CreateFromTemplate(const std::string& schema) {
    const std::string source = PgSchemaOfStore(templateStore_);
    // Processes attaching the same new store take turns on its write lock; the one that comes
    // second finds the schema made.
    int32_t ret = RunOnSchema(schema, {kStoreLockSql, {schema.c_str()}}, false);
    if (ret != CMS_OK) return ret == DB_ERR_BUSY ? ret : DB_ERR_OPEN;
    bool exists = false;
    if (SchemaExists(schema, &exists) != CMS_OK) return DB_ERR_OPEN;
    if (exists) return CMS_OK;

    std::vector<Query> batch = {{kSavepoint, {}},
                                {"SELECT set_config('krwml.copy_source', $1, true), "
                                 "set_config('krwml.copy_target', $2, true)",
                                 {source.c_str(), schema.c_str()}},
                                {kPgCopyStoreSql, {}},
                                {kRelease, {}}};
    int failed = -1;
    ret = RunBatch(batch, -1, nullptr, &failed);
    // The copy ran with search paths of its own.
    sessionSettings_.clear();
    if (ret != CMS_OK) return DB_ERR_OPEN;
    if (failed >= 0) {
        RunBatch({{kRollbackToSavepoint, {}}, {kRelease, {}}}, -1, nullptr, &failed);
        return DB_ERR_OPEN;
    }
    return CMS_OK;
}

int32_t CMSdbPgsql::RemoveStore(const char* text, const char* path) {
    if (text == nullptr || path == nullptr || *path == '\0') return DB_ERR_ARGUMENT;
    const char* slash = strrchr(path, '/');
    const std::string schema = PgSchemaOfStore(slash != nullptr ? slash + 1 : path);
    const std::string templateSchema = PgSchemaOfStore(templateStore_);
    // Only a user's store made from the template: never the template or the common store.
    if (schema.size() <= templateSchema.size() ||
        schema.compare(0, templateSchema.size(), templateSchema) != 0) {
        RecordError(0, "not a private store");
        return DB_ERR_ARGUMENT;
    }
    int32_t ret = Route(text);
    if (ret != CMS_OK) return ret;
    Trace("drop db=[%s]\n", schema.c_str());
    try {
        knownSchemas_.erase(schema);
        // Under the store's write lock, as its creation, inside the request's transaction.
        return RunOnSchema(
            schema, {"DROP SCHEMA IF EXISTS " + PgQuotedName(schema) + " CASCADE", {}}, true);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbPgsql::RunBatch(const std::vector<Query>& queries, int keep, Result* kept,
                             int* failed) {
    *failed = -1;
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
        RecordConnectionError(kStateConnectionLost);
        return DB_ERR_STATEMENT;
    }
    // Values are written into statements with their quotes doubled: never sent to a session
    // that would read a backslash as an escape (the login turned that reading off).
    if (!PgStringsAreStandard(conn_)) {
        lastState_ = "22P06";
        RecordError(PgStateNumber("22P06"),
                    "22P06 the session reads backslashes in string literals as escapes "
                    "(standard_conforming_strings off); the statement is not sent");
        return DB_ERR_STATEMENT;
    }
    for (const Query& query : queries) {
        if (PQsendQueryParams(conn_, query.sql.c_str(), static_cast<int>(query.params.size()),
                              nullptr, query.params.data(), nullptr, nullptr, 0) != 1) {
            RecordConnectionError(kStateConnectionLost);
            return DB_ERR_STATEMENT;
        }
    }
    if (PQpipelineSync(conn_) != 1) {
        RecordConnectionError(kStateConnectionLost);
        return DB_ERR_STATEMENT;
    }
    // Each query gives its results followed by a null; the batch ends with the sync point.
    int index = 0;
    for (;;) {
        PGresult* result = PQgetResult(conn_);
        if (result == nullptr) {
            if (PQstatus(conn_) != CONNECTION_OK) {
                if (*failed < 0) *failed = index;
                RecordConnectionError(kStateConnectionLost);
                return CMS_OK;
            }
            ++index;
            continue;
        }
        ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            keptUnproven_ = false;
            break;
        }
        if (status == PGRES_FATAL_ERROR && *failed < 0) {
            *failed = index;
            RecordResultError(result);
        } else if (index == keep && *failed < 0 && kept != nullptr &&
                   (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)) {
            kept->reset(result);
            continue;
        }
        PQclear(result);
    }
    return CMS_OK;
}

void CMSdbPgsql::PlanStoreBatch(const Query& statement, bool write, bool lock,
                                StoreBatch* batch) {
    const SchemaStore* store = CurrentSchemaStore();
    std::vector<Query>& queries = batch->queries;
    batch->path = PgQuotedName(store->schema);
    const int32_t seconds =
        busyTimeoutSeconds_ > INT_MAX / 1000 ? INT_MAX / 1000 : busyTimeoutSeconds_;
    // A wait of 0 would be no limit on the server: the shortest wait stands for none.
    batch->wait = std::to_string(seconds > 0 ? seconds * 1000 : 1) + "ms";
    batch->settings = SessionSettingsOf(store->schema, batch->wait);
    batch->guarded = write || inTransaction_;
    if (write && !inTransaction_) {
        batch->begin = static_cast<int>(queries.size());
        queries.push_back({"BEGIN", {}});
    }
    if (sessionSettings_ != batch->settings) {
        batch->session = static_cast<int>(queries.size());
        queries.push_back({kSessionSql, {batch->path.c_str(), batch->wait.c_str()}});
    }
    // The lock and the statement each under their own savepoint: a lock that is not granted
    // in time, or a failed statement, undoes only itself.
    if (lock && !store->inTransaction) {
        queries.push_back({kSavepoint, {}});
        batch->lock = static_cast<int>(queries.size());
        queries.push_back({kStoreLockSql, {store->schema.c_str()}});
        queries.push_back({kRelease, {}});
    }
    if (batch->guarded) queries.push_back({kSavepoint, {}});
    batch->statement = static_cast<int>(queries.size());
    queries.push_back(statement);
    if (batch->guarded) queries.push_back({kRelease, {}});
}

int32_t CMSdbPgsql::SettleStoreBatch(const StoreBatch& batch, int failed) {
    SchemaStore* store = CurrentSchemaStore();
    // BEGIN ran: the request's transaction is open, whatever came after it.
    if (batch.begin >= 0 && failed != batch.begin) inTransaction_ = true;
    // The lock's savepoint was released: the lock is held until the transaction ends.
    if (batch.lock >= 0 && (failed < 0 || failed > batch.lock + 1)) store->inTransaction = true;
    if (failed < 0) {
        if (batch.session >= 0) sessionSettings_ = batch.settings;
        store->confirmed = true;
        return CMS_OK;
    }
    // The session step may not have run, or a rollback may undo it.
    sessionSettings_.clear();
    if (NamesAMissingStore(lastState_)) knownSchemas_.erase(store->schema);
    if (failed == batch.begin) return DB_ERR_BEGIN;
    const int32_t code = PgClassifyState(lastState_.c_str(), ErrorMessage());
    if (PQstatus(conn_) != CONNECTION_OK) return code;
    if (failed == batch.session) {
        // Without a savepoint of its own, its failure aborted an open transaction.
        if (inTransaction_) Rollback();
        return code;
    }
    // The failed step (the lock or the statement) is undone back to its own savepoint; the
    // transaction goes on as on SQLite.
    if (batch.guarded) {
        int ignored = -1;
        RunBatch({{kRollbackToSavepoint, {}}, {kRelease, {}}}, -1, nullptr, &ignored);
    }
    return code;
}

int32_t CMSdbPgsql::RunOnStore(const Query& statement, bool write, bool lock, Result* kept) {
    try {
        for (;;) {
            StoreBatch batch;
            PlanStoreBatch(statement, write, lock, &batch);
            int failed = -1;
            int32_t ret = RunBatch(batch.queries, batch.statement, kept, &failed);
            const Resend resend = ResendAfterDeadKeptConnection();
            if (resend == Resend::kYes) continue;
            if (resend == Resend::kLoginFailed) return DB_ERR_OPEN;
            if (ret != CMS_OK) {
                sessionSettings_.clear();
                return ret;
            }
            ret = SettleStoreBatch(batch, failed);
            SchemaStore* store = CurrentSchemaStore();
            if (ret != CMS_OK && !store->confirmed && NamesAMissingStore(lastState_)) {
                return RecoverMissingStore(statement, write, lock, kept, ret);
            }
            return ret;
        }
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbPgsql::RecoverMissingStore(const Query& statement, bool write, bool lock,
                                        Result* kept, int32_t failure) {
    SchemaStore* store = CurrentSchemaStore();
    store->confirmed = true;
    bool exists = false;
    if (SchemaExists(store->schema, &exists) != CMS_OK || exists) return failure;
    // Gone since this connection saw it: what an attach on a fresh connection does.
    if (!store->createIfMissing) return RefuseMissingStore(store->schema);
    Trace("store gone, made again db=[%s]\n", store->schema.c_str());
    const int32_t ret = CreateFromTemplate(store->schema);
    if (ret != CMS_OK) return ret;
    store->inTransaction = true;  // created under its write lock
    return RunOnStore(statement, write, lock, kept);
}

int32_t CMSdbPgsql::Execute(const char* sql, const char* param) {
    SetChanges(0);
    if (sql == nullptr) return DB_ERR_ARGUMENT;
    auto start = std::chrono::steady_clock::now();
    const bool hasParam = param != nullptr && *param != '\0';
    TraceStatement(sql, param);
    EndStatement();
    int32_t ret = Route(sql);
    if (ret != CMS_OK) return ret;

    const bool select = SqlIsSelect(sql);
    Result rows;
    try {
        bool marked = false;
        Query query{PgAdaptPlaceholder(sql, &marked), {}};
        if (select) PgDropCountOrder(query.sql);
        if (hasParam && !marked) {
            // As SQLite refuses to bind a value the statement has no marker for.
            RecordError(PgStateNumber("08P01"), "08P01 the statement has no parameter marker");
            return DB_ERR_STATEMENT;
        }
        if (marked) query.params.push_back(hasParam ? param : nullptr);
        ret = RunOnStore(std::move(query), !select, !select, &rows);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    if (ret != CMS_OK) {
        if (ret == DB_ERR_STATEMENT) TraceStatementFailure(sql);
        return ret;
    }
    if (select) {
        result_ = std::move(rows);
        row_ = 0;
    } else {
        SetChanges(rows ? atoi(PQcmdTuples(rows.get())) : 0);
    }
    return FinishExecute(sql, select, start);
}

void CMSdbPgsql::RecordResultError(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (state == nullptr) {
        // libpq's own failures (a lost connection) carry no state.
        RecordConnectionError(kStateConnectionLost);
        return;
    }
    lastState_ = state;
    std::string text = lastState_ + " " + (message ? message : "");
    RecordError(PgStateNumber(state), text.c_str());
}

void CMSdbPgsql::RecordConnectionError(const char* sqlstate) {
    lastState_ = sqlstate;
    std::string text = lastState_ + " ";
    const char* reason = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
    text += reason;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    RecordError(PgStateNumber(sqlstate), text.c_str());
}

int32_t CMSdbPgsql::Fetch() {
    if (!result_) return DB_ERR_NOT_READY;
    if (row_ < PQntuples(result_.get())) ++row_;
    return CMS_OK;
}

bool CMSdbPgsql::IsEnd() { return !result_ || row_ >= PQntuples(result_.get()); }

int32_t CMSdbPgsql::EndStatement() {
    result_.reset();
    row_ = 0;
    return CMS_OK;
}

int32_t CMSdbPgsql::ColumnCount() { return result_ ? PQnfields(result_.get()) : 0; }

int32_t CMSdbPgsql::ColumnName(char* buffer, int32_t index) {
    if (buffer == nullptr) return DB_ERR_ARGUMENT;
    buffer[0] = '\0';
    if (!result_) return DB_ERR_NOT_READY;
    if (index < 0 || index >= ColumnCount()) return DB_ERR_COLUMN_NAME;
    const char* name = PQfname(result_.get(), index);
    if (name == nullptr) return DB_ERR_COLUMN_NAME;
    strncpy(buffer, name, kDbColumnNameSize - 1);
    buffer[kDbColumnNameSize - 1] = '\0';
    PgUpperCaseName(buffer);
    return CMS_OK;
}

int32_t CMSdbPgsql::ColumnText(int32_t index, const char** text, size_t* length) {
    if (text == nullptr || length == nullptr) return DB_ERR_ARGUMENT;
    *text = nullptr;
    *length = 0;
    if (!result_) return DB_ERR_NOT_READY;
    if (IsEnd() || index < 0 || index >= ColumnCount()) return DB_ERR_COLUMN_VALUE;
    constexpr Oid kByteArray = 17;
    const Oid type = PQftype(result_.get(), index);
    if (type == kByteArray) return DB_ERR_COLUMN_VALUE;
    if (PQgetisnull(result_.get(), row_, index)) return CMS_OK;
    const char* value = PQgetvalue(result_.get(), row_, index);
    const size_t bytes = static_cast<size_t>(PQgetlength(result_.get(), row_, index));
    *text = value;
    *length = PgIsNumberType(type) ? bytes : TrimmedTextLength(value, bytes);
    return CMS_OK;
}

void CMSdbPgsql::ForgetTransaction() {
    inTransaction_ = false;
    for (const auto& store : Stores()) {
        store->inTransaction = false;
        store->removals.clear();
    }
}

int32_t CMSdbPgsql::SendControl(const char* sql) {
    Result result;
    int failed = -1;
    int32_t ret = RunBatch({{sql, {}}}, 0, &result, &failed);
    if (ret != CMS_OK || failed >= 0) return DB_ERR_STATEMENT;
    // COMMIT of a transaction the server has aborted answers ROLLBACK without an error.
    if (strcmp(sql, "COMMIT") == 0 && strcmp(PQcmdStatus(result.get()), "COMMIT") != 0) {
        RecordError(PgStateNumber("40000"), "40000 the transaction was rolled back");
        return DB_ERR_STATEMENT;
    }
    return CMS_OK;
}

int32_t CMSdbPgsql::Commit() {
    if (!IsAttached()) return DB_ERR_COMMIT;
    Trace("%s Start\n", "COMMIT");
    if (inTransaction_) {
        EndStatement();
        std::vector<std::string> removals;
        for (const auto& store : Stores()) {
            if (!store->inTransaction) continue;
            Trace("db=[%s]\n", store->name.c_str());
            removals.insert(removals.end(), store->removals.begin(), store->removals.end());
        }
        const int32_t ret = SendControl("COMMIT");
        // Committed or not, the server's transaction has ended.
        ForgetTransaction();
        if (ret != CMS_OK) {
            sessionSettings_.clear();
            return DB_ERR_COMMIT;
        }
        // The record directories go only once the rows that named them are gone for good.
        for (const std::string& path : removals) CgiRemoveTree(path.c_str());
    }
    Trace("%s End\n", "COMMIT");
    return CMS_OK;
}

int32_t CMSdbPgsql::Rollback() {
    if (!IsAttached()) return DB_ERR_ROLLBACK;
    Trace("%s Start\n", "ROLLBACK");
    for (const auto& store : Stores()) Trace("db=[%s]\n", store->name.c_str());
    if (inTransaction_) {
        EndStatement();
        const int32_t ret = SendControl("ROLLBACK");
        ForgetTransaction();
        // The rollback undid the session settings made inside the transaction.
        sessionSettings_.clear();
        if (ret != CMS_OK) return DB_ERR_ROLLBACK;
    }
    Trace("%s End\n", "ROLLBACK");
    return CMS_OK;
}

int32_t CMSdbPgsql::BeginImmediate(const char* text) {
    if (text == nullptr) return DB_ERR_ARGUMENT;
    int32_t ret = Route(text);
    if (ret != CMS_OK) return ret;
    if (CurrentStore()->inTransaction) return DB_ERR_BEGIN;
    Result ignored;
    try {
        const std::string& schema = CurrentSchemaStore()->schema;
        ret = RunOnStore({kStoreLockSql, {schema.c_str()}}, true, false, &ignored);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    if (ret == CMS_OK) CurrentStore()->inTransaction = true;
    return ret == CMS_OK || ret == DB_ERR_BUSY ? ret : DB_ERR_BEGIN;
}

int32_t CMSdbPgsql::Close() {
    EndStatement();
    if (IsAttached()) Rollback();
    ClearRoutes();
    ClearStores();
    if (conn_ != nullptr && !keepKey_.empty() && ConnectionIsIdle(conn_)) {
        // Without the memory to keep it, the connection is closed.
        auto* kept = new (std::nothrow)
            KeptConnection{conn_, std::move(knownSchemas_), std::move(sessionSettings_)};
        if (kept != nullptr) {
            CMSdbKeepSession(keepKey_, kept, FinishConnection);
            conn_ = nullptr;
        }
    }
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
    knownSchemas_.clear();
    sessionSettings_.clear();
    return CMS_OK;
}

extern "C" CMSdbConnect* KrwmlCreatePgsqlConnection(const CMSdbPgsql::Login* login,
                                                    const char* templateStore) {
    try {
        return new CMSdbPgsql(*login, templateStore != nullptr ? templateStore : "");
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
