#include "tests/support/DbBackend.h"

#include "cmsdb/CMSdbPgsql.h"
#include "cmsdb/CMSdbSQLite.h"
#include "tests/support/DbConnection.h"

namespace testsupport {

std::string DbBackendName(const ::testing::TestParamInfo<DbBackend>& info) {
    return info.param == DbBackend::kSQLite ? "SQLite" : "Pgsql";
}

BackendStores::BackendStores(DbBackend backend) : backend_(backend) {
    if (backend_ == DbBackend::kSQLite) {
        files_ = std::make_unique<DbFixture>();
    } else {
        server_ = std::make_unique<PgDatabase>();
        recordFiles_ = std::make_unique<TempDir>();
    }
}

std::unique_ptr<CMSdbConnect> BackendStores::NewConnection() const {
    if (files_) return std::make_unique<CMSdbSQLite>();
    return std::make_unique<CMSdbPgsql>(server_->login(), "krwmlpri.db");
}

int32_t BackendStores::OpenCommon(CMSdbConnect& conn, int32_t busySeconds) const {
    if (files_) {
        return conn.Open(files_->dbDir().c_str(), files_->fileDir().c_str(), CommonRouting().get(),
                         busySeconds);
    }
    return conn.Open("", recordFiles_->path().c_str(), CommonRouting().get(), busySeconds);
}

}  // namespace testsupport
