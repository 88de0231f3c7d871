#include "tests/support/DbBackend.h"

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/pgsql/CMSdbPgDialect.h"
#include "cmsdb/pgsql/CMSdbPgSchema.h"
#include "cmsdb/pgsql/CMSdbPgsql.h"
#include "cmsdb/sqlite/CMSdbSQLite.h"
#include "tests/support/DbConnection.h"
#include "tests/support/TempDir.h"

namespace testsupport {

namespace {

// `sql` run with `store`'s schema as the search path.
std::string OnSchema(const std::string& store, const std::string& sql) {
    return "SET search_path TO " + PgQuotedName(PgSchemaOfStore(store)) + ";\n" + sql;
}

}  // namespace

std::string DbBackendName(const ::testing::TestParamInfo<DbBackend>& info) {
    return info.param == DbBackend::kSQLite ? "SQLite" : "Pgsql";
}

BackendStores::BackendStores(DbBackend backend) : files_(backend == DbBackend::kSQLite) {
    if (backend == DbBackend::kPgsql) server_ = std::make_unique<PgDatabase>();
}

std::unique_ptr<CMSdbConnect> BackendStores::NewConnection() const {
    if (!server_) return std::make_unique<CMSdbSQLite>();
    return std::make_unique<CMSdbPgsql>(server_->login(), "krwmlpri.db");
}

int32_t BackendStores::OpenCommon(CMSdbConnect& conn, int32_t busySeconds) const {
    return conn.Open(dbDir().c_str(), fileDir().c_str(), CommonRouting().get(), busySeconds);
}

int32_t BackendStores::AttachPrivate(CMSdbConnect& conn, const std::string& userId) const {
    // The store is made and committed first, as the file copy is, so that it is there for
    // every connection whatever `conn` does with its transaction.
    if (!HasStore("krwmlpri" + userId + ".db")) {
        if (!server_) {
            files_.CreatePrivateDb(userId);
        } else {
            std::unique_ptr<CMSdbConnect> maker = NewConnection();
            if (OpenCommon(*maker) != 0 || maker->Attach(PrivateRouting(userId).get(), true) != 0 ||
                maker->Commit() != 0) {
                ADD_FAILURE() << "cannot make the store of " << userId << ": "
                              << maker->ErrorMessage();
            }
        }
    }
    return conn.Attach(PrivateRouting(userId).get(), true);
}

bool BackendStores::Exec(const std::string& store, const std::string& sql) const {
    return server_ ? server_->Exec(OnSchema(store, sql)) : files_.Exec(store, sql);
}

std::string BackendStores::ExecError(const std::string& store, const std::string& sql) const {
    return server_ ? server_->ExecError(OnSchema(store, sql)) : files_.ExecError(store, sql);
}

std::vector<std::string> BackendStores::Query(const std::string& store,
                                              const std::string& sql) const {
    return server_ ? server_->Query(OnSchema(store, sql)) : files_.Query(store, sql);
}

std::string BackendStores::QueryOne(const std::string& store, const std::string& sql) const {
    std::vector<std::string> rows = Query(store, sql);
    return rows.empty() ? std::string() : rows.front();
}

bool BackendStores::AddToTemplate(const std::string& schemaText) const {
    if (!server_) return files_.Exec("krwmlpri.db", schemaText);
    std::string converted, error;
    if (PgConvertSchema(schemaText, &converted, &error) != CMS_OK) {
        ADD_FAILURE() << error;
        return false;
    }
    return Exec("krwmlpri.db", converted);
}

bool BackendStores::HasStore(const std::string& store) const {
    if (!server_) return FileExists(files_.dbPath(store));
    return server_->QueryOne("SELECT count(*) FROM pg_namespace WHERE nspname = '" +
                             PgSchemaOfStore(store) + "'") == "1";
}

std::string CurrentStoreName(const CMSdbConnect& conn) {
    if (auto* sqlite = dynamic_cast<const CMSdbSQLite*>(&conn)) return sqlite->CurrentFileName();
    return dynamic_cast<const CMSdbPgsql&>(conn).CurrentFileName();
}

void BackendTest::SetUp() {
    ResetProcessState();
    stores_ = std::make_unique<BackendStores>(GetParam());
    conn_ = stores_->NewConnection();
    ASSERT_EQ(stores_->OpenCommon(*conn_), 0) << conn_->ErrorMessage();
}

void BackendTest::TearDown() {
    conn_.reset();
    stores_.reset();
    ResetProcessState();
}

}  // namespace testsupport
