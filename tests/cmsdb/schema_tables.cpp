// The shipped database schema: every table and column the data-access layer names exists in
// the right file, and the schema's own rules (unique login, foreign-key triggers) hold.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/DbBackend.h"

namespace {

using testsupport::BackendStores;

// Column names of a table of the store, in upper case as the schema spells them.
std::set<std::string> Columns(const BackendStores& db, const std::string& store,
                              const std::string& table) {
    const std::string sql = db.IsServer()
                                ? "select upper(column_name) from information_schema.columns where "
                                  "table_schema = current_schema() and table_name = lower('" +
                                      table + "')"
                                : "select name from pragma_table_info('" + table + "')";
    std::vector<std::string> names = db.Query(store, sql);
    return {names.begin(), names.end()};
}

// Upper-cased, as the engines word their refusals differently.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

class Schema : public ::testing::TestWithParam<testsupport::DbBackend> {};

TEST_P(Schema, EveryNamedTableHasItsColumns) {
    BackendStores db(GetParam());
    struct Case {
        const char* file;
        const char* table;
        std::vector<const char*> columns;
    } cases[] = {
        {"krwmlcom.db",
         "KRWMLTM_COLUMN",
         {"TABLE_ID", "COLUMN_ID", "COLUMN_TYPE", "COLUMN_LEN", "NOCHG", "MUSTCHK", "PKEY", "UNIQ",
          "NAME_A", "NAME_O", "PREVAL", "COLUMN_ATTR", "NOTE", "SEQNO", "REGIST_DATE",
          "UPDATE_DATE"}},
        {"krwmlcom.db",
         "KRWMLTM_LCOLUMN",
         {"TABLE_ID", "COLUMN_ID", "LANG_ID", "NAME", "SELVAL", "REGIST_DATE", "UPDATE_DATE"}},
        {"krwmlcom.db",
         "KRWMLTM_VIEW",
         {"VIEW_ID", "REGIST_DATE", "UPDATE_DATE", "SEQNO", "TABLE_ID", "VIEW_KIND", "SQL_FORM",
          "SQL_REAL", "NOTE"}},
        {"krwmlcom.db",
         "KRWMLTM_VIEWCOLMN",
         {"VIEW_ID", "ID", "TABLE_ID", "COLUMN_ID", "COLSEQNO", "COLVIEW"}},
        {"krwmlcom.db", "KRWMLTM_LASTID", {"TABLE_ID", "COLUMN_ID", "LAST_ID"}},
        {"krwmlcom.db", "KRWMLTM_LASTID_SYS", {"TABLE_KIND", "LAST_ID"}},
        {"krwmlcom.db",
         "KRWML_TBL000000000011",
         {"ID", "REGIST_DATE", "UPDATE_DATE", "UPDATE_USER_NM", "UPDATE_USER_ID", "SEQNO",
          "COL000000001", "COL000000002", "COL000000004"}},
        {"krwmlpri.db", "KRWMLTMPR_LASTID", {"PRIVATE_ID", "TABLE_ID", "COLUMN_ID", "LAST_ID"}},
        {"krwmlpri.db",
         "KRWMLTMPR_VIEWCOLMN",
         {"VIEW_ID", "ID", "TABLE_ID", "COLUMN_ID", "COLSEQNO", "COLVIEW", "PRIVATE_ID"}},
        {"krwmlpri.db",
         "KRWML_TBL000000000021",
         {"ID", "REGIST_DATE", "UPDATE_DATE", "UPDATE_USER_NM", "UPDATE_USER_ID", "SEQNO",
          "PRIVATE_ID", "COL000000001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table);
        std::set<std::string> have = Columns(db, c.file, c.table);
        ASSERT_FALSE(have.empty());
        for (const char* column : c.columns) EXPECT_EQ(have.count(column), 1u) << column;
    }
}

TEST_P(Schema, JoinedMetadataTablesShareOnlyTheirKeyNames) {
    // The column and view-column queries name most columns without a table alias, so a column
    // name other than the keys and dates must not occur in both joined tables.
    BackendStores db(GetParam());
    const std::set<std::string> shared = {"TABLE_ID", "COLUMN_ID", "REGIST_DATE", "UPDATE_DATE"};
    const std::set<std::string> column = Columns(db, "krwmlcom.db", "KRWMLTM_COLUMN");
    ASSERT_EQ(column.count("SEQNO"), 1u);
    const struct {
        const char* table;
        const char* ownColumn;  // proves the table is there
    } joined[] = {{"KRWMLTM_LCOLUMN", "LANG_ID"}, {"KRWMLTM_VIEWCOLMN", "COLSEQNO"}};
    for (const auto& other : joined) {
        SCOPED_TRACE(other.table);
        const std::set<std::string> names = Columns(db, "krwmlcom.db", other.table);
        ASSERT_EQ(names.count(other.ownColumn), 1u);
        for (const std::string& name : names) {
            if (shared.count(name) == 0) {
                EXPECT_EQ(column.count(name), 0u) << name;
            }
        }
        EXPECT_EQ(names.count("SEQNO"), 0u);
    }
}

TEST_P(Schema, RulesOfTheSchemaRefuseBadRows) {
    BackendStores db(GetParam());
    ASSERT_TRUE(db.Exec("krwmlcom.db",
                        "INSERT INTO KRWML_TBL000000000011 (ID, COL000000002) VALUES ('a', 'x')"));
    struct Case {
        const char* sql;
        const char* message;  // part of the refusal, in upper case
    } cases[] = {
        {"INSERT INTO KRWML_TBL000000000011 (ID, COL000000002) VALUES ('b', 'x')", "UNIQUE"},
        {"INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID, COLUMN_ID, LANG_ID) VALUES ('t', 1, 'ja')",
         "VIOLATES FOREIGN KEY"},
        {"INSERT INTO KRWMLTM_VIEWCOLMN (VIEW_ID, ID) VALUES ('none', 1)", "VIOLATES FOREIGN KEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const std::string refusal = db.ExecError("krwmlcom.db", c.sql);
        EXPECT_NE(Upper(refusal).find(c.message), std::string::npos) << refusal;
    }
    // With its parent in place the child row is accepted.
    EXPECT_TRUE(db.Exec("krwmlcom.db",
                        "INSERT INTO KRWMLTM_COLUMN (TABLE_ID, COLUMN_ID) VALUES ('t', 1);"
                        "INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID, COLUMN_ID, LANG_ID) "
                        "VALUES ('t', 1, 'ja');"));
}

INSTANTIATE_TEST_SUITE_P(Backends, Schema, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
