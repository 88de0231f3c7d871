#include "cmsdb/CMSdbPgSchema.h"

#include <libpq-fe.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbPgDialect.h"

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

}  // namespace

int32_t PgConvertSchema(const std::string& sqliteText, std::string* serverText,
                        std::string* error) {
    const std::string text = WithoutComments(sqliteText);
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
    const char* keys[] = {"host", "port", "dbname", "user", "password", "client_encoding", nullptr};
    const char* values[] = {login.host.c_str(),
                            login.port.c_str(),
                            login.database.c_str(),
                            login.user.c_str(),
                            login.password.c_str(),
                            "UTF8",
                            nullptr};
    // Empty values leave libpq's defaults.
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        if (error) *error = conn ? PQerrorMessage(conn) : "out of memory";
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

int32_t CreateServerStoreFromSchema(const CMSdbPgsql::Login& login, const char* sqlPath,
                                    const std::string& storeName, std::string* error) {
    const std::string schema = PgSchemaOfStore(storeName);
    if (sqlPath == nullptr || *sqlPath == '\0' || schema.empty()) {
        return Fail(error, "missing path or unusable store name", DB_ERR_ARGUMENT);
    }
    std::ifstream in(sqlPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty()) {
        return Fail(error, std::string("cannot read ") + sqlPath, DB_ERR_ARGUMENT);
    }
    std::string converted;
    int32_t ret = PgConvertSchema(text.str(), &converted, error);
    if (ret != CMS_OK) return ret;

    std::string cause;
    PGconn* conn = ConnectServer(login, &cause);
    if (conn == nullptr) return Fail(error, cause, DB_ERR_OPEN);
    // CREATE SCHEMA refuses an existing schema, so an existing store stays as it is.
    const std::string script = "BEGIN;\nCREATE SCHEMA " + PgQuotedName(schema) +
                               ";\nSET LOCAL search_path TO " + PgQuotedName(schema) + ";\n" +
                               converted + "\nCOMMIT;";
    PGresult* result = PQexec(conn, script.c_str());
    ret = CMS_OK;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const bool exists = state != nullptr && std::string(state) == "42P06";
        ret = exists ? Fail(error, "exists", DB_ERR_OPEN)
                     : Fail(error, PQresultErrorMessage(result), DB_ERR_STATEMENT);
    }
    PQclear(result);
    PQfinish(conn);
    return ret;
}
