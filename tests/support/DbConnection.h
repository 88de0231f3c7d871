#pragma once
// A connection over a DbFixture, routed with the application's own table maps: the common
// keys to "krwmlcom.db" and, once a private database is attached, the private keys to
// "krwmlpri<user>.db".
// For test programs of cmsdb and the modules above it.
#include <cstdint>
#include <memory>
#include <string>

#include "cmsdb/sqlite/CMSdbSQLite.h"
#include "foundation/NUParamList.h"
#include "tests/support/DbFixture.h"

namespace testsupport {

// The routing lists of the application's table maps, without its environment.
std::unique_ptr<NUParamList> CommonRouting();
std::unique_ptr<NUParamList> PrivateRouting(const std::string& userId);

// Opens `conn` on the fixture's directories with the common routing and `busySeconds`;
// returns Open's result.
int32_t OpenCommon(CMSdbSQLite& conn, const DbFixture& db, int32_t busySeconds = 1);
// Creates the private database of `userId` from the template (when `create`) and attaches it.
int32_t AttachPrivate(CMSdbSQLite& conn, const DbFixture& db, const std::string& userId,
                      bool create = true);

}  // namespace testsupport
