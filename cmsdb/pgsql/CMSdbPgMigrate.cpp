#include "cmsdb/pgsql/CMSdbPgMigrate.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <map>

#include "cmsapp/CMSResult.h"
#include "cmsdb/pgsql/CMSdbPgDialect.h"
#include "cmsdb/pgsql/CMSdbPgSchema.h"
#include "cmsdb/pgsql/CMSdbPgWiden.h"

namespace {

// Rows are sent to the server in pieces of about this size.
constexpr size_t kCopyChunk = 64 * 1024;

int32_t Fail(std::string* error, const std::string& cause, int32_t code) {
    if (error) *error = cause;
    return code;
}

// A source file opened read-only inside a read transaction, which keeps its contents fixed
// from the copy to the check. Closing ends the transaction.
class SourceFile {
  public:
    ~SourceFile() {
        if (db_ != nullptr) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    bool Open(const std::string& path, int32_t busyTimeoutSeconds, std::string* cause) {
        const int seconds =
            busyTimeoutSeconds > INT_MAX / 1000 ? INT_MAX / 1000 : busyTimeoutSeconds;
        const bool opened =
            sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                            nullptr) == SQLITE_OK &&
            sqlite3_busy_timeout(db_, seconds > 0 ? seconds * 1000 : 0) == SQLITE_OK &&
            sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        // The first read takes the file's shared lock for the whole transaction.
        std::vector<std::string> ignored;
        if (!opened || !Column0("SELECT count(*) FROM sqlite_master", &ignored)) {
            *cause = path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
            return false;
        }
        return true;
    }
    // Prepares `sql`; null with the cause when it cannot be.
    sqlite3_stmt* Prepare(const std::string& sql, std::string* cause) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            *cause = sqlite3_errmsg(db_);
            sqlite3_finalize(statement);
            return nullptr;
        }
        return statement;
    }
    // The first column of every row of `sql` (a `column` number of PRAGMA table_info).
    bool Column0(const std::string& sql, std::vector<std::string>* values, int column = 0) {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(statement, column);
                values->emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    }
    const char* Message() const { return sqlite3_errmsg(db_); }

  private:
    sqlite3* db_ = nullptr;
};

struct StatementFree {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

// A column copied: its name in the file and its quoted name on the server, and whether the
// server orders it as text.
struct Column {
    std::string sourceName;
    std::string serverName;
    bool text = true;
};

std::string SqliteQuoted(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The server folds the schema's unquoted names to lower case.
std::string ServerFolded(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

std::string NameList(const std::vector<Column>& columns, bool server) {
    std::string list;
    for (const Column& column : columns) {
        if (!list.empty()) list += ", ";
        list += server ? column.serverName : SqliteQuoted(column.sourceName);
    }
    return list;
}

// Both sides in one order: every column ascending, NULL first, text by its bytes.
std::string OrderBy(const std::vector<Column>& columns, bool server) {
    std::string order;
    for (const Column& column : columns) {
        order += order.empty() ? " ORDER BY " : ", ";
        if (server) {
            order += column.serverName + (column.text ? " COLLATE \"C\"" : "") + " NULLS FIRST";
        } else {
            order += SqliteQuoted(column.sourceName) + " COLLATE BINARY";
        }
    }
    return order;
}

// Whether the server's schema `schema` is a store of the suite: it is, or begins with, the
// schema of a source.
bool IsSuiteSchema(const std::string& schema, const std::vector<MigrationSource>& sources) {
    for (const MigrationSource& source : sources) {
        const std::string store = PgSchemaOfStore(source.storeName);
        if (!store.empty() && schema.rfind(store, 0) == 0) return true;
    }
    return false;
}

// Stores an earlier release laid out keep 32-bit integer columns, which refuse values the
// files' 64-bit integers may hold; they are widened first, by the installation tool.
bool RefuseNarrowTarget(PGconn* conn, const std::vector<MigrationSource>& sources,
                        std::string* cause) {
    // A file whose name cannot be a schema is refused with its own message when its turn comes.
    std::vector<std::string> stores;
    for (const MigrationSource& source : sources) {
        if (!PgSchemaOfStore(source.storeName).empty()) stores.push_back(source.storeName);
    }
    std::vector<WidenedTable> narrow;
    if (!FindNarrowIntegers(conn, stores, &narrow, cause)) return false;
    if (narrow.empty()) return true;
    const WidenedTable& first = narrow.front();
    *cause = "the server's stores have 32-bit integer columns (" + first.schema + "." +
             first.table + "." + first.columns.front() +
             " first), laid out by an earlier release, which refuse larger values of the "
             "files: widen them first with krwmladmin widen";
    return false;
}

// The suite's stores on the server must hold no row: a migration never merges installations.
bool RefuseTargetWithData(PGconn* conn, const std::vector<MigrationSource>& sources,
                          std::string* cause) {
    PgResult tables;
    if (!RunServerSql(conn,
                      "SELECT n.nspname, c.relname FROM pg_class c JOIN pg_namespace n "
                      "ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p') "
                      "AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
                      "ORDER BY 1, 2",
                      {}, &tables, cause)) {
        return false;
    }
    for (int i = 0; i < PQntuples(tables.get()); ++i) {
        const std::string schema = PQgetvalue(tables.get(), i, 0);
        if (!IsSuiteSchema(schema, sources)) continue;
        const std::string table =
            ServerQuotedName(conn, schema) + "." + ServerQuotedName(conn, PQgetvalue(tables.get(), i, 1));
        PgResult any;
        if (!RunServerSql(conn, "SELECT 1 FROM " + table + " LIMIT 1", {}, &any, cause)) {
            return false;
        }
        if (PQntuples(any.get()) > 0) {
            *cause = "the server already holds data (table " + table +
                     "): a migration needs stores without rows";
            return false;
        }
    }
    return true;
}

// Tables that earlier releases laid out in every private database and the programs never
// filled; the stores of this release lack them.
constexpr const char* kRetiredTables[] = {"KRWMLTM_COLUMN", "KRWMLTM_LCOLUMN"};

bool IsRetired(const std::string& table) {
    for (const char* retired : kRetiredTables) {
        if (table == retired) return true;
    }
    return false;
}

// Whether the server's store `schema` has table `table` (folded as the server folds it).
bool ServerHasTable(PGconn* conn, const std::string& schema, const std::string& table, bool* has,
                    std::string* cause) {
    PgResult rows;
    const std::string folded = ServerFolded(table);
    if (!RunServerSql(conn,
                      "SELECT 1 FROM information_schema.tables WHERE table_schema = $1 "
                      "AND table_name = $2",
                      {schema.c_str(), folded.c_str()}, &rows, cause)) {
        return false;
    }
    *has = PQntuples(rows.get()) > 0;
    return true;
}

// A retired table of a file whose store lacks it: left behind when it is empty, refused with
// the way out when it holds rows (the programs never wrote any, so someone else did).
bool LeaveRetiredTable(SourceFile* file, const std::string& storeName, const std::string& table,
                       std::string* cause) {
    std::vector<std::string> count;
    if (!file->Column0("SELECT count(*) FROM " + SqliteQuoted(table), &count)) {
        *cause = storeName + ": " + file->Message();
        return false;
    }
    if (!count.empty() && count.front() != "0") {
        *cause = "table " + table + " of " + storeName + " holds " + count.front() +
                 " rows, but the server's stores have no such table: this release no longer "
                 "keeps it in private databases and its programs never wrote to it. Look at "
                 "the rows, move what is needed elsewhere, empty the table (DELETE FROM " +
                 table + ") and run migrate again";
        return false;
    }
    return true;
}

// The columns of file table `table` matched with those of its server table `schema`.`table`;
// false when the server lacks the table or one of the columns.
bool MatchColumns(PGconn* conn, SourceFile* file, const std::string& storeName,
                  const std::string& schema, const std::string& table, std::vector<Column>* columns,
                  std::string* cause) {
    std::vector<std::string> names;
    if (!file->Column0("PRAGMA table_info(" + SqliteQuoted(table) + ")", &names, 1)) {
        *cause = storeName + ": " + file->Message();
        return false;
    }
    PgResult rows;
    const std::string folded = ServerFolded(table);
    if (!RunServerSql(conn,
                      "SELECT column_name, data_type IN ('text', 'character varying', "
                      "'character') FROM information_schema.columns "
                      "WHERE table_schema = $1 AND table_name = $2",
                      {schema.c_str(), folded.c_str()}, &rows, cause)) {
        return false;
    }
    std::map<std::string, bool> server;
    for (int i = 0; i < PQntuples(rows.get()); ++i) {
        server[PQgetvalue(rows.get(), i, 0)] = PQgetvalue(rows.get(), i, 1)[0] == 't';
    }
    if (server.empty()) {
        *cause = "table " + table + " of " + storeName + " has no counterpart on the server";
        return false;
    }
    for (const std::string& name : names) {
        auto found = server.find(ServerFolded(name));
        if (found == server.end()) {
            *cause = "column " + name + " of table " + table + " of " + storeName +
                     " has no counterpart on the server";
            return false;
        }
        columns->push_back({name, ServerQuotedName(conn, found->first), found->second});
    }
    return true;
}

// Appends `value` in the text form of COPY: backslash, tab, line feed and carriage return
// escaped, every other byte as it is.
void AppendCopyValue(const char* value, int length, std::string* line) {
    for (int i = 0; i < length; ++i) {
        switch (value[i]) {
            case '\\':
                *line += "\\\\";
                break;
            case '\t':
                *line += "\\t";
                break;
            case '\n':
                *line += "\\n";
                break;
            case '\r':
                *line += "\\r";
                break;
            default:
                *line += value[i];
        }
    }
}

// The server's failure as text, without its trailing line feed.
std::string ServerFailure(PGconn* conn, const PGresult* result) {
    std::string text = result != nullptr ? PQresultErrorMessage(result) : "";
    if (text.empty()) text = PQerrorMessage(conn);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Sends every row of file table `table` to `target` with COPY.
bool CopyRows(PGconn* conn, SourceFile* file, const std::string& table, const std::string& target,
              const std::vector<Column>& columns, std::string* cause) {
    Statement rows(file->Prepare(
        "SELECT " + NameList(columns, false) + " FROM " + SqliteQuoted(table), cause));
    if (!rows) return false;
    PgResult started(
        PQexec(conn, ("COPY " + target + " (" + NameList(columns, true) + ") FROM STDIN").c_str()));
    if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
        *cause = ServerFailure(conn, started.get());
        return false;
    }
    std::string chunk;
    bool sent = true;
    int rc;
    while (sent && (rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) chunk += '\t';
            const int index = static_cast<int>(i);
            if (sqlite3_column_type(rows.get(), index) == SQLITE_NULL) {
                chunk += "\\N";
                continue;
            }
            const char* value =
                reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), index));
            AppendCopyValue(value, sqlite3_column_bytes(rows.get(), index), &chunk);
        }
        chunk += '\n';
        if (chunk.size() >= kCopyChunk) {
            sent = PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) == 1;
            chunk.clear();
        }
    }
    const bool read = sent && rc == SQLITE_DONE;
    if (read && !chunk.empty()) {
        sent = PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) == 1;
    }
    // A failed read ends the copy with an error, so the server takes none of its rows.
    if (!read) *cause = table + ": " + file->Message();
    PQputCopyEnd(conn, read && sent ? nullptr : "the source could not be read");
    PgResult ended(PQgetResult(conn));
    while (PGresult* more = PQgetResult(conn)) PQclear(more);
    if (!read) return false;
    if (PQresultStatus(ended.get()) != PGRES_COMMAND_OK) {
        *cause = "copying " + table + ": " + ServerFailure(conn, ended.get());
        return false;
    }
    return true;
}

// Equal when both are NULL or both hold the same bytes.
bool SameValue(sqlite3_stmt* source, int index, const PGresult* server) {
    const bool null = sqlite3_column_type(source, index) == SQLITE_NULL;
    if (null || PQgetisnull(server, 0, index)) return null && PQgetisnull(server, 0, index);
    const void* value = sqlite3_column_text(source, index);
    const int length = sqlite3_column_bytes(source, index);
    return length == PQgetlength(server, 0, index) &&
           memcmp(value, PQgetvalue(server, 0, index), static_cast<size_t>(length)) == 0;
}

// Reads file table `table` and its copy `target` in the same order, row by row, and compares
// every value. Gives the number of rows, which must be equal on both sides.
bool CheckRows(PGconn* conn, SourceFile* file, const std::string& table, const std::string& target,
               const std::vector<Column>& columns, int64_t* count, std::string* cause) {
    Statement rows(file->Prepare("SELECT " + NameList(columns, false) + " FROM " +
                                     SqliteQuoted(table) + OrderBy(columns, false),
                                 cause));
    if (!rows) return false;
    const std::string select =
        "SELECT " + NameList(columns, true) + " FROM " + target + OrderBy(columns, true);
    if (PQsendQuery(conn, select.c_str()) != 1 || PQsetSingleRowMode(conn) != 1) {
        *cause = ServerFailure(conn, nullptr);
        return false;
    }
    *count = 0;
    std::string difference;
    int rc = SQLITE_ROW;
    // The server's rows, one result each, then one empty final result.
    while (PGresult* result = PQgetResult(conn)) {
        PgResult row(result);
        const ExecStatusType status = PQresultStatus(row.get());
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            if (difference.empty()) difference = ServerFailure(conn, row.get());
            continue;
        }
        const bool serverRow = status == PGRES_SINGLE_TUPLE;
        if (!difference.empty() || (!serverRow && rc != SQLITE_ROW)) continue;
        rc = sqlite3_step(rows.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            difference = table + ": " + file->Message();
        } else if (serverRow != (rc == SQLITE_ROW)) {
            difference = "the server has " + std::string(serverRow ? "more" : "fewer") +
                         " rows than the file after " + std::to_string(*count);
        } else if (serverRow) {
            for (size_t i = 0; i < columns.size() && difference.empty(); ++i) {
                if (!SameValue(rows.get(), static_cast<int>(i), row.get())) {
                    difference = "row " + std::to_string(*count + 1) + " differs in column " +
                                 columns[i].sourceName;
                }
            }
            ++*count;
        }
    }
    if (difference.empty() && rc == SQLITE_ROW) {
        difference = "the server has fewer rows than the file";
    }
    if (!difference.empty()) {
        *cause = "check of " + table + " failed: " + difference;
        return false;
    }
    return true;
}

// Copies and checks one file into its store.
int32_t MigrateSource(PGconn* conn, const MigrationSource& source, const std::string& serverSchema,
                      int32_t busyTimeoutSeconds, std::vector<MigratedTable>* copied,
                      std::string* error) {
    std::string cause;
    int32_t ret = LayOutServerStore(conn, serverSchema, source.storeName, &cause);
    if (ret != CMS_OK && cause != "exists") {
        return Fail(error, PgSchemaOfStore(source.storeName) + ": " + cause, ret);
    }
    SourceFile file;
    if (!file.Open(source.path, busyTimeoutSeconds, &cause)) return Fail(error, cause, DB_ERR_OPEN);
    std::vector<std::string> tables;
    if (!file.Column0("SELECT name FROM sqlite_master WHERE type = 'table' "
                      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
                      &tables)) {
        return Fail(error, source.path + ": " + file.Message(), DB_ERR_OPEN);
    }
    const std::string schema = PgSchemaOfStore(source.storeName);
    for (const std::string& table : tables) {
        bool onServer = true;
        if (IsRetired(table) && !ServerHasTable(conn, schema, table, &onServer, &cause)) {
            return Fail(error, cause, DB_ERR_STATEMENT);
        }
        if (!onServer) {
            if (!LeaveRetiredTable(&file, source.storeName, table, &cause)) {
                return Fail(error, cause, DB_ERR_OPEN);
            }
            copied->push_back({source.storeName, table, 0, true});
            continue;
        }
        std::vector<Column> columns;
        if (!MatchColumns(conn, &file, source.storeName, schema, table, &columns, &cause)) {
            return Fail(error, cause, DB_ERR_OPEN);
        }
        const std::string target =
            PgQuotedName(schema) + "." + ServerQuotedName(conn, ServerFolded(table));
        int64_t rows = 0;
        // The refusal triggers stay off while rows are taken as the file holds them.
        if (!RunServerSql(conn, "ALTER TABLE " + target + " DISABLE TRIGGER USER", {}, nullptr,
                          &cause) ||
            !CopyRows(conn, &file, table, target, columns, &cause) ||
            !RunServerSql(conn, "ALTER TABLE " + target + " ENABLE TRIGGER USER", {}, nullptr,
                          &cause) ||
            !CheckRows(conn, &file, table, target, columns, &rows, &cause)) {
            return Fail(error, source.storeName + ": " + cause, DB_ERR_STATEMENT);
        }
        copied->push_back({source.storeName, table, rows});
    }
    return CMS_OK;
}

}  // namespace

int32_t MigrateToServer(const CMSdbPgsql::Login& login, const std::vector<MigrationSource>& sources,
                        int32_t busyTimeoutSeconds, std::vector<MigratedTable>* copied,
                        std::string* error) {
    copied->clear();
    std::map<std::string, std::string> schemas;  // converted schema text by schema file
    for (const MigrationSource& source : sources) {
        std::string& text = schemas[source.schemaPath];
        if (!text.empty()) continue;
        const int32_t ret = ReadServerSchema(source.schemaPath.c_str(), &text, error);
        if (ret != CMS_OK) return ret;
    }
    std::string cause;
    PGconn* conn = ConnectServer(login, &cause);
    if (conn == nullptr) return Fail(error, cause, DB_ERR_OPEN);
    int32_t ret = CMS_OK;
    if (!RunServerSql(conn, "BEGIN", {}, nullptr, &cause)) {
        ret = Fail(error, cause, DB_ERR_STATEMENT);
    } else if (!RefuseTargetWithData(conn, sources, &cause) ||
               !RefuseNarrowTarget(conn, sources, &cause)) {
        ret = Fail(error, cause, DB_ERR_OPEN);
    }
    for (size_t i = 0; ret == CMS_OK && i < sources.size(); ++i) {
        ret = MigrateSource(conn, sources[i], schemas[sources[i].schemaPath], busyTimeoutSeconds,
                            copied, error);
    }
    if (ret == CMS_OK && !RunServerSql(conn, "COMMIT", {}, nullptr, &cause)) {
        ret = Fail(error, "COMMIT: " + cause, DB_ERR_STATEMENT);
    }
    // Without COMMIT the server rolls everything back as the connection closes.
    PQfinish(conn);
    if (ret != CMS_OK) copied->clear();
    return ret;
}
