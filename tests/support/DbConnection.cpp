#include "tests/support/DbConnection.h"

namespace testsupport {

namespace {

std::unique_ptr<NUParamList> Routing(const char* const* keys, const std::string& fileName) {
    auto list = std::make_unique<NUParamList>();
    for (const char* const* key = keys; *key != nullptr; ++key) list->AddText(*key, fileName.c_str());
    return list;
}

}  // namespace

std::unique_ptr<NUParamList> CommonRouting() {
    static const char* const kKeys[] = {"KRWMLTM_", "KRWML_TBL00000000001", nullptr};
    return Routing(kKeys, "krwmlcom.db");
}

std::unique_ptr<NUParamList> PrivateRouting(const std::string& userId) {
    static const char* const kKeys[] = {"KRWMLTMPR_", "KRWML_TBL00000000002",
                                        "KRWML_TBLATT00000000002", "KRWML_TBL00000000003",
                                        "KRWML_TBL00000000004", nullptr};
    return Routing(kKeys, "krwmlpri" + userId + ".db");
}

int32_t OpenCommon(CMSdbSQLite& conn, const DbFixture& db, int32_t busySeconds) {
    return conn.Open(db.dbDir().c_str(), db.fileDir().c_str(), CommonRouting().get(),
                     busySeconds);
}

int32_t AttachPrivate(CMSdbSQLite& conn, const DbFixture& db, const std::string& userId,
                      bool create) {
    if (create) db.CreatePrivateDb(userId);
    return conn.Attach(PrivateRouting(userId).get(), true);
}

}  // namespace testsupport
