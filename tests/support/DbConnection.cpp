#include "tests/support/DbConnection.h"

#include <gtest/gtest.h>

#include "cmsbase/CMSLayout.h"

namespace testsupport {

namespace {

std::unique_ptr<NUParamList> Routing(CMSTableMapKind kind, const std::string& fileName) {
    auto list = std::make_unique<NUParamList>();
    if (FillTableMap(*list, kind, fileName.c_str()) != 0) ADD_FAILURE() << "no table map";
    return list;
}

}  // namespace

std::unique_ptr<NUParamList> CommonRouting() {
    return Routing(CMSTableMapKind::Common, GetCommonDbName());
}

std::unique_ptr<NUParamList> PrivateRouting(const std::string& userId) {
    return Routing(CMSTableMapKind::Private, "krwmlpri" + userId + ".db");
}

int32_t OpenCommon(CMSdbSQLite& conn, const DbFixture& db, int32_t busySeconds) {
    return conn.Open(db.dbDir().c_str(), db.fileDir().c_str(), CommonRouting().get(), busySeconds);
}

int32_t AttachPrivate(CMSdbSQLite& conn, const DbFixture& db, const std::string& userId,
                      bool create) {
    if (create) db.CreatePrivateDb(userId);
    return conn.Attach(PrivateRouting(userId).get(), true);
}

}  // namespace testsupport
