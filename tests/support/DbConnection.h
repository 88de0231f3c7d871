#pragma once
// A connection over a DbFixture, routed like the application routes its statements: the
// common keys "KRWMLTM_" and "KRWML_TBL00000000001" to "krwmlcom.db", and, once a private
// database is attached, "KRWMLTMPR_", "KRWML_TBL00000000002", "KRWML_TBLATT00000000002",
// "KRWML_TBL00000000003" and "KRWML_TBL00000000004" to "krwmlpri<user>.db".
// For test programs of cmsdb and the modules above it.
#include <cstdint>
#include <memory>
#include <string>

#include "cmsdb/CMSdbSQLite.h"
#include "foundation/NUParamList.h"
#include "tests/support/DbFixture.h"

namespace testsupport {

// The routing lists of the suite, as the environment builds them.
std::unique_ptr<NUParamList> CommonRouting();
std::unique_ptr<NUParamList> PrivateRouting(const std::string& userId);

// Opens `conn` on the fixture's directories with the common routing and `busySeconds`;
// returns Open's result.
int32_t OpenCommon(CMSdbSQLite& conn, const DbFixture& db, int32_t busySeconds = 1);
// Creates the private database of `userId` from the template (when `create`) and attaches it.
int32_t AttachPrivate(CMSdbSQLite& conn, const DbFixture& db, const std::string& userId,
                      bool create = true);

}  // namespace testsupport
