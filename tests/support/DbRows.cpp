#include "tests/support/DbRows.h"

#include <gtest/gtest.h>

#include "cmsapp/CMSResult.h"

namespace testsupport {

std::vector<std::string> ColumnValues(CMSdbTable& table, const char* column) {
    std::vector<std::string> values;
    for (int32_t row = 1; row <= table.RowCount(); ++row) {
        const char* value = nullptr;
        EXPECT_EQ(table.GetValue(row, column, &value), CMS_FOUND) << column;
        values.emplace_back(value ? value : "<null>");
    }
    return values;
}

}  // namespace testsupport
