// The connection over a PostgreSQL server: its dialect adaptations, stores in schemas, result
// codes, locks, commit and record files, and the password kept out of every log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbKeptSession.h"
#include "cmsdb/pgsql/CMSdbPgDialect.h"
#include "cmsdb/pgsql/CMSdbPgSchema.h"
#include "cmsdb/pgsql/CMSdbPgsql.h"
#include "foundation/NULog.h"
#include "tests/support/DbConnection.h"
#include "tests/support/PgServer.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::PgDatabase;

TEST(PgDialect, PlaceholderBecomesTheFirstNumberedParameterOutsideQuotes) {
    struct Case {
        const char* sql;
        const char* want;
        bool marked;
    } cases[] = {
        {"select A from T where B=?", "select A from T where B=$1", true},
        {"select A from T where B='?' and C=?", "select A from T where B='?' and C=$1", true},
        {"select A from T where B='it''s ?' and C=?", "select A from T where B='it''s ?' and C=$1",
         true},
        {"select \"A?\" from T where B=?", "select \"A?\" from T where B=$1", true},
        {"update T set A=? where B=?", "update T set A=$1 where B=?", true},
        {"select A from T", "select A from T", false},
    };
    for (const Case& c : cases) {
        bool marked = false;
        EXPECT_EQ(PgAdaptPlaceholder(c.sql, &marked), c.want) << c.sql;
        EXPECT_EQ(marked, c.marked) << c.sql;
    }
}

TEST(PgDialect, CountsLoseTheirOrderOnly) {
    struct Case {
        const char* sql;
        const char* want;
    } cases[] = {
        {"SELECT COUNT(*)      from T where A=$1 ORDER  BY NAME",
         "SELECT COUNT(*)      from T where A=$1 "},
        {"  select count(*) from T\r\norder\tby B, C", "  select count(*) from T\r\n"},
        {"SELECT COUNT(*) from T where A='x ORDER BY y'",
         "SELECT COUNT(*) from T where A='x ORDER BY y'"},
        {"SELECT COUNT(*) from (select A from T order by A) s",
         "SELECT COUNT(*) from (select A from T order by A) s"},
        {"SELECT COUNT(*) from T group by A order by A",
         "SELECT COUNT(*) from T group by A order by A"},
        {"SELECT COUNT(*) from T where BORDER BY_X", "SELECT COUNT(*) from T where BORDER BY_X"},
        {"select A from T order by A", "select A from T order by A"},
        {"SELECT COUNT(A) from T order by A", "SELECT COUNT(A) from T order by A"},
    };
    for (const Case& c : cases) {
        std::string sql = c.sql;
        PgDropCountOrder(sql);
        EXPECT_EQ(sql, c.want) << c.sql;
    }
}

TEST(PgDialect, StatesNumberAndClassify) {
    EXPECT_EQ(PgStateNumber("23505"), ((2 * 36 + 3) * 36 + 5) * 36 * 36 + 5);
    EXPECT_NE(PgStateNumber("40P01"), PgStateNumber("40001"));
    EXPECT_EQ(PgStateNumber("2350"), 0);
    EXPECT_EQ(PgStateNumber("23-05"), 0);
    struct Case {
        const char* state;
        const char* message;
        int32_t want;
    } cases[] = {
        {"23503", "", DB_ERR_FOREIGN_KEY},
        {"P0001", "insert on A violates foreign key B", DB_ERR_FOREIGN_KEY},
        {"23505", "duplicate key", DB_ERR_CONSTRAINT},
        {"23502", "null value", DB_ERR_CONSTRAINT},
        {"55P03", "lock timeout", DB_ERR_BUSY},
        {"40P01", "deadlock detected", DB_ERR_BUSY},
        {"40001", "could not serialize", DB_ERR_BUSY},
        {"42601", "syntax error", DB_ERR_STATEMENT},
        {"08006", "connection lost", DB_ERR_STATEMENT},
    };
    for (const Case& c : cases) EXPECT_EQ(PgClassifyState(c.state, c.message), c.want) << c.state;
}

TEST(PgDialect, StoresAreSchemasOfPlainNames) {
    EXPECT_EQ(PgSchemaOfStore("krwmlcom.db"), "krwmlcom");
    EXPECT_EQ(PgSchemaOfStore("krwmlpriAb_9.db"), "krwmlpriAb_9");
    EXPECT_EQ(PgSchemaOfStore("krwmlpri\".db"), "");
    EXPECT_EQ(PgSchemaOfStore("krwml pri.db"), "");
    EXPECT_EQ(PgSchemaOfStore(".db"), "");
    EXPECT_EQ(PgSchemaOfStore(std::string(64, 'a')), "");
    char name[] = "table_id_9";
    PgUpperCaseName(name);
    EXPECT_STREQ(name, "TABLE_ID_9");
}

TEST(PgDialect, RefusalTriggersBecomeTriggerFunctions) {
    const std::string sqlite =
        "-- a comment\n"
        "CREATE TABLE C (A TEXT NOT NULL PRIMARY KEY);\n"
        "CREATE TRIGGER C_FK BEFORE UPDATE OF A ON C\n"
        "WHEN NOT EXISTS (SELECT 1 FROM P WHERE A = NEW.A)\n"
        "BEGIN\n    SELECT RAISE(ABORT, 'update on C violates foreign key P');\nEND;\n";
    std::string server;
    std::string error;
    ASSERT_EQ(PgConvertSchema(sqlite, &server, &error), 0) << error;
    EXPECT_NE(server.find("CREATE TABLE C (A TEXT NOT NULL PRIMARY KEY);"), std::string::npos);
    EXPECT_NE(server.find("IF NOT EXISTS (SELECT 1 FROM P WHERE A = NEW.A) THEN"),
              std::string::npos);
    EXPECT_NE(server.find("ERRCODE = '23503', MESSAGE = 'update on C violates foreign key P'"),
              std::string::npos);
    EXPECT_NE(server.find("CREATE TRIGGER C_FK BEFORE UPDATE OF A ON C FOR EACH ROW EXECUTE "
                          "FUNCTION C_FK_fn();"),
              std::string::npos);
    EXPECT_EQ(server.find("a comment"), std::string::npos);

    const std::string other =
        "CREATE TRIGGER T AFTER INSERT ON C BEGIN SELECT RAISE(IGNORE); END;\n";
    EXPECT_EQ(PgConvertSchema(other, &server, &error), DB_ERR_ARGUMENT);
}

TEST(PgDialect, IntegersBecomeSixtyFourBitsOutsideLiterals) {
    std::string server, error;
    ASSERT_EQ(PgConvertSchema("CREATE TABLE T (A INTEGER NOT NULL, B integer, INTEGERS TEXT "
                              "DEFAULT 'INTEGER', C TEXT DEFAULT 'it''s INTEGER');",
                              &server, &error),
              0)
        << error;
    EXPECT_EQ(server,
              "CREATE TABLE T (A BIGINT NOT NULL, B BIGINT, INTEGERS TEXT DEFAULT 'INTEGER', C "
              "TEXT DEFAULT 'it''s INTEGER');");
}

// A connection on a fresh database of the private server, routed like the application: the
// common store and the private store of user u1 (created from the template on attach).
class PgConnection : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProcessState();
        ASSERT_TRUE(
            db_.Exec("INSERT INTO krwmlpri.KRWMLTMPR_LASTID (TABLE_ID, COLUMN_ID, LAST_ID) "
                     "VALUES ('000000000021', 1, 'seeded')"));
        ASSERT_EQ(Open(conn_), 0) << conn_.ErrorMessage();
        ASSERT_EQ(conn_.Attach(testsupport::PrivateRouting("u1").get(), true), 0)
            << conn_.ErrorMessage();
        ASSERT_EQ(conn_.Commit(), 0);
    }
    void TearDown() override { ResetProcessState(); }

    int32_t Open(CMSdbPgsql& conn, int32_t busySeconds = 1) {
        return conn.Open("", files_.path().c_str(), testsupport::CommonRouting().get(),
                         busySeconds);
    }
    std::string Value(CMSdbPgsql& conn, int32_t index) {
        char* value = nullptr;
        EXPECT_EQ(conn.ColumnValue(&value, index), 0);
        std::string out = value ? value : "<null>";
        free(value);
        return out;
    }

    PgDatabase db_;
    testsupport::TempDir files_;
    CMSdbPgsql conn_{db_.login(), "krwmlpri.db"};
};

TEST_F(PgConnection, StatementsRunInTheSchemaOfTheirStore) {
    ASSERT_EQ(
        conn_.Execute("INSERT INTO KRWML_TBL000000000021 (ID, PRIVATE_ID) VALUES ('r1', 'u1')",
                      nullptr),
        0);
    EXPECT_STREQ(conn_.CurrentFileName(), "krwmlpriu1.db");
    ASSERT_EQ(
        conn_.Execute("INSERT INTO KRWML_TBL000000000011 (ID, COL000000002) VALUES ('u1', 'one')",
                      nullptr),
        0);
    EXPECT_STREQ(conn_.CurrentFileName(), "krwmlcom.db");
    // A join within the private store.
    ASSERT_EQ(conn_.Execute("select b.LAST_ID from KRWML_TBL000000000021 a, KRWMLTMPR_LASTID b "
                            "where a.ID='r1'",
                            nullptr),
              0);
    ASSERT_FALSE(conn_.IsEnd());
    EXPECT_EQ(Value(conn_, 0), "seeded");
    EXPECT_EQ(conn_.Execute("select a.ID from KRWML_TBL000000000011 a, KRWML_TBL000000000021 b "
                            "where a.ID=b.ID",
                            nullptr),
              DB_ERR_TWO_FILES);
    ASSERT_EQ(conn_.Commit(), 0);
    EXPECT_EQ(db_.QueryOne("select ID from krwmlpriu1.KRWML_TBL000000000021"), "r1");
    EXPECT_EQ(db_.QueryOne("select ID from krwmlcom.KRWML_TBL000000000011"), "u1");
    EXPECT_EQ(db_.QueryOne("select count(*) from krwmlpri.KRWML_TBL000000000021"), "0");
}

TEST_F(PgConnection, MissingStoresAreCreatedFromTheTemplateOnlyWhenRequired) {
    EXPECT_EQ(db_.QueryOne("select LAST_ID from krwmlpriu1.KRWMLTMPR_LASTID"), "seeded");
    CMSdbPgsql other(db_.login(), "krwmlpri.db");
    ASSERT_EQ(Open(other), 0);
    EXPECT_EQ(other.Attach(testsupport::PrivateRouting("u2").get(), false), DB_ERR_OPEN);
    EXPECT_NE(std::string(other.ErrorMessage()).find("3F000"), std::string::npos);
    // A creation rolled back leaves no store behind; a committed one stays.
    ASSERT_EQ(other.Attach(testsupport::PrivateRouting("u2").get(), true), 0);
    ASSERT_EQ(other.Rollback(), 0);
    EXPECT_EQ(db_.QueryOne("select count(*) from pg_namespace where nspname='krwmlpriu2'"), "0");
    CMSdbPgsql third(db_.login(), "krwmlpri.db");
    ASSERT_EQ(Open(third), 0);
    ASSERT_EQ(third.Attach(testsupport::PrivateRouting("u3").get(), true), 0);
    ASSERT_EQ(third.Commit(), 0);
    EXPECT_EQ(db_.QueryOne("select count(*) from krwmlpriu3.KRWMLTMPR_LASTID"), "1");
}

// A persistent process keeps its connection with the stores seen to exist on it, and attaches
// them without asking the server again. A store made by a transaction that was rolled back is
// not among them. One dropped by another process since shows at its first statement, which then
// does what an attach on a fresh connection does, in the same request: a store attached to be
// made is made again from the template and the statement runs; one attached without creation
// is refused as missing.
TEST_F(PgConnection, AKeptConnectionRemembersOnlyStoresThatExistForGood) {
    CMSdbKeepSessions(true);
    struct StopKeeping {
        ~StopKeeping() { CMSdbKeepSessions(false); }
    } stopKeeping;
    {
        CMSdbPgsql first(db_.login(), "krwmlpri.db");
        ASSERT_EQ(Open(first), 0) << first.ErrorMessage();
        ASSERT_EQ(first.Attach(testsupport::PrivateRouting("u1").get(), false), 0);
        ASSERT_EQ(first.Attach(testsupport::PrivateRouting("u2").get(), true), 0);
        ASSERT_EQ(first.Rollback(), 0);
    }
    ASSERT_TRUE(db_.Exec("DROP SCHEMA krwmlpriu1 CASCADE"));
    {
        CMSdbPgsql second(db_.login(), "krwmlpri.db");
        ASSERT_EQ(Open(second), 0) << second.ErrorMessage();
        // Known: attached without a question, so the drop shows only at the first statement.
        ASSERT_EQ(second.Attach(testsupport::PrivateRouting("u1").get(), false), 0);
        EXPECT_EQ(second.Execute("select ID from KRWML_TBL000000000021", nullptr), DB_ERR_OPEN);
        EXPECT_EQ(std::string(second.ErrorMessage()).substr(0, 5), "3F000");
        EXPECT_EQ(second.Attach(testsupport::PrivateRouting("u2").get(), false), DB_ERR_OPEN);
    }
    CMSdbPgsql third(db_.login(), "krwmlpri.db");
    ASSERT_EQ(Open(third), 0) << third.ErrorMessage();
    EXPECT_EQ(third.Attach(testsupport::PrivateRouting("u1").get(), false), DB_ERR_OPEN);
    EXPECT_EQ(std::string(third.ErrorMessage()).substr(0, 5), "3F000");
    // Made again by an attach that creates, and remembered once its request committed.
    ASSERT_EQ(third.Attach(testsupport::PrivateRouting("u1").get(), true), 0);
    ASSERT_EQ(third.Commit(), 0);
    third.Close();

    auto see = [&] {
        CMSdbPgsql seen(db_.login(), "krwmlpri.db");
        ASSERT_EQ(Open(seen), 0) << seen.ErrorMessage();
        ASSERT_EQ(seen.Attach(testsupport::PrivateRouting("u1").get(), false), 0);
    };
    // Seen, dropped while the connection waits, then read (outside a transaction) or written.
    for (const char* sql :
         {"select LAST_ID from KRWMLTMPR_LASTID",
          "INSERT INTO KRWML_TBL000000000021 (ID, PRIVATE_ID) VALUES ('r', 'u1')"}) {
        SCOPED_TRACE(sql);
        see();
        ASSERT_TRUE(db_.Exec("DROP SCHEMA krwmlpriu1 CASCADE"));
        CMSdbPgsql next(db_.login(), "krwmlpri.db");
        ASSERT_EQ(Open(next), 0) << next.ErrorMessage();
        ASSERT_EQ(next.Attach(testsupport::PrivateRouting("u1").get(), true), 0);
        EXPECT_EQ(next.Execute(sql, nullptr), 0) << next.ErrorMessage();
        ASSERT_EQ(next.Commit(), 0);
        // The template's rows came with it.
        EXPECT_EQ(db_.QueryOne("select LAST_ID from krwmlpriu1.KRWMLTMPR_LASTID"), "seeded");
    }
    EXPECT_EQ(db_.QueryOne("select ID from krwmlpriu1.KRWML_TBL000000000021"), "r");
    // A table missing from a store that exists is the statement's own failure.
    see();
    ASSERT_TRUE(db_.Exec("DROP TABLE krwmlpriu1.KRWML_TBL000000000021"));
    CMSdbPgsql last(db_.login(), "krwmlpri.db");
    ASSERT_EQ(Open(last), 0) << last.ErrorMessage();
    ASSERT_EQ(last.Attach(testsupport::PrivateRouting("u1").get(), true), 0);
    EXPECT_EQ(last.Execute("select ID from KRWML_TBL000000000021", nullptr), DB_ERR_STATEMENT);
    EXPECT_EQ(std::string(last.ErrorMessage()).substr(0, 5), "42P01");
}

// A kept connection whose server process ended while it waited (a restart, an administrator)
// can still look idle: the server's last words arrived, its closing not yet seen. The next
// request's first round trip finds it dead before anything of the request ran, logs in afresh
// and goes on, whether that round trip is a statement or an attach that asks the server.
TEST_F(PgConnection, AKeptConnectionFoundDeadIsReplacedBeforeTheRequestRunsAnything) {
    CMSdbKeepSessions(true);
    struct StopKeeping {
        ~StopKeeping() { CMSdbKeepSessions(false); }
    } stopKeeping;
    auto endKeptBackend = [&] {
        // Every other session of the test database: the kept one among them. Waits until
        // each server process has gone.
        EXPECT_NE(db_.QueryOne("select count(*) filter (where pg_terminate_backend(pid, 30000)) "
                               "from pg_stat_activity where datname = current_database() and "
                               "pid <> pg_backend_pid()"),
                  "0");
    };
    {
        CMSdbPgsql first(db_.login(), "krwmlpri.db");
        ASSERT_EQ(Open(first), 0) << first.ErrorMessage();
        ASSERT_EQ(first.Attach(testsupport::PrivateRouting("u1").get(), false), 0);
    }
    endKeptBackend();
    {
        CMSdbPgsql next(db_.login(), "krwmlpri.db");
        ASSERT_EQ(Open(next), 0) << next.ErrorMessage();
        ASSERT_EQ(next.Execute("select count(*) from KRWMLTM_VIEW", nullptr), 0)
            << next.ErrorMessage();
        EXPECT_EQ(Value(next, 0), "0");
    }
    endKeptBackend();
    CMSdbPgsql attach(db_.login(), "krwmlpri.db");
    ASSERT_EQ(Open(attach), 0) << attach.ErrorMessage();
    ASSERT_EQ(attach.Attach(testsupport::PrivateRouting("u9").get(), true), 0)
        << attach.ErrorMessage();
    ASSERT_EQ(attach.Execute(
                  "INSERT INTO KRWML_TBL000000000021 (ID, PRIVATE_ID) VALUES ('r', 'u9')", nullptr),
              0)
        << attach.ErrorMessage();
    ASSERT_EQ(attach.Commit(), 0);
    EXPECT_EQ(db_.QueryOne("select ID from krwmlpriu9.KRWML_TBL000000000021"), "r");
}

// Everything of a store that a copy could lose, as one text: columns with types and defaults,
// constraints, indexes, triggers with the functions they run. Read with the store as search
// path, so that names of its own objects come unqualified.
std::string Describe(const PgDatabase& db, const std::string& schema) {
    return db.QueryOne("SET search_path TO " + schema + R"(;
        SELECT string_agg(line, E'\n' ORDER BY line) FROM (
          SELECT 'column ' || table_name || '.' || column_name || ' ' || data_type || ' ' ||
                 is_nullable || ' ' || coalesce(column_default, '-') AS line
          FROM information_schema.columns WHERE table_schema = current_schema()
          UNION ALL
          SELECT 'constraint ' || c.relname || ' ' || con.conname || ' ' ||
                 pg_get_constraintdef(con.oid, true)
          FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid
          WHERE c.relnamespace = current_schema()::regnamespace
          UNION ALL
          SELECT 'index ' || indexname || ' ' || replace(indexdef, schemaname || '.', '')
          FROM pg_indexes WHERE schemaname = current_schema()
          UNION ALL
          SELECT 'trigger ' || pg_get_triggerdef(t.oid, true) || ' ' || p.prosrc
          FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_proc p ON p.oid = t.tgfoid
          WHERE NOT t.tgisinternal AND c.relnamespace = current_schema()::regnamespace
        ) lines)");
}

TEST_F(PgConnection, ANewStoreHoldsEverythingTheTemplateHolds) {
    std::string refusal, error;
    ASSERT_EQ(
        PgConvertSchema("CREATE TRIGGER LASTID_FK BEFORE INSERT ON KRWMLTMPR_LASTID "
                        "WHEN NOT EXISTS (SELECT 1 FROM KRWMLTMPR_VIEWCOLMN WHERE VIEW_ID = "
                        "NEW.TABLE_ID) BEGIN SELECT RAISE(ABORT, 'violates foreign key'); END;",
                        &refusal, &error),
        0)
        << error;
    ASSERT_TRUE(db_.Exec("SET search_path TO krwmlpri;\n" + refusal + R"(
        CREATE TABLE PARENT (ID TEXT PRIMARY KEY, N INTEGER DEFAULT 7 CHECK (N > 0));
        CREATE TABLE CHILD (ID TEXT REFERENCES PARENT (ID), NOTE TEXT DEFAULT 'none');
        CREATE INDEX CHILD_NOTE ON CHILD (NOTE);
        INSERT INTO PARENT VALUES ('p', 1);
        INSERT INTO CHILD VALUES ('p', 'seeded');)"));
    CMSdbPgsql other(db_.login(), "krwmlpri.db");
    ASSERT_EQ(Open(other), 0);
    ASSERT_EQ(other.Attach(testsupport::PrivateRouting("u2").get(), true), 0)
        << other.ErrorMessage();
    ASSERT_EQ(other.Commit(), 0);

    const std::string made = Describe(db_, "krwmlpriu2");
    EXPECT_EQ(made, Describe(db_, "krwmlpri"));
    for (const char* part :
         {"constraint child child_id_fkey FOREIGN KEY (id) REFERENCES parent(id)", "CHECK (n > 0)",
          "note text YES 'none'", "index child_note ", "trigger CREATE TRIGGER lastid_fk"}) {
        EXPECT_NE(made.find(part), std::string::npos) << part << " in\n" << made;
    }
    EXPECT_EQ(db_.QueryOne("SELECT NOTE FROM krwmlpriu2.CHILD"), "seeded");
    // The trigger function is the store's own, searching its own tables.
    EXPECT_EQ(db_.QueryOne("SELECT array_to_string(p.proconfig, ',') FROM pg_proc p "
                           "WHERE p.pronamespace = 'krwmlpriu2'::regnamespace"),
              "search_path=krwmlpriu2");
}

TEST_F(PgConnection, FailuresKeepTheirCodesAndLeaveTheTransactionUsable) {
    ASSERT_EQ(
        conn_.Execute("INSERT INTO KRWML_TBL000000000011 (ID, COL000000002) VALUES ('a', 'x')",
                      nullptr),
        0);
    struct Case {
        const char* sql;
        int32_t want;
        const char* state;
    } cases[] = {
        {"INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID, COLUMN_ID, LANG_ID) VALUES ('t', 1, 'ja')",
         DB_ERR_FOREIGN_KEY, "23503"},
        {"INSERT INTO KRWML_TBL000000000011 (ID, COL000000002) VALUES ('b', 'x')",
         DB_ERR_CONSTRAINT, "23505"},
        {"INSERT INTO KRWML_TBL000000000011 (ID) VALUES ('c')", DB_ERR_CONSTRAINT, "23502"},
        {"INSERT INTO KRWML_TBL000000000011 VALUE ('c')", DB_ERR_STATEMENT, "42601"},
        {"select NOPE from KRWML_TBL000000000011", DB_ERR_STATEMENT, "42703"},
        {"update KRWML_TBL000000000011 set COL000000001='n' where ID='none'", DB_ERR_UPDATE_NO_ROW,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(conn_.Execute(c.sql, nullptr), c.want);
        if (*c.state == '\0') continue;
        EXPECT_EQ(conn_.ErrorCode(), PgStateNumber(c.state));
        EXPECT_EQ(std::string(conn_.ErrorMessage()).substr(0, 5), c.state);
    }
    ASSERT_EQ(
        conn_.Execute("INSERT INTO KRWML_TBL000000000011 (ID, COL000000002) VALUES ('d', 'y')",
                      nullptr),
        0);
    EXPECT_EQ(conn_.ErrorCode(), 0);
    ASSERT_EQ(conn_.Commit(), 0);
    EXPECT_EQ(db_.Query("select ID from krwmlcom.KRWML_TBL000000000011 order by ID"),
              (std::vector<std::string>{"a", "d"}));
}

TEST_F(PgConnection, ValuesReadAsOnSQLite) {
    ASSERT_EQ(conn_.Execute("INSERT INTO KRWMLTM_COLUMN (TABLE_ID, COLUMN_ID, NAME_A, NOTE, SEQNO) "
                            "VALUES (?, 7, '\xE3\x80\x80\xE3\x80\x80\r\n', 'text  \n', NULL)",
                            "it's"),
              0);
    ASSERT_EQ(conn_.Execute("select TABLE_ID, COLUMN_ID, NAME_A, NOTE, SEQNO, count(*) as n from "
                            "KRWMLTM_COLUMN where TABLE_ID=? group by 1,2,3,4,5",
                            "it's"),
              0);
    ASSERT_EQ(conn_.ColumnCount(), 6);
    char name[kDbColumnNameSize];
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(conn_.ColumnName(name, i), 0);
        names.emplace_back(name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"TABLE_ID", "COLUMN_ID", "NAME_A", "NOTE", "SEQNO", "N"}));
    ASSERT_FALSE(conn_.IsEnd());
    EXPECT_EQ(Value(conn_, 0), "it's");
    EXPECT_EQ(Value(conn_, 1), "7");
    EXPECT_EQ(Value(conn_, 2), "");
    EXPECT_EQ(Value(conn_, 3), "text");
    EXPECT_EQ(Value(conn_, 4), "<null>");
    EXPECT_EQ(Value(conn_, 5), "1");
    char* value = nullptr;
    EXPECT_EQ(conn_.ColumnValue(&value, 6), DB_ERR_COLUMN_VALUE);
    EXPECT_EQ(conn_.ColumnName(name, 6), DB_ERR_COLUMN_NAME);
    EXPECT_EQ(conn_.Fetch(), 0);
    EXPECT_TRUE(conn_.IsEnd());
    EXPECT_EQ(conn_.Fetch(), 0);
    // A value for a statement without a marker is refused, as SQLite refuses to bind it.
    EXPECT_EQ(conn_.Execute("select ID from KRWML_TBL000000000011", "x"), DB_ERR_STATEMENT);
    // An unbound marker is NULL.
    ASSERT_EQ(conn_.Execute("select count(*) from KRWMLTM_COLUMN where TABLE_ID=?", nullptr), 0);
    EXPECT_EQ(Value(conn_, 0), "0");
}

// The stores take every integer a SQLite installation holds, the template's copies too.
TEST_F(PgConnection, IntegerColumnsHoldSixtyFourBits) {
    ASSERT_EQ(conn_.Execute("INSERT INTO KRWMLTM_COLUMN (TABLE_ID, COLUMN_ID, COLUMN_LEN) "
                            "VALUES ('t', 1, 3000000000)",
                            nullptr),
              0)
        << conn_.ErrorMessage();
    ASSERT_EQ(conn_.Execute("INSERT INTO KRWMLTMPR_VIEWCOLMN (VIEW_ID, ID, COLSEQNO) "
                            "VALUES ('v', 1, -9000000000000000000)",
                            nullptr),
              0)
        << conn_.ErrorMessage();
    ASSERT_EQ(conn_.Commit(), 0);
    ASSERT_EQ(conn_.Execute("select COLUMN_LEN from KRWMLTM_COLUMN", nullptr), 0);
    EXPECT_EQ(Value(conn_, 0), "3000000000");
    ASSERT_EQ(conn_.Execute("select COLSEQNO from KRWMLTMPR_VIEWCOLMN", nullptr), 0);
    EXPECT_EQ(Value(conn_, 0), "-9000000000000000000");
}

TEST_F(PgConnection, WritersOfOneStoreTakeTurnsUpToTheBusyTimeout) {
    CMSdbPgsql holder(db_.login(), "krwmlpri.db");
    ASSERT_EQ(Open(holder), 0);
    ASSERT_EQ(holder.BeginImmediate("KRWMLTM_LASTID"), 0);
    EXPECT_EQ(holder.BeginImmediate("KRWMLTM_LASTID"), DB_ERR_BEGIN);
    EXPECT_EQ(holder.InTransaction("KRWMLTM_LASTID"), 1);
    // The private store has its own lock.
    ASSERT_EQ(conn_.Execute("INSERT INTO KRWMLTMPR_LASTID (TABLE_ID, COLUMN_ID) VALUES ('t', 1)",
                            nullptr),
              0);
    for (int32_t busy : {0, 1}) {
        CMSdbPgsql waiter(db_.login(), "krwmlpri.db");
        ASSERT_EQ(Open(waiter, busy), 0);
        EXPECT_EQ(waiter.Execute("INSERT INTO KRWMLTM_LASTID (TABLE_ID, COLUMN_ID) VALUES ('t', 1)",
                                 nullptr),
                  DB_ERR_BUSY);
        EXPECT_EQ(std::string(waiter.ErrorMessage()).substr(0, 5), "55P03");
        EXPECT_EQ(waiter.BeginImmediate("KRWMLTM_VIEW"), DB_ERR_BUSY);
        EXPECT_EQ(waiter.InTransaction("KRWMLTM_VIEW"), 0);
        // Reading does not wait.
        EXPECT_EQ(waiter.Execute("select * from KRWMLTM_LASTID", nullptr), 0);
    }
    ASSERT_EQ(holder.Commit(), 0);
    CMSdbPgsql next(db_.login(), "krwmlpri.db");
    ASSERT_EQ(Open(next, 0), 0);
    EXPECT_EQ(
        next.Execute("INSERT INTO KRWMLTM_LASTID (TABLE_ID, COLUMN_ID) VALUES ('t', 1)", nullptr),
        0);
    EXPECT_EQ(next.Commit(), 0);
}

TEST_F(PgConnection, RecordDirectoriesGoOnlyAfterASuccessfulCommit) {
    auto makeRecord = [&](const char* id) {
        std::string dir = files_.path() + "/t/" + id;
        mkdir((files_.path() + "/t").c_str(), 0700);
        mkdir(dir.c_str(), 0700);
        std::ofstream(dir + "/f") << "x";
        return dir;
    };
    struct stat st;
    const std::string kept = makeRecord("r1");
    ASSERT_EQ(conn_.Execute("delete from KRWML_TBL000000000011 where ID='r1'", nullptr), 0);
    ASSERT_EQ(conn_.RemoveRecordFilesOnCommit("KRWML_TBL000000000011", "t/", "r1", nullptr), 0);
    ASSERT_EQ(conn_.Rollback(), 0);
    EXPECT_EQ(stat(kept.c_str(), &st), 0);

    ASSERT_EQ(conn_.Execute("delete from KRWML_TBL000000000011 where ID='r1'", nullptr), 0);
    ASSERT_EQ(conn_.RemoveRecordFilesOnCommit("KRWML_TBL000000000011", "t/", "r1", nullptr), 0);
    // The server ends this session before the commit: the commit fails and the files stay.
    const std::string pid = db_.QueryOne(
        "select pid from pg_stat_activity where datname = current_database() and "
        "state like 'idle in transaction%'");
    ASSERT_FALSE(pid.empty());
    ASSERT_TRUE(db_.Exec("select pg_terminate_backend(" + pid + ")"));
    EXPECT_EQ(conn_.Commit(), DB_ERR_COMMIT);
    EXPECT_EQ(std::string(conn_.ErrorMessage()).substr(0, 2), "08");
    EXPECT_EQ(stat(kept.c_str(), &st), 0);

    CMSdbPgsql again(db_.login(), "krwmlpri.db");
    ASSERT_EQ(Open(again), 0);
    ASSERT_EQ(again.Execute("delete from KRWML_TBL000000000011 where ID='r1'", nullptr), 0);
    ASSERT_EQ(again.RemoveRecordFilesOnCommit("KRWML_TBL000000000011", "t/", "r1", nullptr), 0);
    ASSERT_EQ(again.Commit(), 0);
    EXPECT_NE(stat(kept.c_str(), &st), 0);
}

TEST_F(PgConnection, ThePasswordReachesNoLogOrMessage) {
    testsupport::TempDir logs;
    const std::string trace = logs.path() + "/trace.txt";
    const std::string errors = logs.path() + "/errors.txt";
    SetLogFile(errors.c_str());
    CMSdbPgsql::Login wrong = db_.login();
    wrong.password = "wrong-secret-7f3a";
    CMSdbPgsql refused(wrong, "krwmlpri.db");
    refused.SetTracePath(trace.c_str());
    EXPECT_EQ(Open(refused), DB_ERR_OPEN);
    EXPECT_EQ(std::string(refused.ErrorMessage()).substr(0, 5), "08001");
    EXPECT_NE(std::string(refused.ErrorMessage()).find("password authentication failed"),
              std::string::npos);

    CMSdbPgsql traced(db_.login(), "krwmlpri.db");
    traced.SetTracePath(trace.c_str());
    ASSERT_EQ(Open(traced), 0);
    EXPECT_EQ(traced.Execute("select nope from KRWMLTM_COLUMN", nullptr), DB_ERR_STATEMENT);
    traced.Close();
    ClearLogFiles();

    std::stringstream all;
    all << std::ifstream(trace).rdbuf() << std::ifstream(errors).rdbuf();
    EXPECT_NE(all.str().find("select nope"), std::string::npos);  // the logs were written
    EXPECT_EQ(all.str().find(wrong.password), std::string::npos);
    EXPECT_EQ(all.str().find(db_.login().password), std::string::npos);
    EXPECT_EQ(std::string(refused.ErrorMessage()).find(wrong.password), std::string::npos);
}

}  // namespace
