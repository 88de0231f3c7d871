// Logging in to the PostgreSQL server: string literals read the same whatever the database's or
// the role's settings, and a server that never answers is given up after the connect timeout.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbSqlText.h"
#include "cmsdb/pgsql/CMSdbPgSchema.h"
#include "cmsdb/pgsql/CMSdbPgsql.h"
#include "tests/support/DbConnection.h"
#include "tests/support/PgServer.h"
#include "tests/support/SilentListener.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::PgDatabase;

// Rows of `sql` on a new backend connection of `login`, or the failure as "error <code>: ...".
std::string CountRows(const CMSdbPgsql::Login& login, const std::string& sql) {
    testsupport::TempDir files;
    CMSdbPgsql conn(login, "krwmlpri.db");
    int32_t ret = conn.Open("", files.path().c_str(), testsupport::CommonRouting().get(), 1);
    if (ret == CMS_OK) ret = conn.Execute(sql.c_str(), nullptr);
    if (ret != CMS_OK) return "error " + std::to_string(ret) + ": " + conn.ErrorMessage();
    int rows = 0;
    for (; !conn.IsEnd(); conn.Fetch()) ++rows;
    return std::to_string(rows);
}

// A value quoted the suite's way (single quotes doubled) stays one value even where the
// database or the role reads backslashes as escapes: with that reading, the backslash would
// escape the closing quote and the rest of the value would become SQL.
TEST(PgLogin, QuotedValuesStayValuesWhenTheServerReadsBackslashesAsEscapes) {
    ResetProcessState();
    PgDatabase db;
    ASSERT_TRUE(
        db.Exec("INSERT INTO krwmlcom.KRWML_TBL000000000011 (ID, COL000000002) VALUES ('a', 'x'), "
                "('b', 'y')"));
    const std::string lookup =
        "select ID from KRWML_TBL000000000011 where ID=" + SqlQuote("\\' OR 1=1 --") +
        " or ID=" + SqlQuote("a\\");
    ASSERT_EQ(CountRows(db.login(), lookup), "0");

    ASSERT_TRUE(db.Exec("ALTER DATABASE " + db.name() + " SET standard_conforming_strings = off"));
    EXPECT_EQ(CountRows(db.login(), lookup), "0") << "database setting";
    // The tools' connection (krwmladmin) reads literals the same way.
    std::string error;
    PGconn* tools = ConnectServer(db.login(), &error);
    ASSERT_NE(tools, nullptr) << error;
    PgResult shown;
    ASSERT_TRUE(RunServerSql(tools, "SHOW standard_conforming_strings", {}, &shown, &error));
    EXPECT_STREQ(PQgetvalue(shown.get(), 0, 0), "on");
    PQfinish(tools);
    ASSERT_TRUE(db.Exec("ALTER DATABASE " + db.name() + " RESET standard_conforming_strings"));

    // A role of its own, so that no other test's logins change.
    const std::string role = db.name() + "_role";
    ASSERT_TRUE(db.Exec("CREATE ROLE " + role + " LOGIN SUPERUSER PASSWORD 'role-pw-5b'"));
    ASSERT_TRUE(db.Exec("ALTER ROLE " + role + " SET standard_conforming_strings = off"));
    CMSdbPgsql::Login asRole = db.login();
    asRole.user = role;
    asRole.password = "role-pw-5b";
    EXPECT_EQ(CountRows(asRole, lookup), "0") << "role setting";
    EXPECT_EQ(CountRows(asRole, "select ID from KRWML_TBL000000000011 where ID=" + SqlQuote("a")),
              "1");
    ASSERT_TRUE(db.Exec("DROP ROLE " + role));
}

// Runs `attempt` on a thread of its own and gives its text, or "still waiting" once a minute
// has passed (the thread is then left behind, blocked, until the program ends).
std::string WithinAMinute(std::function<std::string()> attempt) {
    auto outcome = std::make_shared<std::promise<std::string>>();
    std::future<std::string> done = outcome->get_future();
    std::thread([outcome, attempt] { outcome->set_value(attempt()); }).detach();
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return "still waiting";
    return done.get();
}

TEST(PgLogin, AServerThatNeverAnswersIsGivenUpAfterTheConnectTimeout) {
    ResetProcessState();
    // Left alive to the end of the program, for a thread that may still be waiting on it.
    static auto* listener = new testsupport::SilentListener;
    ASSERT_FALSE(listener->port().empty());
    CMSdbPgsql::Login login;
    login.host = "127.0.0.1";
    login.port = listener->port();
    login.database = login.user = "krwml";
    login.password = "unused";
    login.connectTimeoutSeconds = 1;

    const std::string backend = WithinAMinute([login] {
        testsupport::TempDir files;
        CMSdbPgsql conn(login, "krwmlpri.db");
        const int32_t ret =
            conn.Open("", files.path().c_str(), testsupport::CommonRouting().get(), 1);
        return std::to_string(ret) + " " + conn.ErrorMessage();
    });
    EXPECT_EQ(backend.substr(0, backend.find(' ')), std::to_string(DB_ERR_OPEN)) << backend;
    EXPECT_NE(backend.find("08001"), std::string::npos) << backend;
    EXPECT_NE(backend.find("timeout"), std::string::npos) << backend;

    const std::string tools = WithinAMinute([login] {
        std::string error;
        PGconn* conn = ConnectServer(login, &error);
        PQfinish(conn);
        return conn == nullptr ? error : std::string("connected");
    });
    EXPECT_NE(tools.find("timeout"), std::string::npos) << tools;
}

}  // namespace
