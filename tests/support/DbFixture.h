#pragma once
// Database fixture: a temporary installation of the suite's database files, built from the
// shipped schema (dist/db/krwmlcom.sql and dist/db/krwmlpri.sql) with the SQLite C API.
//
//   <temp>/db/krwmlcom.db   the common database
//   <temp>/db/krwmlpri.db   the private-database template
//   <temp>/file/            the record file directory (empty)
//
// Everything goes away with the object. Failures are reported as test failures. Test programs
// of cmsdb and the modules above it may use it (they link SQLite through cmsdb).
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace testsupport {

class DbFixture {
  public:
    // Without `withDatabases` only the directories are made (the layout of a backend that keeps
    // its stores elsewhere).
    explicit DbFixture(bool withDatabases = true);

    // Directories with a trailing "/", as the connection takes them.
    std::string dbDir() const { return temp_.at("db/"); }
    std::string fileDir() const { return temp_.at("file/"); }
    std::string root() const { return temp_.path(); }
    // Path of a database file of dbDir().
    std::string dbPath(const std::string& fileName) const { return dbDir() + fileName; }

    // Copies the template to "krwmlpri<userId>.db" and returns that file name.
    std::string CreatePrivateDb(const std::string& userId) const;

    // Runs `sql` (one or several statements) on a database file of dbDir(); false and a test
    // failure when it fails.
    bool Exec(const std::string& fileName, const std::string& sql) const;
    // Runs `sql` expecting it to fail: the engine's message, or "" when it succeeded.
    std::string ExecError(const std::string& fileName, const std::string& sql) const;
    // The first column of every row of `sql` on a database file of dbDir(), NULL as "<null>".
    std::vector<std::string> Query(const std::string& fileName, const std::string& sql) const;
    // The first column of the first row, or "" when there is none.
    std::string QueryOne(const std::string& fileName, const std::string& sql) const;

    // Builds the database `dbPath` from the SQL file `sqlPath`; false and `error` on failure.
    static bool BuildDatabase(const std::string& sqlPath, const std::string& dbPath,
                              std::string* error);
    // Path of a schema file of dist/db.
    static std::string SchemaPath(const std::string& name);

  private:
    TempDir temp_;
};

}  // namespace testsupport
