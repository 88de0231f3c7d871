#pragma once
// The data-access tests run once per backend: a value-parameterized suite takes a DbBackend
// and builds its stores with BackendStores, which hide whether they are SQLite files (a
// DbFixture) or schemas of a database on the private server (a PgDatabase).
//
//   class Ids : public ::testing::TestWithParam<testsupport::DbBackend> {};
//   TEST_P(Ids, ...) { testsupport::BackendStores stores(GetParam()); ... }
//   INSTANTIATE_TEST_SUITE_P(Backends, Ids, testsupport::AllDbBackends(),
//                            testsupport::DbBackendName);
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cmsdb/CMSdbConnect.h"
#include "tests/support/DbFixture.h"
#include "tests/support/PgServer.h"
#include "tests/support/TempDir.h"

namespace testsupport {

enum class DbBackend { kSQLite, kPgsql };

inline auto AllDbBackends() { return ::testing::Values(DbBackend::kSQLite, DbBackend::kPgsql); }
// Test name suffix: "SQLite" or "Pgsql".
std::string DbBackendName(const ::testing::TestParamInfo<DbBackend>& info);

class BackendStores {
  public:
    explicit BackendStores(DbBackend backend);

    // A new connection of the backend, not opened yet.
    std::unique_ptr<CMSdbConnect> NewConnection() const;
    // Opens `conn` on the stores with the common routing; Open's result.
    int32_t OpenCommon(CMSdbConnect& conn, int32_t busySeconds = 1) const;

  private:
    DbBackend backend_;
    std::unique_ptr<DbFixture> files_;
    std::unique_ptr<PgDatabase> server_;
    std::unique_ptr<TempDir> recordFiles_;  // the record file directory beside the server
};

}  // namespace testsupport
