#include "cmsdb/pgsql/CMSdbPgWiden.h"

#include <libpq-fe.h>

#include "cmsapp/CMSResult.h"
#include "cmsdb/pgsql/CMSdbPgDialect.h"
#include "cmsdb/pgsql/CMSdbPgSchema.h"

namespace {

int32_t Fail(std::string* error, const std::string& cause, int32_t code) {
    if (error) *error = cause;
    return code;
}

// Runs `alter` on `table` (quoted, with its schema). The server cannot change the type of a
// column that a trigger names (in UPDATE OF or its WHEN condition), so the table's own
// triggers are dropped for the change and made again from their definitions, in the caller's
// transaction.
bool AlterKeepingTriggers(PGconn* conn, const std::string& table, const std::string& alter,
                          std::string* cause) {
    PgResult triggers;
    if (!RunServerSql(conn,
                      "SELECT tgname, pg_get_triggerdef(oid) FROM pg_trigger "
                      "WHERE tgrelid = $1::regclass AND NOT tgisinternal ORDER BY tgname",
                      {table.c_str()}, &triggers, cause)) {
        return false;
    }
    const int count = PQntuples(triggers.get());
    for (int i = 0; i < count; ++i) {
        const std::string name = ServerQuotedName(conn, PQgetvalue(triggers.get(), i, 0));
        if (!RunServerSql(conn, "DROP TRIGGER " + name + " ON " + table, {}, nullptr, cause)) {
            return false;
        }
    }
    if (!RunServerSql(conn, alter, {}, nullptr, cause)) return false;
    for (int i = 0; i < count; ++i) {
        if (!RunServerSql(conn, PQgetvalue(triggers.get(), i, 1), {}, nullptr, cause)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool FindNarrowIntegers(PGconn* conn, const std::vector<std::string>& storeNames,
                        std::vector<WidenedTable>* tables, std::string* cause) {
    std::vector<std::string> prefixes;
    for (const std::string& store : storeNames) {
        prefixes.push_back(PgSchemaOfStore(store));
        if (prefixes.back().empty()) {
            *cause = "the store name " + store + " cannot be a schema";
            return false;
        }
    }
    PgResult rows;
    if (!RunServerSql(conn,
                      "SELECT c.table_schema, c.table_name, c.column_name "
                      "FROM information_schema.columns c JOIN information_schema.tables t "
                      "ON t.table_schema = c.table_schema AND t.table_name = c.table_name "
                      "WHERE t.table_type = 'BASE TABLE' AND c.data_type = 'integer' "
                      "ORDER BY 1, 2, c.ordinal_position",
                      {}, &rows, cause)) {
        return false;
    }
    for (int i = 0; i < PQntuples(rows.get()); ++i) {
        const std::string schema = PQgetvalue(rows.get(), i, 0);
        const std::string table = PQgetvalue(rows.get(), i, 1);
        bool suite = false;
        for (const std::string& prefix : prefixes) suite = suite || schema.rfind(prefix, 0) == 0;
        if (!suite) continue;
        if (tables->empty() || tables->back().schema != schema || tables->back().table != table) {
            tables->push_back({schema, table, {}});
        }
        tables->back().columns.emplace_back(PQgetvalue(rows.get(), i, 2));
    }
    return true;
}

int32_t WidenServerIntegers(const CMSdbPgsql::Login& login, const std::string& commonStore,
                            const std::string& templateStore, std::vector<WidenedTable>* widened,
                            std::string* error) {
    widened->clear();
    std::string cause;
    PGconn* conn = ConnectServer(login, &cause);
    if (conn == nullptr) return Fail(error, cause, DB_ERR_OPEN);
    std::vector<WidenedTable> tables;
    bool done = RunServerSql(conn, "BEGIN", {}, nullptr, &cause) &&
                FindNarrowIntegers(conn, {commonStore, templateStore}, &tables, &cause);
    for (size_t i = 0; done && i < tables.size(); ++i) {
        const WidenedTable& table = tables[i];
        const std::string name =
            ServerQuotedName(conn, table.schema) + "." + ServerQuotedName(conn, table.table);
        std::string alter = "ALTER TABLE " + name;
        for (size_t c = 0; c < table.columns.size(); ++c) {
            alter += (c == 0 ? " " : ", ") + std::string("ALTER COLUMN ") +
                     ServerQuotedName(conn, table.columns[c]) + " TYPE bigint";
        }
        done = AlterKeepingTriggers(conn, name, alter, &cause);
        if (!done) cause = table.schema + "." + table.table + ": " + cause;
    }
    if (done) done = RunServerSql(conn, "COMMIT", {}, nullptr, &cause);
    // Without COMMIT the server rolls everything back as the connection closes.
    PQfinish(conn);
    if (!done) return Fail(error, cause, DB_ERR_STATEMENT);
    *widened = std::move(tables);
    return CMS_OK;
}
