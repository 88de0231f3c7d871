// Record IDs: base-36 steps, seeds, the last-ID tables and allocation by concurrent processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbTableSys.h"
#include "foundation/NUDate.h"
#include "tests/support/DbBackend.h"
#include "tests/support/ForkedChild.h"

namespace {

TEST(Base36, DecimalTextsConvert) {
    CMSdbTable t;
    struct Case {
        const char* decimal;
        const char* want;
        int32_t ret;
    } cases[] = {
        {"202401151030000001", "1jcx7x5kekxt", 0},  // 10:30:00 on 15 January 2024, then 0001
        {"35", "z", 0},
        {"36", "10", 0},
        {"000", "0", 0},
        {"", "", 0},
        {"99999999999999999999999999999999999999", "4gc8xff6yborlapqva85rcdtr", 0},
        {"36x5", "10", DB_ERR_ARGUMENT},
        {"x", "", DB_ERR_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimal);
        std::string out;
        EXPECT_EQ(t.ToBase36(c.decimal, out), c.ret);
        EXPECT_EQ(out, c.want);
    }
    std::string out;
    EXPECT_EQ(t.ToBase36(std::string(128, '1').c_str(), out), DB_ERR_ARGUMENT);
    EXPECT_EQ(t.ToBase36(std::string(127, '1').c_str(), out), 0);
}

TEST(Base36, IncrementCarriesThroughZ) {
    CMSdbTable t;
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"00000000000z", "000000000010"},  {"0000000000a9", "0000000000aa"},
        {"zzzzzzzzzzzz", "1000000000000"}, {"0000000000Z0", "0000000000Z1"},
        {"1jcx7x5kekxt", "1jcx7x5kekxu"},  {"09zZ", "0a00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        EXPECT_EQ(t.IncrementBase36(c.text, out), 0);
        EXPECT_EQ(out, c.want);
    }
}

TEST(Base36, SeedIsTheCurrentTimeInTwelveCharacters) {
    CMSdbTable t;
    char before[16], after[16];
    std::string seed, low, high;
    GetNow(before);
    ASSERT_EQ(t.NewIdSeed(seed), 0);
    GetNow(after);
    ASSERT_EQ(t.ToBase36((std::string(before) + "0001").c_str(), low), 0);
    ASSERT_EQ(t.ToBase36((std::string(after) + "0001").c_str(), high), 0);
    EXPECT_EQ(seed.size(), 12u);
    EXPECT_GE(seed, low);
    EXPECT_LE(seed, high);
}

class LastIdTables : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        testsupport::BackendTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(stores_->AttachPrivate(*conn_, "p1"), 0);
        ASSERT_EQ(table_.NewIdSeed(seed_), 0);
    }

    std::string Next(const char* table, const char* column, const char* privateId, bool store,
                     int32_t* ret) {
        char id[kDbIdSize] = "unset";
        *ret = table_.NextId(conn_.get(), table, column, id, privateId, store);
        return id;
    }
    CMSdbTableSys table_{"KRWML"};
    std::string seed_;
};

TEST_P(LastIdTables, FirstIdIsTheSeedAndLaterOnesCountOn) {
    int32_t ret = 0;
    std::string first = Next("000000000011", "-1", nullptr, true, &ret);
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(first.size(), 12u);
    EXPECT_GE(first, seed_);
    // The file was write-locked for the allocation and stays so until the commit.
    EXPECT_EQ(conn_->InTransaction("KRWMLTM_LASTID"), 1);
    std::string second = Next("000000000011", "-1", nullptr, true, &ret);
    ASSERT_EQ(ret, 0);
    EXPECT_GT(second, first);
    ASSERT_EQ(conn_->Commit(), 0);
    EXPECT_EQ(stores_->QueryOne("krwmlcom.db",
                                "select LAST_ID from KRWMLTM_LASTID where "
                                "TABLE_ID='000000000011' and COLUMN_ID=-1"),
              second);
    // Without storing nothing is locked or written.
    std::string peek = Next("000000000011", "-1", nullptr, false, &ret);
    ASSERT_EQ(ret, 0);
    EXPECT_GT(peek, second);
    EXPECT_EQ(conn_->InTransaction("KRWMLTM_LASTID"), 0);
}

TEST_P(LastIdTables, RecordedIdsDecideAgainstTheSeed) {
    struct Case {
        const char* lastId;
        const char* want;  // "seed" for the time-based seed
        int32_t ret;
    } cases[] = {
        {"zzzzzzzzzzzy", "zzzzzzzzzzzz", 0},
        {"000000000001", "seed", 0},  // older than now
        {"zz", "seed", 0},            // too short to count
        {"zzzzzzzzzzzz", "unset", DB_ERR_ID_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastId);
        ASSERT_EQ(conn_->Rollback(), 0);
        ASSERT_TRUE(stores_->Exec(
            "krwmlcom.db", std::string("DELETE FROM KRWMLTM_LASTID; INSERT INTO KRWMLTM_LASTID "
                                       "VALUES ('t9', 3, '") +
                               c.lastId + "')"));
        int32_t ret = 0;
        std::string id = Next("t9", "3", nullptr, true, &ret);
        EXPECT_EQ(ret, c.ret);
        if (std::string(c.want) == "seed") {
            // The seed of the moment of the call: between the seeds taken before and after.
            std::string later;
            ASSERT_EQ(table_.NewIdSeed(later), 0);
            EXPECT_GE(id, seed_);
            EXPECT_LE(id, later);
        } else {
            EXPECT_EQ(id, c.want);
        }
    }
}

TEST_P(LastIdTables, PrivateAndKindAllocatorsUseTheirOwnTables) {
    int32_t ret = 0;
    std::string own = Next("000000000021", "-1", "p1", true, &ret);
    ASSERT_EQ(ret, 0);
    char view[kDbIdSize];
    ASSERT_EQ(table_.NextSysId(conn_.get(), "2", view, true), 0);
    char view2[kDbIdSize];
    ASSERT_EQ(table_.NextSysId(conn_.get(), "2", view2, true), 0);
    EXPECT_GT(std::string(view2), std::string(view));
    ASSERT_EQ(conn_->Commit(), 0);
    EXPECT_EQ(stores_->QueryOne("krwmlprip1.db",
                                "select PRIVATE_ID || ':' || LAST_ID from KRWMLTMPR_LASTID"),
              "p1:" + own);
    EXPECT_EQ(stores_->QueryOne("krwmlcom.db", "select count(*) from KRWMLTM_LASTID"), "0");
    EXPECT_EQ(stores_->QueryOne("krwmlcom.db",
                                "select TABLE_KIND || ':' || LAST_ID from KRWMLTM_LASTID_SYS"),
              std::string("2:") + view2);
}

TEST_P(LastIdTables, IdsAndKindsAreCheckedBeforeTheyReachSql) {
    struct Case {
        const char* table;
        const char* column;
        int32_t want;
    } cases[] = {
        {"t'1", "-1", DB_ERR_VALUE_QUOTE},
        {"123456789012345678901234567890123", "-1", DB_ERR_VALUE_TOO_LONG},
        {"", "-1", DB_ERR_ARGUMENT},
        {nullptr, "-1", DB_ERR_ARGUMENT},
        {"t1", "1 or 1=1", DB_ERR_VALUE_QUOTE},
        {"t1", "", DB_ERR_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table ? c.table : "(null)");
        int32_t ret = 0;
        Next(c.table, c.column, nullptr, true, &ret);
        EXPECT_EQ(ret, c.want);
        EXPECT_EQ(table_.StoreLastId(conn_.get(), c.table, c.column, "x", nullptr, false), c.want);
    }
    char id[kDbIdSize];
    EXPECT_EQ(table_.NextSysId(conn_.get(), "2'", id, true), DB_ERR_VALUE_QUOTE);
    EXPECT_EQ(table_.StoreLastSysId(conn_.get(), "2", "", false), DB_ERR_ARGUMENT);
    CMSdbTable unprefixed;
    EXPECT_EQ(unprefixed.NextId(conn_.get(), "t1", "-1", id, nullptr, true), DB_ERR_NOT_READY);
    EXPECT_EQ(unprefixed.StoreLastId(conn_.get(), "t1", "-1", "x", nullptr, false),
              DB_ERR_NOT_READY);
    EXPECT_EQ(conn_->InTransaction("KRWMLTM_LASTID"), 0);
}

// Several processes allocate IDs of one column at the same time, each allocation in its own
// request (connection, allocation, commit). Every ID must be given out once.
class ConcurrentIds : public ::testing::TestWithParam<testsupport::DbBackend> {};

TEST_P(ConcurrentIds, ProcessesNeverShareAnId) {
    ResetProcessState();
    testsupport::BackendStores stores(GetParam());
    constexpr int kProcesses = 4;
    constexpr int kIdsEach = 25;
    std::string written;
    const std::vector<int> codes = testsupport::RunTogether(
        kProcesses,
        [&](int, int out) {
            for (int i = 0; i < kIdsEach; ++i) {
                std::unique_ptr<CMSdbConnect> conn = stores.NewConnection();
                char id[kDbIdSize] = "";
                CMSdbTable table("KRWML");
                if (stores.OpenCommon(*conn, 30) != 0 ||
                    table.NextId(conn.get(), "000000000011", "-1", id, nullptr, true) != 0 ||
                    conn->Commit() != 0) {
                    strcpy(id, "failed______");
                }
                if (write(out, id, kDbIdSize - 1) != kDbIdSize - 1) return 2;
            }
            return 0;
        },
        &written);
    EXPECT_EQ(codes, std::vector<int>(kProcesses, 0));
    std::vector<std::string> ids;
    for (size_t at = 0; at + kDbIdSize - 1 <= written.size(); at += kDbIdSize - 1) {
        ids.push_back(written.substr(at, kDbIdSize - 1));
    }
    ASSERT_EQ(ids.size(), static_cast<size_t>(kProcesses * kIdsEach));
    std::set<std::string> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.count("failed______"), 0u);
    EXPECT_EQ(distinct.size(), ids.size());
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentIds, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

INSTANTIATE_TEST_SUITE_P(Backends, LastIdTables, testsupport::AllDbBackends(),
                         testsupport::DbBackendName);

}  // namespace
