// The local agent-activity rows: one per working directory and backend session, replaced on a
// later write, and a failed write that only logs.

#include <gtest/gtest.h>

#include "db/agent_activity.hpp"
#include "db_test_support.hpp"

namespace vantrel::db {
namespace {

using DbAgentActivity = testing::DbFixture;

// The second write matches the first in its leading fields, so it replaces that row's last two
// columns, setting the last to absent. The third write differs there and adds a second row.
TEST_F(DbAgentActivity, ALaterWriteForTheSamePairReplacesTheOtherColumns) {
    platform::MutexCell<Connection> cell(std::move(db));
    upsert_agent_activity(cell, AgentActivity{"/work/a", "ws-1", "e1", "s1", "cloud-1", "inst-1"});
    upsert_agent_activity(cell, AgentActivity{"/work/a", "ws-1", "e1", "s1", "cloud-2", std::nullopt});
    // Setting started_at to 5 on every row marks them, so that a later write can be told apart
    // from a row it left untouched.
    cell.lock([](Connection& c) { c.execute_batch("UPDATE agent_activity SET started_at = 5"); });
    upsert_agent_activity(cell, AgentActivity{"/work/a", std::nullopt, "e2", "s9", "cloud-1", std::nullopt});

    auto rows = cell.lock([](Connection& c) { return query_agent_activity(c); });
    ASSERT_EQ(rows.size(), 2u);
    // query_agent_activity returns the newer row first here.
    EXPECT_EQ(rows[0].activity, (AgentActivity{"/work/a", std::nullopt, "e2", "s9", "cloud-1", std::nullopt}));
    EXPECT_GT(rows[0].started_at, 5);  // moved to the time of the later write
    EXPECT_EQ(rows[1].activity, (AgentActivity{"/work/a", "ws-1", "e1", "s1", "cloud-2", std::nullopt}));
    EXPECT_EQ(rows[1].started_at, 5);
}

// An empty value in the fifth field is refused. No row is stored, nothing is thrown, and exactly
// one warning is logged.
TEST_F(DbAgentActivity, AnEmptySessionIdIsRefusedAndOnlyLogged) {
    testing::LogCapture logs("warn");
    platform::MutexCell<Connection> cell(std::move(db));
    upsert_agent_activity(cell, AgentActivity{"/work/a", "ws-1", "e1", "s1", "", std::nullopt});
    EXPECT_TRUE(cell.lock([](Connection& c) { return query_agent_activity(c); }).empty());
    ASSERT_EQ(logs.messages().size(), 1u);
    // rfind with position 0 tests only for a prefix, because the error text after "error=" comes
    // from the failed write.
    EXPECT_EQ(logs.messages()[0].rfind("WARN vantrel_tool::telemetry: telemetry: agent_activity upsert failed (non-fatal) cwd=/work/a error=", 0), 0u)
        << logs.messages()[0];
}

}  // namespace
}  // namespace vantrel::db
