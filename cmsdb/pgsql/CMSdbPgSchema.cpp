#include "cmsdb/pgsql/CMSdbPgSchema.h"

#include <libpq-fe.h>

#include <fstream>
#include <memory>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsdb/pgsql/CMSdbPgDialect.h"
#include "cmsdb/pgsql/CMSdbPgLogin.h"

namespace {

int32_t Fail(std::string* error, const std::string& cause, int32_t code) {
    if (error) *error = cause;
    return code;
}

// Drops "--" comments to the end of their line (the schema texts hold no "--" in literals).
std::string WithoutComments(const std::string& text) {
    static const std::regex kComment("--[^\n]*");
    return std::regex_replace(text, kComment, "");
}

// The trigger form of the schema texts:
//   CREATE TRIGGER name BEFORE event ON table WHEN condition
//   BEGIN SELECT RAISE(ABORT, 'message'); END;
const std::regex kTrigger(
    R"(CREATE\s+TRIGGER\s+(\w+)\s+(BEFORE|AFTER)\s+([\s\S]+?)\s+ON\s+(\w+)\s+WHEN\s+([\s\S]+?))"
    R"(\s+BEGIN\s+SELECT\s+RAISE\s*\(\s*ABORT\s*,\s*'((?:[^']|'')*)'\s*\)\s*;\s*END\s*;)",
    std::regex::icase);

std::string TriggerFunction(const std::smatch& m) {
    const std::string name = m[1];
    const std::string message = m[6];
    const char* state =
        message.find("violates foreign key") != std::string::npos ? "23503" : "P0001";
    // The function keeps the search path it was created with, so that its unqualified table
    // names stay those of its own store whichever store the statement ran on.
    return "CREATE FUNCTION " + name + "_fn() RETURNS trigger LANGUAGE plpgsql " +
           "SET search_path FROM CURRENT AS $body$\nBEGIN\n    IF " + std::string(m[5]) +
           " THEN\n        RAISE EXCEPTION USING ERRCODE = '" + state + "', MESSAGE = '" + message +
           "';\n    END IF;\n    RETURN NEW;\nEND\n$body$;\n" + "CREATE TRIGGER " + name + " " +
           std::string(m[2]) + " " + std::string(m[3]) + " ON " + std::string(m[4]) +
           " FOR EACH ROW EXECUTE FUNCTION " + name + "_fn();";
}

// Whether `schema` exists on the server and the names of its tables.
bool ListServerTables(PGconn* conn, const std::string& schema, bool* exists,
                      std::set<std::string>* tables, std::string* cause) {
    PgResult rows;
    if (!RunServerSql(conn,
                      "SELECT t.tablename FROM pg_namespace n LEFT JOIN pg_tables t "
                      "ON t.schemaname = n.nspname WHERE n.nspname = $1",
                      {schema.c_str()}, &rows, cause)) {
        return false;
    }
    *exists = PQntuples(rows.get()) > 0;
    for (int i = 0; i < PQntuples(rows.get()); ++i) {
        if (!PQgetisnull(rows.get(), i, 0)) tables->insert(PQgetvalue(rows.get(), i, 0));
    }
    return true;
}

// The tables the converted schema text makes: built in a scratch schema under a savepoint that
// is rolled back, so the server itself says what the text creates.
bool ModelTables(PGconn* conn, const std::string& serverText, std::set<std::string>* tables,
                 std::string* cause) {
    const std::string model = "krwml_schema_model";
    bool exists = false;
    const bool built = RunServerSql(conn,
                                    "SAVEPOINT krwml_model; CREATE SCHEMA " + model +
                                        "; SET LOCAL search_path TO " + model + ";\n" + serverText,
                                    {}, nullptr, cause) &&
                       ListServerTables(conn, model, &exists, tables, cause);
    std::string ignored;
    RunServerSql(conn, "ROLLBACK TO SAVEPOINT krwml_model; RELEASE SAVEPOINT krwml_model", {},
                 nullptr, &ignored);
    return built;
}

// The first table of `wanted` missing from `present`, or "" when none is.
std::string FirstMissingTable(const std::set<std::string>& wanted,
                              const std::set<std::string>& present) {
    for (const std::string& table : wanted) {
        if (present.count(table) == 0) return table;
    }
    return "";
}

// SQLite's INTEGER holds 64 bits, the server's only 32: every INTEGER outside string literals
// becomes BIGINT, so that the server takes every value a SQLite installation stores.
std::string WithWideIntegers(const std::string& text) {
    static const std::regex kInteger(R"(\bINTEGER\b)", std::regex::icase);
    std::string out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t quote = text.find('\'', from);
        const size_t plainEnd = quote == std::string::npos ? text.size() : quote;
        out += std::regex_replace(text.substr(from, plainEnd - from), kInteger, "BIGINT");
        if (quote == std::string::npos) break;
        // A literal runs to its closing quote; a doubled quote closes and opens one at once.
        const size_t close = text.find('\'', quote + 1);
        const size_t literalEnd = close == std::string::npos ? text.size() : close + 1;
        out.append(text, quote, literalEnd - quote);
        from = literalEnd;
    }
    return out;
}

}  // namespace

std::string ServerQuotedName(PGconn* conn, const std::string& name) {
    char* quoted = PQescapeIdentifier(conn, name.c_str(), name.size());
    std::string text = quoted != nullptr ? quoted : "";
    PQfreemem(quoted);
    return text;
}

void PgResultFree::operator()(PGresult* result) const { PQclear(result); }

bool RunServerSql(PGconn* conn, const std::string& sql, const std::vector<const char*>& params,
                  PgResult* out, std::string* cause) {
    PgResult result(params.empty()
                        ? PQexec(conn, sql.c_str())
                        : PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                       params.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        *cause = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn);
        while (!cause->empty() && cause->back() == '\n') cause->pop_back();
        return false;
    }
    if (out != nullptr) *out = std::move(result);
    return true;
}

int32_t PgConvertSchema(const std::string& sqliteText, std::string* serverText,
                        std::string* error) {
    const std::string text = WithWideIntegers(WithoutComments(sqliteText));
    std::string out;
    auto from = text.cbegin();
    std::smatch match;
    while (std::regex_search(from, text.cend(), match, kTrigger)) {
        out.append(from, match[0].first);
        out += TriggerFunction(match);
        from = match[0].second;
    }
    out.append(from, text.cend());
    // Every trigger must have been converted: the server cannot run SQLite's trigger bodies.
    static const std::regex kLeftOver(R"(SELECT\s+RAISE\s*\()", std::regex::icase);
    if (std::regex_search(out, kLeftOver)) {
        return Fail(error, "a trigger of another form than WHEN ... RAISE(ABORT, ...)",
                    DB_ERR_ARGUMENT);
    }
    *serverText = out;
    return CMS_OK;
}

PGconn* ConnectServer(const CMSdbPgsql::Login& login, std::string* error) {
    std::string reason;
    PGconn* conn = nullptr;
    try {
        conn = PgLogIn(login, &reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    if (conn == nullptr && error != nullptr) *error = reason;
    return conn;
}

int32_t ReadServerSchema(const char* sqlPath, std::string* serverText, std::string* error) {
    if (sqlPath == nullptr || *sqlPath == '\0') return Fail(error, "missing path", DB_ERR_ARGUMENT);
    std::ifstream in(sqlPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty()) {
        return Fail(error, std::string("cannot read ") + sqlPath, DB_ERR_ARGUMENT);
    }
    return PgConvertSchema(text.str(), serverText, error);
}

int32_t LayOutServerStore(PGconn* conn, const std::string& serverText, const std::string& storeName,
                          std::string* error) {
    const std::string schema = PgSchemaOfStore(storeName);
    if (schema.empty()) return Fail(error, "unusable store name " + storeName, DB_ERR_ARGUMENT);
    bool exists = false;
    std::set<std::string> present;
    std::string cause;
    if (!ListServerTables(conn, schema, &exists, &present, &cause)) {
        return Fail(error, cause, DB_ERR_STATEMENT);
    }
    if (!present.empty()) {
        // A store is kept when it is whole, filled when empty, and refused otherwise.
        std::set<std::string> wanted;
        if (!ModelTables(conn, serverText, &wanted, &cause)) {
            return Fail(error, "the schema cannot be read: " + cause, DB_ERR_ARGUMENT);
        }
        const std::string missing = FirstMissingTable(wanted, present);
        if (!missing.empty()) {
            return Fail(error, "not a store of this schema (no table " + missing + ")",
                        DB_ERR_OPEN);
        }
        return Fail(error, "exists", DB_ERR_OPEN);
    }
    const std::string quoted = PgQuotedName(schema);
    const std::string script = (exists ? "" : "CREATE SCHEMA " + quoted + ";\n") +
                               "SET LOCAL search_path TO " + quoted + ";\n" + serverText;
    if (!RunServerSql(conn, script, {}, nullptr, &cause))
        return Fail(error, cause, DB_ERR_STATEMENT);
    return CMS_OK;
}

int32_t CreateServerStoreFromSchema(const CMSdbPgsql::Login& login, const char* sqlPath,
                                    const std::string& storeName, std::string* error) {
    std::string converted;
    int32_t ret = ReadServerSchema(sqlPath, &converted, error);
    if (ret != CMS_OK) return ret;
    std::string cause;
    PGconn* conn = ConnectServer(login, &cause);
    if (conn == nullptr) return Fail(error, cause, DB_ERR_OPEN);
    ret = RunServerSql(conn, "BEGIN", {}, nullptr, &cause)
              ? LayOutServerStore(conn, converted, storeName, error)
              : Fail(error, cause, DB_ERR_STATEMENT);
    if (ret == CMS_OK && !RunServerSql(conn, "COMMIT", {}, nullptr, &cause)) {
        ret = Fail(error, cause, DB_ERR_STATEMENT);
    }
    // Without COMMIT the server rolls the transaction back as the connection closes.
    PQfinish(conn);
    return ret;
}

int32_t CheckServerStore(const CMSdbPgsql::Login& login, const char* sqlPath,
                         const std::string& storeName, std::string* error) {
    std::string converted;
    int32_t ret = ReadServerSchema(sqlPath, &converted, error);
    if (ret != CMS_OK) return ret;
    const std::string schema = PgSchemaOfStore(storeName);
    std::string cause;
    PGconn* conn = ConnectServer(login, &cause);
    if (conn == nullptr) return Fail(error, cause, DB_ERR_OPEN);
    bool exists = false;
    std::set<std::string> present;
    std::set<std::string> wanted;
    if (!RunServerSql(conn, "BEGIN", {}, nullptr, &cause) ||
        !ListServerTables(conn, schema, &exists, &present, &cause)) {
        ret = Fail(error, cause, DB_ERR_STATEMENT);
    } else if (!exists) {
        ret = Fail(error, "no schema " + schema, DB_ERR_OPEN);
    } else if (!ModelTables(conn, converted, &wanted, &cause)) {
        ret = Fail(error, "the schema cannot be read: " + cause, DB_ERR_ARGUMENT);
    } else if (const std::string missing = FirstMissingTable(wanted, present); !missing.empty()) {
        ret = Fail(error, "schema " + schema + " lacks table " + missing, DB_ERR_OPEN);
    }
    // Closing the connection rolls the transaction (and the schema's model) back.
    PQfinish(conn);
    return ret;
}
