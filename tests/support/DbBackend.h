#pragma once
// The data-access tests run once per backend: a value-parameterized suite takes a DbBackend
// and builds its stores with BackendStores, which hide whether they are SQLite files (a
// DbFixture) or schemas of a database on the private server (a PgDatabase).
//
//   class Ids : public ::testing::TestWithParam<testsupport::DbBackend> {};
//   TEST_P(Ids, ...) { testsupport::BackendStores stores(GetParam()); ... }
//   INSTANTIATE_TEST_SUITE_P(Backends, Ids, testsupport::AllDbBackends(),
//                            testsupport::DbBackendName);
//
// Either way the installation directory holds db/ (the database directory, where the SQLite
// files are) and file/ (the record file directory). Stores are named by their database file
// names ("krwmlcom.db", "krwmlpri.db", "krwmlpri<user>.db"); statements given to Exec and
// Query run on the named store and must be valid on both backends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmsdb/CMSdbConnect.h"
#include "tests/support/DbFixture.h"
#include "tests/support/PgServer.h"

namespace testsupport {

enum class DbBackend { kSQLite, kPgsql };

inline auto AllDbBackends() { return ::testing::Values(DbBackend::kSQLite, DbBackend::kPgsql); }
// Test name suffix: "SQLite" or "Pgsql".
std::string DbBackendName(const ::testing::TestParamInfo<DbBackend>& info);

class BackendStores {
  public:
    explicit BackendStores(DbBackend backend);

    bool IsServer() const { return server_ != nullptr; }
    // Installation directory and its parts, with a trailing "/" as the connection takes them.
    std::string root() const { return files_.root(); }
    std::string dbDir() const { return files_.dbDir(); }
    std::string fileDir() const { return files_.fileDir(); }

    // A new connection of the backend, not opened yet.
    std::unique_ptr<CMSdbConnect> NewConnection() const;
    // Opens `conn` on the stores with the common routing; Open's result.
    int32_t OpenCommon(CMSdbConnect& conn, int32_t busySeconds = 1) const;
    // Attaches the private store of `userId`, made from the template and committed first when
    // it is missing (the file copied for SQLite, the schema made by a connection of its own on
    // the server); Attach's result.
    int32_t AttachPrivate(CMSdbConnect& conn, const std::string& userId) const;

    // Runs `sql` (one or several statements) on `store`; false and a test failure when it fails.
    bool Exec(const std::string& store, const std::string& sql) const;
    // Runs `sql` on `store` expecting it to fail: the engine's message, or "" when it succeeded.
    std::string ExecError(const std::string& store, const std::string& sql) const;
    // The first column of every row of `sql` on `store`, NULL as "<null>".
    std::vector<std::string> Query(const std::string& store, const std::string& sql) const;
    // The first column of the first row, or "" when there is none.
    std::string QueryOne(const std::string& store, const std::string& sql) const;
    // Adds schema text in the form of the shipped schema files (converted for the server, as
    // the installation tool does) to the private template.
    bool AddToTemplate(const std::string& schemaText) const;
    // Whether the store exists (file or schema).
    bool HasStore(const std::string& store) const;

  private:
    DbFixture files_;
    std::unique_ptr<PgDatabase> server_;
};

// Name of the store the connection's last routed statement ran on ("" when none).
std::string CurrentStoreName(const CMSdbConnect& conn);

// Fixture of the parameterized suites: the backend's stores and a connection opened on them
// with the common routing, with the process state reset around each test.
class BackendTest : public ::testing::TestWithParam<DbBackend> {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<BackendStores> stores_;
    std::unique_ptr<CMSdbConnect> conn_;
};

}  // namespace testsupport
