#include "cmsdb/pgsql/CMSdbPgLogin.h"

#include <libpq-fe.h>

#include <cstring>

#include "cmsdb/pgsql/CMSdbPgConnParams.h"

bool PgStringsAreStandard(const PGconn* conn) {
    const char* value = PQparameterStatus(conn, "standard_conforming_strings");
    return value != nullptr && strcmp(value, "on") == 0;
}

PGconn* PgLogIn(const CMSdbPgsql::Login& login, std::string* error) {
    const PgConnParams params(login);
    PGconn* conn = PQconnectdbParams(params.Keywords(), params.Values(), 0);
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        *error = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
        while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) {
            error->pop_back();
        }
        *error += PgCertificateRemedy(error->c_str());
        PQfinish(conn);
        return nullptr;
    }
    if (!PgStringsAreStandard(conn)) {
        PQclear(PQexec(conn, "SET standard_conforming_strings = on"));
    }
    if (!PgStringsAreStandard(conn)) {
        *error =
            "the server reads backslashes in string literals as escapes "
            "(standard_conforming_strings is off) and the session could not turn it on: set "
            "standard_conforming_strings = on for the database and the role of dbname and dbuser";
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}
