// The task, task-artifact link, advanceability and integrity-gate records: strict decoding of
// reply bodies, and the written form of the gate.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/tasks.hpp"
#include "serde/decode.hpp"
#include "serde/write.hpp"

namespace vantrel::api {
namespace {

using nlohmann::json;

// The eleven required members of a task, nothing else.
json minimal_task() {
    // depends_on is empty and policy_tags holds "pii", so both an empty list and a filled list are
    // decoded.
    return json{{"id", "t1"},           {"stage_id", "s1"},       {"title", "Write spec"}, {"workforce_type", "agent"},
                {"status", "pending"},  {"is_required", true},    {"auto_start", false},   {"depends_on", json::array()},
                {"policy_tags", {"pii"}}, {"from_flow", true},    {"integrity_gate_required", false}};
}

// Takes the parse function as a pointer so it can report parse_integrity_gate_context messages.
// Returns the message, or "decoded" when parsing succeeds.
std::string failure_of(std::string_view body, IntegrityGateContext (*parse)(std::string_view)) {
    try {
        parse(body);
    } catch (const serde::DecodeError& e) {
        return e.message();
    }
    return "decoded";
}

// Does the same for any type that serde::from_text decodes.
template <class T>
std::string failure(std::string_view body) {
    try {
        serde::from_text<T>(body);
    } catch (const serde::DecodeError& e) {
        return e.message();
    }
    return "decoded";
}

TEST(TaskRecord, EveryMemberDecodesAndUnknownOnesAreSkipped) {
    // Every Task member decodes from one body, and trailing whitespace is accepted. Decoding
    // succeeds with "Status" beside "status", so keys are case-sensitive and no repeat is
    // reported. Nested values under skipped keys are passed over whole.
    const Task t = serde::from_text<Task>(R"({
      "id":"t1","stage_id":"s1","title":"Write spec","instructions":"Do it","workforce_type":"human",
      "status":"in_progress","is_required":false,"auto_start":true,"depends_on":["t0","t00"],"policy_tags":["a"],
      "parent_task_id":"p1","from_flow":false,"flow_template_id":"ft","integrity_gate_required":true,
      "integrity_gate_status":"pending_review","delegation_status":"delegated","created_at":"2024-01-01T00:00:00Z",
      "started_at":"s","completed_at":"c","extra":{"nested":[1,{"deep":null}]},
      "artifact_links":[{"id":"l1","task_id":"t1","artifact_id":"a1","link_kind":"produced","created_at":null}],
      "waiting_for_agent":true,"claimed_by_session_id":"sess","claim_expires_at":"later","Status":"ignored"} )");
    EXPECT_EQ(t.id, "t1");
    EXPECT_EQ(t.instructions, "Do it");
    EXPECT_EQ(t.workforce_type, "human");
    EXPECT_EQ(t.status, "in_progress");
    EXPECT_FALSE(t.is_required);
    EXPECT_TRUE(t.auto_start);
    EXPECT_EQ(t.depends_on, (std::vector<std::string>{"t0", "t00"}));
    EXPECT_EQ(t.parent_task_id, "p1");
    EXPECT_EQ(t.flow_template_id, "ft");
    EXPECT_TRUE(t.integrity_gate_required);
    EXPECT_EQ(t.integrity_gate_status, "pending_review");
    EXPECT_EQ(t.delegation_status, "delegated");
    EXPECT_EQ(t.completed_at, "c");
    ASSERT_EQ(t.artifact_links.size(), 1u);
    EXPECT_EQ(t.artifact_links[0].link_kind, "produced");
    EXPECT_EQ(t.artifact_links[0].created_at, std::nullopt);
    EXPECT_TRUE(t.waiting_for_agent);
    EXPECT_EQ(t.claimed_by_session_id, "sess");
    EXPECT_EQ(t.claim_expires_at, "later");
}

TEST(TaskRecord, OptionalAndDefaultedMembers) {
    // Absent optional members become nullopt. The defaulted members become an empty artifact_links
    // and a false waiting_for_agent.
    const Task bare = serde::from_text<Task>(minimal_task().dump());
    EXPECT_EQ(bare.instructions, std::nullopt);
    EXPECT_EQ(bare.parent_task_id, std::nullopt);
    EXPECT_EQ(bare.claim_expires_at, std::nullopt);
    EXPECT_TRUE(bare.artifact_links.empty());
    EXPECT_FALSE(bare.waiting_for_agent);
    EXPECT_EQ(bare.policy_tags, std::vector<std::string>{"pii"});

    // Each optional member also accepts an explicit null.
    for (const char* key : {"instructions", "parent_task_id", "flow_template_id", "integrity_gate_status",
                            "delegation_status", "created_at", "started_at", "completed_at", "claimed_by_session_id",
                            "claim_expires_at"}) {
        json with_null = minimal_task();
        with_null[key] = nullptr;
        EXPECT_EQ(failure<Task>(with_null.dump()), "decoded") << key;
    }
    // A defaulted member may be absent but is never null.
    for (const char* key : {"artifact_links", "waiting_for_agent"}) {
        json with_null = minimal_task();
        with_null[key] = nullptr;
        EXPECT_NE(failure<Task>(with_null.dump()), "decoded") << key;
    }
}

TEST(TaskRecord, RequiredMembersRepeatsAndBodyShape) {
    // Each required member, when missing, is named in the message, and a null in its place is also
    // refused.
    for (const char* key : {"id", "stage_id", "title", "workforce_type", "status", "is_required", "auto_start",
                            "depends_on", "policy_tags", "from_flow", "integrity_gate_required"}) {
        json without = minimal_task();
        without.erase(key);
        EXPECT_EQ(failure<Task>(without.dump()), std::string("missing field `") + key + "`");
        json with_null = minimal_task();
        with_null[key] = nullptr;
        EXPECT_NE(failure<Task>(with_null.dump()), "decoded") << key;
    }
    // The first missing member in declared order is the one reported.
    json two_missing = minimal_task();
    // status is declared before policy_tags, so it is the one reported. Neither the order of
    // erasing nor the order of keys in the body matters.
    two_missing.erase("policy_tags");
    two_missing.erase("status");
    EXPECT_EQ(failure<Task>(two_missing.dump()), "missing field `status`");

    std::string twice = minimal_task().dump();
    // Inserting at position 1, just after the opening brace, makes status appear twice.
    twice.insert(1, R"("status":"pending",)");
    EXPECT_EQ(failure<Task>(twice), "duplicate field `status`");

    json number_tag = minimal_task();
    // One number inside depends_on refuses the whole task.
    number_tag["depends_on"] = {"t0", 7};
    EXPECT_NE(failure<Task>(number_tag.dump()), "decoded");

    // A list may have whitespace around and inside its brackets, but an object wrapping the list
    // is refused.
    EXPECT_TRUE(serde::from_text<std::vector<Task>>(" [ ]\n").empty());
    EXPECT_EQ(serde::from_text<std::vector<Task>>("[" + minimal_task().dump() + "," + minimal_task().dump() + "]").size(),
              2u);
    EXPECT_NE(failure<std::vector<Task>>(R"({"tasks":[]})"), "decoded");
    // Trailing whitespace, including \r\n\t, is accepted. Any other trailing text, even a second
    // object, is refused.
    EXPECT_EQ(failure<Task>(minimal_task().dump() + " \r\n\t"), "decoded");
    EXPECT_NE(failure<Task>(minimal_task().dump() + " x"), "decoded");
    EXPECT_NE(failure<Task>(minimal_task().dump() + "{}"), "decoded");
}

TEST(TaskArtifactLinkRecord, CreatedAtOptionalLinkKindRequired) {
    // link_kind is required but accepts any text, and created_at may be absent.
    const auto link = serde::from_text<TaskArtifactLink>(R"({"id":"l","task_id":"t","artifact_id":"a","link_kind":"x"})");
    EXPECT_EQ(link.link_kind, "x");  // any text is taken
    EXPECT_EQ(link.created_at, std::nullopt);
    EXPECT_EQ(failure<TaskArtifactLink>(R"({"id":"l","task_id":"t","artifact_id":"a"})"), "missing field `link_kind`");
}

TEST(AdvanceableRecord, BlockingCountIsANonNegativeInteger) {
    // blocking_count is an unsigned 64-bit integer: 0 and 18446744073709551615, the largest value,
    // both decode.
    const auto ok = serde::from_text<AdvanceableResponse>(R"({"advanceable":true,"blocking_count":0})");
    EXPECT_TRUE(ok.advanceable);
    EXPECT_EQ(ok.blocking_count, 0u);
    EXPECT_EQ(serde::from_text<AdvanceableResponse>(R"({"advanceable":false,"blocking_count":18446744073709551615})")
                  .blocking_count,
              18446744073709551615u);
    // A negative, floating, exponent-form, quoted or null count is refused, and so is the value
    // one past the largest.
    for (const char* count : {"-1", "2.0", "1e2", "\"3\"", "null", "18446744073709551616"}) {
        EXPECT_NE(failure<AdvanceableResponse>(std::string(R"({"advanceable":false,"blocking_count":)") + count + "}"),
                  "decoded")
            << count;
    }
    EXPECT_EQ(failure<AdvanceableResponse>(R"({"advanceable":false})"), "missing field `blocking_count`");
}

// ---- integrity gate -----------------------------------------------------------------------------

const std::string kGateHead = R"({"task_id":"t1","title":"Ship","integrity_gate_required":true,"revision_count":2,)";

TEST(IntegrityGateRecord, OptionalMembersAbsentOrNullAreWrittenAsNull) {
    // Absent and null optional members give the same record and the same compact text. The text
    // holds all eight members in declared order, null for unset ones, with unknown members such as
    // "unknown" dropped.
    const std::string expected =
        R"({"task_id":"t1","title":"Ship","integrity_gate_required":true,"integrity_gate_status":null,)"
        R"("revision_count":2,"policy_check_results":[],"agent_duration_seconds":null,)"
        R"("integrity_gate_justification":null})";
    for (const std::string& body :
         {kGateHead + R"("policy_check_results":[],"unknown":{"nested":{"a":[1]}}})",
          kGateHead + R"("policy_check_results":[],"integrity_gate_status":null,"agent_duration_seconds":null,)"
                      R"("integrity_gate_justification":null})"}) {
        const IntegrityGateContext gate = parse_integrity_gate_context(body);
        EXPECT_EQ(gate.integrity_gate_status, std::nullopt);
        EXPECT_EQ(gate.agent_duration_seconds, std::nullopt);
        EXPECT_TRUE(gate.policy_check_results.empty());
        EXPECT_EQ(write_integrity_gate(gate), expected);
    }
    // A trailing newline may end the body. agent_duration_seconds is signed, so -5 is kept.
    const auto full = parse_integrity_gate_context(
        kGateHead + R"("policy_check_results":[],"integrity_gate_status":"approved","agent_duration_seconds":-5,)"
                    R"("integrity_gate_justification":"fine"}
)");
    EXPECT_EQ(full.integrity_gate_status, "approved");
    EXPECT_EQ(full.agent_duration_seconds, -5);
    EXPECT_EQ(full.integrity_gate_justification, "fine");
}

TEST(IntegrityGateRecord, RefusedBodies) {
    // These are the exact messages: revision_count is an i64 that rejects null and 2.0,
    // policy_check_results is required and non-null, repeated keys are refused at both levels,
    // each result must be an object, and policy_id rejects a number.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"task_id":"t1","title":"Ship","integrity_gate_required":true,"policy_check_results":[]})",
         "missing field `revision_count`"},
        {R"({"task_id":"t1","title":"Ship","integrity_gate_required":true,"revision_count":null,"policy_check_results":[]})",
         "invalid type: null, expected i64"},
        {R"({"task_id":"t1","title":"Ship","integrity_gate_required":true,"revision_count":2})",
         "missing field `policy_check_results`"},
        {kGateHead + R"("policy_check_results":null})", "invalid type: null, expected a sequence"},
        {R"({"task_id":"t1","title":"Ship","integrity_gate_required":true,"revision_count":2.0,"policy_check_results":[]})",
         "invalid type: floating point `2.0`, expected i64"},
        {kGateHead + R"("policy_check_results":[],"task_id":"t2"})", "duplicate field `task_id`"},
        {kGateHead + R"("policy_check_results":[{"status":"a","status":"b"}]})", "duplicate field `status`"},
        {kGateHead + R"("policy_check_results":["passed"]})",
         R"(invalid type: string "passed", expected struct PolicyCheckResult)"},
        {kGateHead + R"("policy_check_results":[null]})", "invalid type: null, expected struct PolicyCheckResult"},
        {kGateHead + R"("policy_check_results":[{"policy_id":5}]})", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& [body, message] : cases) {
        EXPECT_EQ(failure_of(body, &parse_integrity_gate_context), message) << body;
    }
    // Trailing text, a nested array as a result, and the whole gate given as a positional array
    // are refused, even when the array follows member order.
    EXPECT_NE(failure_of(kGateHead + R"("policy_check_results":[]} x)", &parse_integrity_gate_context), "decoded");
    EXPECT_NE(failure_of(kGateHead + R"("policy_check_results":[[null,null,null]]})", &parse_integrity_gate_context),
              "decoded");
    EXPECT_NE(failure_of(R"(["t1","Ship",true,null,2,[],null,null])", &parse_integrity_gate_context), "decoded");
}

TEST(IntegrityGateRecord, PolicyCheckResultsKeepEveryOtherMember) {
    // In a policy result, policy_id, status and summary are optional, and every other member goes
    // into extra, nested values included. A repeated extra key keeps its last value (count 2),
    // unlike a repeated named member, which is refused. Nested object keys come back sorted, and
    // an empty object gives an empty extra with all three named members unset.
    const IntegrityGateContext gate = parse_integrity_gate_context(
        kGateHead + R"("policy_check_results":[)"
                    R"({"z":{"b":[1,{"y":2,"x":1}],"a":null},"policy_id":"p1","count":1,"count":2,"kind":"lint"},)"
                    R"({},)"
                    R"({"summary":"ok","status":"passed","policy_id":null,"flag":false}]})");
    ASSERT_EQ(gate.policy_check_results.size(), 3u);
    const PolicyCheckResult& first = gate.policy_check_results[0];
    EXPECT_EQ(first.policy_id, "p1");
    EXPECT_EQ(first.status, std::nullopt);
    EXPECT_EQ(first.summary, std::nullopt);
    EXPECT_EQ(first.extra, json::parse(R"({"z":{"a":null,"b":[1,{"x":1,"y":2}]},"count":2,"kind":"lint"})"));
    EXPECT_TRUE(gate.policy_check_results[1].extra.empty());
    EXPECT_EQ(gate.policy_check_results[2].status, "passed");

    // Each result is written with its three named members first, null when unset, followed by its
    // extra members in sorted key order (count, kind, z).
    EXPECT_EQ(write_integrity_gate(gate),
              R"({"task_id":"t1","title":"Ship","integrity_gate_required":true,"integrity_gate_status":null,)"
              R"("revision_count":2,"policy_check_results":[)"
              R"({"policy_id":"p1","status":null,"summary":null,"count":2,"kind":"lint","z":{"a":null,"b":[1,{"x":1,"y":2}]}},)"
              R"({"policy_id":null,"status":null,"summary":null},)"
              R"({"policy_id":null,"status":"passed","summary":"ok","flag":false}],)"
              R"("agent_duration_seconds":null,"integrity_gate_justification":null})");
}

TEST(IntegrityGateRecord, PrettyForm) {
    // A default-constructed gate has integrity_gate_required false and no status or justification,
    // so only the members set below are non-null in the output.
    IntegrityGateContext gate;
    gate.task_id = "t1";
    gate.title = "Ship";
    gate.revision_count = 0;
    gate.agent_duration_seconds = 90;
    PolicyCheckResult result;
    result.policy_id = "p";
    result.extra["details"] = json::array();
    gate.policy_check_results.push_back(result);
    // The pretty style indents two spaces per level and puts each member on its own line. The
    // extra member details is written after summary.
    EXPECT_EQ(write_integrity_gate(gate, serde::Style::Pretty),
              "{\n"
              "  \"task_id\": \"t1\",\n"
              "  \"title\": \"Ship\",\n"
              "  \"integrity_gate_required\": false,\n"
              "  \"integrity_gate_status\": null,\n"
              "  \"revision_count\": 0,\n"
              "  \"policy_check_results\": [\n"
              "    {\n"
              "      \"policy_id\": \"p\",\n"
              "      \"status\": null,\n"
              "      \"summary\": null,\n"
              "      \"details\": []\n"
              "    }\n"
              "  ],\n"
              "  \"agent_duration_seconds\": 90,\n"
              "  \"integrity_gate_justification\": null\n"
              "}");
}

}  // namespace
}  // namespace vantrel::api
