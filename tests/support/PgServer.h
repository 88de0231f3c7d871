#pragma once
// The private PostgreSQL server of the tests (tests/support/pgserver.sh, started by ctest's
// "pgserver" fixture, which names its directory in KRWML_PGSERVER), and fresh databases on it
// holding the suite's stores built from the shipped schema texts:
//   krwmlcom   the common store (dist/db/krwmlcom.sql)
//   krwmlpri   the private-store template (dist/db/krwmlpri.sql)
// Without KRWML_PGSERVER (a test program run by hand) every use is a test failure naming it.
#include <string>
#include <vector>

#include "cmsdb/pgsql/CMSdbPgsql.h"

namespace testsupport {

// Login to database `database` of the private server, with the test account's password.
CMSdbPgsql::Login PgServerLogin(const std::string& database);

class PgDatabase {
  public:
    enum class Stores { kBuilt, kNone };
    // Creates a database of its own and, unless kNone, the two stores in it.
    explicit PgDatabase(Stores stores = Stores::kBuilt);
    // Drops the database, ending every connection still on it.
    ~PgDatabase();
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    const std::string& name() const { return name_; }
    CMSdbPgsql::Login login() const { return PgServerLogin(name_); }

    // Runs `sql` (one or several statements); false and a test failure when it fails.
    bool Exec(const std::string& sql) const;
    // Runs `sql` expecting it to fail: the server's message, or "" when it succeeded.
    std::string ExecError(const std::string& sql) const;
    // The first column of every row of `sql`, NULL as "<null>".
    std::vector<std::string> Query(const std::string& sql) const;
    // The first column of the first row, or "" when there is none.
    std::string QueryOne(const std::string& sql) const;

  private:
    std::string name_;
};

// A connection of its own to database `database` of the private server, open until the object
// goes away: to hold a session's locks while the programs run.
class PgSession {
  public:
    explicit PgSession(const std::string& database);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // Runs `sql`; false and a test failure when it fails.
    bool Exec(const std::string& sql);

  private:
    PGconn* conn_ = nullptr;
};

}  // namespace testsupport
