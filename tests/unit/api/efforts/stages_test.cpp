// Stage records (strict decoding, the list and task writers) and the stage calls.

#include <gtest/gtest.h>

#include "api/stages.hpp"
#include "call_table.hpp"

namespace vantrel::api {
namespace {

using efforts_test::CallRow;
using efforts_test::kAuth;

// A complete task that the malformed cases strip or alter one member at a time.
const std::string kTask = R"({"id":"t1","title":"Write","status":"pending","workforce_type":"agent","is_required":true})";

// The members text must begin with a comma; an empty string yields an object holding only the id.
std::string stage_with(const std::string& members) { return R"({"id":"s1")" + members + "}"; }

// Both records need only an id. Stage's open_tasks is a plain list that ends up empty, while the
// summary's open_tasks and tasks are optional and end up none.
TEST(StageRecords, OnlyAnIdDecodesBothRecords) {
    Stage stage = deserialize_stage(R"({"id":"s1"})");
    EXPECT_FALSE(stage.stage_name || stage.stage_description || stage.stage_order || stage.review_required ||
                 stage.review_instructions || stage.status || stage.current_artifact_id || stage.activated_at ||
                 stage.promoted_at || stage.flow_stage_id);
    EXPECT_TRUE(stage.open_tasks.empty());

    auto list = deserialize_stage_summary_list(R"([{"id":"s1"}])");
    ASSERT_EQ(list.size(), 1u);
    const StageSummary& s = list[0];
    EXPECT_FALSE(s.stage_name || s.stage_description || s.stage_order || s.status || s.current_artifact_id ||
                 s.review_required || s.review_instructions || s.open_tasks || s.tasks);
}

TEST(StageRecords, TaskListsAbsentNullAndEmpty) {
    // A full stage's task list is a list: null is refused; a summary's lists may be none.
    EXPECT_THROW(deserialize_stage(stage_with(R"(,"open_tasks":null)")), serde::DecodeError);
    // An empty array gives an empty task list.
    EXPECT_TRUE(deserialize_stage(stage_with(R"(,"open_tasks":[])")).open_tasks.empty());

    // A summary list can be none (from null), present but empty (from []), or hold tasks.
    auto list = deserialize_stage_summary_list("[" + stage_with(R"(,"open_tasks":null,"tasks":[])") + "]");
    EXPECT_EQ(list[0].open_tasks, std::nullopt);
    ASSERT_TRUE(list[0].tasks);
    EXPECT_TRUE(list[0].tasks->empty());

    // The "tasks":7 member does not break the full stage, so deserialize_stage does not read that
    // key. A task's integrity members may be absent or null, both giving none.
    Stage full = deserialize_stage(stage_with(R"(,"open_tasks":[)" + kTask +
                                              R"(,{"id":"t2","title":"T","status":"done","workforce_type":"human",)"
                                              R"("is_required":false,"integrity_gate_required":null,)"
                                              R"("integrity_gate_status":"passed"}],"tasks":7)"));
    ASSERT_EQ(full.open_tasks.size(), 2u);
    EXPECT_EQ(full.open_tasks[0].integrity_gate_required, std::nullopt);
    EXPECT_EQ(full.open_tasks[0].integrity_gate_status, std::nullopt);
    EXPECT_FALSE(full.open_tasks[1].is_required);
    EXPECT_EQ(full.open_tasks[1].integrity_gate_status, "passed");
}

// stage_order is a 64-bit signed integer. Literals within range decode, including the maximum. Any
// fraction or exponent form (even 3.0 and 3e0), a quoted number, or one past either end of the
// range fails in both decoders.
TEST(StageRecords, StageOrderTakesOnlyIntegersOfSixtyFourBits) {
    EXPECT_EQ(deserialize_stage(stage_with(R"(,"stage_order":3)")).stage_order, 3);
    EXPECT_EQ(deserialize_stage(stage_with(R"(,"stage_order":-1)")).stage_order, -1);
    EXPECT_EQ(deserialize_stage(stage_with(R"(,"stage_order":9223372036854775807)")).stage_order,
              std::int64_t{9223372036854775807});
    for (const char* bad : {"3.0", "3.5", "3e0", "\"3\"", "9223372036854775808", "-9223372036854775809"}) {
        EXPECT_THROW(deserialize_stage(stage_with(std::string(R"(,"stage_order":)") + bad)), serde::DecodeError)
            << bad;
        EXPECT_THROW(deserialize_stage_summary_list("[" + stage_with(std::string(R"(,"stage_order":)") + bad) + "]"),
                     serde::DecodeError)
            << bad;
    }
}

TEST(StageRecords, MalformedAnswersFailWhole) {
    // Parses kTask, drops one key and re-serialises, leaving the other members as they were.
    auto task_without = [](const std::string& key) {
        auto t = nlohmann::json::parse(kTask);
        t.erase(key);
        return t.dump();
    };
    // Refused: a task missing is_required or workforce_type, a task with a null is_required or a
    // null status, a string review_required, a duplicated key, a stage without an id, and content
    // after the object.
    const std::string bad_stages[] = {
        stage_with(R"(,"open_tasks":[)" + task_without("is_required") + "]"),
        stage_with(R"(,"open_tasks":[{"id":"t1","title":"W","status":"pending","workforce_type":"a","is_required":null}])"),
        stage_with(R"(,"open_tasks":[{"id":"t1","title":"W","status":null,"workforce_type":"a","is_required":true}])"),
        stage_with(R"(,"open_tasks":[)" + task_without("workforce_type") + "]"),
        stage_with(R"(,"review_required":"yes")"),
        stage_with(R"(,"status":"a","status":"a")"),
        R"({"stage_name":"x"})",
        R"({"id":"s1"} [])",
    };
    for (const auto& body : bad_stages) EXPECT_THROW(deserialize_stage(body), serde::DecodeError) << body;
    // The stage's own status may be null while a task's may not.
    EXPECT_EQ(deserialize_stage(stage_with(R"(,"status":null)")).status, std::nullopt);

    // A bad task in the second stage fails the whole list. A single object, null, or a null
    // element is refused where a list of stages is expected.
    const std::string bad_lists[] = {
        "[" + stage_with("") + "," + stage_with(R"(,"open_tasks":[)" + task_without("title") + "]") + "]",
        stage_with(""),
        "null",
        "[null]",
    };
    for (const auto& body : bad_lists) EXPECT_THROW(deserialize_stage_summary_list(body), serde::DecodeError) << body;
    // Keys of the other record are unknown keys here, whatever their value.
    EXPECT_EQ(deserialize_stage_summary_list("[" + stage_with(R"(,"activated_at":{"x":[]},"flow_stage_id":1)") + "]")
                  .size(),
              1u);
}

TEST(StageRecords, WritersGiveEveryMemberInDeclaredOrder) {
    // The summary writer emits all ten members in order, nulls included. An optional task list
    // writes null when none and [] when present but empty.
    EXPECT_EQ(serde::to_text(StageSummary{"s1", {}, {}, {}, {}, {}, {}, {}, {}, {}}),
              R"({"id":"s1","stage_name":null,"stage_description":null,"stage_order":null,"status":null,)"
              R"("current_artifact_id":null,"review_required":null,"review_instructions":null,"open_tasks":null,)"
              R"("tasks":null})");

    // Positional order: id, title, status, workforce_type, is_required, integrity_gate_required,
    // integrity_gate_status.
    StageTaskSummary task{"t1", "Write", "pending", "agent", false, std::nullopt, "open"};
    StageSummary full{"s1", "Build", "d", -2, "active", "a1", true, "look", std::vector<StageTaskSummary>{task},
                      std::vector<StageTaskSummary>{}};
    // A vector of summaries writes as a JSON array. The negative stage_order is written as a plain
    // integer.
    EXPECT_EQ(serde::to_text(std::vector<StageSummary>{full}),
              R"([{"id":"s1","stage_name":"Build","stage_description":"d","stage_order":-2,"status":"active",)"
              R"("current_artifact_id":"a1","review_required":true,"review_instructions":"look","open_tasks":[)"
              R"({"id":"t1","title":"Write","status":"pending","workforce_type":"agent","is_required":false,)"
              R"("integrity_gate_required":null,"integrity_gate_status":"open"}],"tasks":[]}])");

    // Inside a pretty tool result, one member per line.
    nlohmann::ordered_json result;
    result["stage_id"] = "s1";
    // to_value fills the slot made by operator[] on the ordered object, so open_tasks follows
    // stage_id.
    serde::to_value(result["open_tasks"], std::vector<StageTaskSummary>{task});
    EXPECT_EQ(serde::to_text(result, serde::Style::Pretty),
              "{\n"
              "  \"stage_id\": \"s1\",\n"
              "  \"open_tasks\": [\n"
              "    {\n"
              "      \"id\": \"t1\",\n"
              "      \"title\": \"Write\",\n"
              "      \"status\": \"pending\",\n"
              "      \"workforce_type\": \"agent\",\n"
              "      \"is_required\": false,\n"
              "      \"integrity_gate_required\": null,\n"
              "      \"integrity_gate_status\": \"open\"\n"
              "    }\n"
              "  ]\n"
              "}");
}

// Both ids are percent-encoded as single path segments: a blank becomes %20 and a slash becomes
// %2F.
TEST(StageCalls, Table) {
    efforts_test::run_call_table({
        {"list stages, empty",
         [](const ApiClient& c) { EXPECT_TRUE(api_list_effort_stages(c, kAuth, "e1").empty()); }, "GET",
         "/api/efforts/e1/stages", std::nullopt, "[]"},
        {"list stages",
         [](const ApiClient& c) {
             // An id with a blank is passed as is; encoding happens in the call.
             auto list = api_list_effort_stages(c, kAuth, "e 1");
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].stage_order, 2);
             EXPECT_EQ(list[0].open_tasks, std::nullopt);
             ASSERT_TRUE(list[0].tasks);
             EXPECT_EQ(list[0].tasks->size(), 1u);
             EXPECT_EQ(list[1].review_required, std::nullopt);
         },
         "GET", "/api/efforts/e%201/stages", std::nullopt,
         R"([{"id":"s1","stage_order":2,"open_tasks":null,"tasks":[)" + kTask + R"(]},{"id":"s2","review_required":null}])"},
        {"get stage",
         [](const ApiClient& c) {
             Stage s = api_get_stage(c, kAuth, "e1", "s/2");
             EXPECT_EQ(s.status, "active");
             // activated_at is held as the exact string received, fractional seconds and offset
             // included.
             EXPECT_EQ(s.activated_at, "2025-01-02T03:04:05.123456+00:00");
             ASSERT_EQ(s.open_tasks.size(), 1u);
             EXPECT_EQ(s.open_tasks[0].title, "Write");
         },
         "GET", "/api/efforts/e1/stages/s%2F2", std::nullopt,
         R"({"id":"s/2","status":"active","activated_at":"2025-01-02T03:04:05.123456+00:00","open_tasks":[)" + kTask +
             "]}"},
    });
}

TEST(StageCalls, UndecodableRepliesAndRefusals) {
    // An object where a list is expected, and a null open_tasks in a full stage, each surface
    // through the client as NetworkError.
    efforts_test::expect_undecodable("GET", "{}", [](const ApiClient& c) { api_list_effort_stages(c, kAuth, "e1"); });
    efforts_test::expect_undecodable("GET", stage_with(R"(,"open_tasks":null)"),
                                     [](const ApiClient& c) { api_get_stage(c, kAuth, "e1", "s1"); });

    testing::FakeBackend backend;
    // A 404 with a plain-text body gives ApiError, whose text() puts "API error 404: " before the
    // body.
    backend.on("GET", ".*", testing::FakeReply::text("no such stage", 404));
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    ClientError e = testing::client_error_of([&] { api_get_stage(client, kAuth, "e1", "s1"); });
    EXPECT_EQ(e.kind(), ClientError::Kind::ApiError);
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(e.text(), "API error 404: no such stage");

    // Every id argument is checked, the effort id and the stage id alike, and a refused id sends
    // no request.
    backend.clear_requests();
    EXPECT_THROW(api_get_stage(client, kAuth, "e1", "."), InvalidId);
    EXPECT_THROW(api_list_stage_inputs(client, kAuth, "", "s1"), InvalidId);
    EXPECT_EQ(backend.request_count(), 0u);
}

}  // namespace
}  // namespace vantrel::api
