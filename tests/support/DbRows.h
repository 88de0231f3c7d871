#pragma once
// Reading a table object's row set in tests of cmsdb and the modules above it.
#include <string>
#include <vector>

#include "cmsdb/CMSdbTable.h"

namespace testsupport {

// The values of the column named `column` over rows 1..RowCount() of `table`, in row order;
// SQL NULL reads "<null>". Each lookup is expected to find the column.
std::vector<std::string> ColumnValues(CMSdbTable& table, const char* column);

}  // namespace testsupport
