#pragma once
// The parameters every connection of the suite to a PostgreSQL server hands to libpq
// (PQconnectdbParams): the login's values, and what the suite always sets. A login value that
// is empty is left out, so libpq takes its own default (its environment, the local socket,
// sslmode "prefer"). The request's connection (CMSdbPgsql) and the tools' plain connection
// (ConnectServer) both take them from here, so both reach the server alike.
//
// Bounds. With a connect timeout (Login::connectTimeoutSeconds > 0), reaching the server and
// logging in take at most that long (libpq counts at least 2 seconds), and a connection whose
// host vanishes fails within about that time too: TCP keepalives probe an idle or waiting
// connection and tcp_user_timeout ends one whose sent data stays unacknowledged. A unix-socket
// connection has no such failure and libpq ignores those values there.
#include <string>
#include <utility>
#include <vector>

#include "cmsdb/pgsql/CMSdbPgsql.h"

class PgConnParams {
  public:
    // Copies what it needs of `login`. May throw std::bad_alloc.
    explicit PgConnParams(const CMSdbPgsql::Login& login);
    PgConnParams(const PgConnParams&) = delete;
    PgConnParams& operator=(const PgConnParams&) = delete;

    // Null-terminated arrays of keywords and values, valid while this object lives.
    const char* const* Keywords() const { return keywords_.data(); }
    const char* const* Values() const { return values_.data(); }

  private:
    void Add(const char* keyword, const std::string& value);

    std::vector<std::pair<const char*, std::string>> params_;
    std::vector<const char*> keywords_;
    std::vector<const char*> values_;
};

// What the administrator can do about a connection refused because the server's certificate
// did not verify (libpq's message `reason`): the setting to correct. "" for other failures.
const char* PgCertificateRemedy(const char* reason);
