#include "tests/support/PgServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "cmsapp/CMSResult.h"
#include "cmsdb/pgsql/CMSdbPgSchema.h"

namespace testsupport {

namespace {

struct Connection {
    PGconn* conn = nullptr;
    ~Connection() { PQfinish(conn); }
};

bool Connect(const std::string& database, Connection* out) {
    std::string error;
    out->conn = ConnectServer(PgServerLogin(database), &error);
    if (out->conn == nullptr) ADD_FAILURE() << "private server: " << error;
    return out->conn != nullptr;
}

struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

}  // namespace

CMSdbPgsql::Login PgServerLogin(const std::string& database) {
    const char* dir = getenv("KRWML_PGSERVER");
    if (dir == nullptr || *dir == '\0') {
        ADD_FAILURE() << "KRWML_PGSERVER is not set: run the test through ctest, which starts "
                         "the private server (tests/support/pgserver.sh)";
        return {};
    }
    std::string password;
    std::ifstream(std::string(dir) + "/password") >> password;
    CMSdbPgsql::Login login;
    login.host = dir;
    login.port = "5432";
    login.database = database;
    login.user = "krwml";
    login.password = password;
    return login;
}

PgDatabase::PgDatabase(Stores stores) {
    static std::atomic<int> counter{0};
    name_ = "krwml_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    Connection admin;
    if (!Connect("postgres", &admin)) return;
    Result created(PQexec(admin.conn, ("CREATE DATABASE " + name_).c_str()));
    if (PQresultStatus(created.get()) != PGRES_COMMAND_OK) {
        ADD_FAILURE() << "CREATE DATABASE: " << PQresultErrorMessage(created.get());
        return;
    }
    if (stores == Stores::kNone) return;
    const std::string dist = std::string(KRWML_SOURCE_DIR) + "/dist/db/";
    for (const char* store : {"krwmlcom", "krwmlpri"}) {
        std::string error;
        const std::string sql = dist + store + ".sql";
        if (CreateServerStoreFromSchema(login(), sql.c_str(), std::string(store) + ".db", &error) !=
            CMS_OK) {
            ADD_FAILURE() << store << ": " << error;
        }
    }
}

PgDatabase::~PgDatabase() {
    Connection admin;
    if (!Connect("postgres", &admin)) return;
    Result dropped(
        PQexec(admin.conn, ("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str()));
    if (PQresultStatus(dropped.get()) != PGRES_COMMAND_OK) {
        ADD_FAILURE() << "DROP DATABASE: " << PQresultErrorMessage(dropped.get());
    }
}

namespace {

bool ExecOn(PGconn* conn, const std::string& sql) {
    Result result(PQexec(conn, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result.get());
        return false;
    }
    return true;
}

}  // namespace

bool PgDatabase::Exec(const std::string& sql) const {
    Connection conn;
    return Connect(name_, &conn) && ExecOn(conn.conn, sql);
}

PgSession::PgSession(const std::string& database) {
    Connection conn;
    if (Connect(database, &conn)) std::swap(conn_, conn.conn);
}

PgSession::~PgSession() { PQfinish(conn_); }

bool PgSession::Exec(const std::string& sql) {
    if (conn_ == nullptr) {
        ADD_FAILURE() << sql << ": no connection";
        return false;
    }
    return ExecOn(conn_, sql);
}

std::string PgDatabase::ExecError(const std::string& sql) const {
    Connection conn;
    if (!Connect(name_, &conn)) return "cannot connect";
    Result result(PQexec(conn.conn, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return "";
    return PQresultErrorMessage(result.get());
}

std::vector<std::string> PgDatabase::Query(const std::string& sql) const {
    std::vector<std::string> rows;
    Connection conn;
    if (!Connect(name_, &conn)) return rows;
    Result result(PQexec(conn.conn, sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result.get());
        return rows;
    }
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        rows.emplace_back(PQgetisnull(result.get(), i, 0) ? "<null>"
                                                          : PQgetvalue(result.get(), i, 0));
    }
    return rows;
}

std::string PgDatabase::QueryOne(const std::string& sql) const {
    std::vector<std::string> rows = Query(sql);
    return rows.empty() ? "" : rows.front();
}

}  // namespace testsupport
