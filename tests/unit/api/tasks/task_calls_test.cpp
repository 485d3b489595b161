// The task calls against the fake backend: each call's method, path, body bytes and headers, the
// decoding of its reply, and the replies that must fail.

#include <gtest/gtest.h>

#include <functional>

#include "api/tasks.hpp"
#include "support/api_calls.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::api {
namespace {

using testing::client_error_of;

using testing::FakeBackend;
using testing::FakeReply;

// A task with every required member plus a null instructions, reused as a reply body.
const std::string kTask =
    R"({"id":"t1","stage_id":"s1","title":"Write spec","workforce_type":"agent","status":"pending",)"
    R"("is_required":true,"auto_start":false,"depends_on":[],"policy_tags":[],"from_flow":true,)"
    R"("integrity_gate_required":false,"instructions":null})";
const std::string kLink = R"({"id":"l1","task_id":"t1","artifact_id":"a1","link_kind":"referenced"})";
// The policy result's score has no field of its own, so decoding keeps it in extra.
const std::string kGate =
    R"({"task_id":"t1","title":"Ship","integrity_gate_required":true,"revision_count":1,)"
    R"("policy_check_results":[{"policy_id":"p","score":0.5}]})";

using testing::CallCase;

TEST(TaskCalls, EachCallSendsItsRequestAndDecodesItsReply) {
    // Each case gives the call's name, method, canned reply, a call that checks the decoded
    // result, the expected target and the expected body text, with nullopt where no body is sent.
    // In path segments a space is written %20, not the + used in query values.
    const CallCase cases[] = {
        {"fetch_stage_tasks", "GET", FakeReply::json("[" + kTask + "," + kTask + "]"),
         [](const ApiClient& c, const Auth& a) {
             const auto tasks = fetch_stage_tasks(c, a, "s1");
             ASSERT_EQ(tasks.size(), 2u);
             EXPECT_EQ(tasks[0].title, "Write spec");
             EXPECT_EQ(tasks[1].instructions, std::nullopt);
         },
         "/api/stages/s1/tasks", std::nullopt},
        {"fetch_task", "GET", FakeReply::json(kTask),
         [](const ApiClient& c, const Auth& a) { EXPECT_EQ(fetch_task(c, a, "t 1/2").id, "t1"); }, "/api/tasks/t%201%2F2",
         std::nullopt},
        {"set_task_status", "PATCH", FakeReply::text("not json", 200),
         [](const ApiClient& c, const Auth& a) { set_task_status(c, a, "t1", "complete"); }, "/api/tasks/t1/status",
         R"({"status":"complete"})"},
        {"fetch_stage_advanceable", "GET", FakeReply::json(R"({"advanceable":false,"blocking_count":3})"),
         [](const ApiClient& c, const Auth& a) {
             const auto answer = fetch_stage_advanceable(c, a, "s1");
             EXPECT_FALSE(answer.advanceable);
             EXPECT_EQ(answer.blocking_count, 3u);
         },
         "/api/stages/s1/advanceable", std::nullopt},
        {"fetch_subtasks", "GET", FakeReply::json("[]"),
         [](const ApiClient& c, const Auth& a) { EXPECT_TRUE(fetch_subtasks(c, a, "t1").empty()); },
         "/api/tasks/t1/subtasks", std::nullopt},
        {"fetch_integrity_gate", "GET", FakeReply::json(kGate + "\n"),
         [](const ApiClient& c, const Auth& a) {
             // A trailing newline after the reply body is accepted.
             const auto gate = fetch_integrity_gate(c, a, "t1");
             EXPECT_EQ(gate.revision_count, 1);
             ASSERT_EQ(gate.policy_check_results.size(), 1u);
             EXPECT_EQ(gate.policy_check_results[0].extra.at("score"), 0.5);
         },
         "/api/tasks/t1/integrity-gate", std::nullopt},
        {"post_gate_approval", "POST", FakeReply::json("", 204),
         [](const ApiClient& c, const Auth& a) { post_gate_approval(c, a, "t1", "Looks \"right\""); },
         "/api/tasks/t1/integrity-gate/approve", R"({"justification":"Looks \"right\""})"},
        {"post_gate_revision_request", "POST", FakeReply::json("{broken", 201),
         [](const ApiClient& c, const Auth& a) { post_gate_revision_request(c, a, "t1", "Redo\nit"); },
         "/api/tasks/t1/integrity-gate/request-revision", R"({"justification":"Redo\nit"})"},
        {"fetch_task_artifact_links", "GET", FakeReply::json("[" + kLink + "]"),
         [](const ApiClient& c, const Auth& a) {
             const auto links = fetch_task_artifact_links(c, a, "t1");
             ASSERT_EQ(links.size(), 1u);
             EXPECT_EQ(links[0].artifact_id, "a1");
         },
         "/api/tasks/t1/artifact-links", std::nullopt},
        {"post_task_artifact_link", "POST", FakeReply::json(kLink, 201),
         [](const ApiClient& c, const Auth& a) {
             // The link kind is sent exactly as given, even "bogus". The returned link is decoded
             // from the reply, so it reads "referenced".
             EXPECT_EQ(post_task_artifact_link(c, a, "t1", "a1", "bogus").link_kind, "referenced");
         },
         "/api/tasks/t1/artifact-links", R"({"artifact_id":"a1","link_kind":"bogus"})"},
        {"delete_task_artifact_link", "DELETE", FakeReply::json(""),
         [](const ApiClient& c, const Auth& a) { delete_task_artifact_link(c, a, "t1", "a?1"); },
         "/api/tasks/t1/artifact-links/a%3F1", std::nullopt},
        {"fetch_ready_agent_tasks", "GET", FakeReply::json("[" + kTask + "]"),
         [](const ApiClient& c, const Auth& a) { EXPECT_EQ(fetch_ready_agent_tasks(c, a, "s1", "as1").size(), 1u); },
         "/api/stages/s1/agent-sessions/as1/tasks/ready", std::nullopt},
        {"post_task_claim", "POST", FakeReply::json(kTask),
         [](const ApiClient& c, const Auth& a) {
             // A claim whose reply holds a task yields that task. The empty-body replies are
             // covered in ClaimTellsNoTaskFromAnEmptyBody.
             const auto claimed = post_task_claim(c, a, "s1", "as1");
             ASSERT_TRUE(claimed.has_value());
             EXPECT_EQ(claimed->id, "t1");
         },
         "/api/stages/s1/agent-sessions/as1/tasks/claim", std::nullopt},
    };
    // The replies for set_task_status and the two gate posts are not task records ("not json", an
    // empty 204, "{broken"), so those calls must not decode them. Justifications are JSON-escaped
    // in the body.
    testing::run_call_cases({std::begin(cases), std::end(cases)});
}

// An object where a list belongs, a gate without its required members, a negative blocking_count
// and text after the body all become the same decoding network error. A 404 becomes an ApiError
// whose text carries the status and the body.
TEST(TaskCalls, RepliesThatDoNotDecodeAreNetworkErrors) {
    FakeBackend backend;
    const ApiClient client = new_api_client(backend.base_url(), 5, "");
    const Auth auth{"tok", std::nullopt};
    const std::string decoding = "Network error: error decoding response body";

    backend.on("GET", "/api/stages/s1/tasks", FakeReply::json(R"({"tasks":[]})"));
    EXPECT_EQ(client_error_of([&] { fetch_stage_tasks(client, auth, "s1"); }).text(), decoding);
    backend.on("GET", "/api/tasks/t1/integrity-gate", FakeReply::json(R"({"task_id":"t1"})"));
    EXPECT_EQ(client_error_of([&] { fetch_integrity_gate(client, auth, "t1"); }).text(), decoding);
    backend.on("GET", "/api/stages/s1/advanceable", FakeReply::json(R"({"advanceable":true,"blocking_count":-1})"));
    EXPECT_EQ(client_error_of([&] { fetch_stage_advanceable(client, auth, "s1"); }).text(), decoding);
    backend.on("GET", "/api/tasks/t1", FakeReply::json(kTask + " []"));
    EXPECT_EQ(client_error_of([&] { fetch_task(client, auth, "t1"); }).text(), decoding);

    backend.on("GET", "/api/tasks/t1/subtasks", FakeReply::json(R"({"detail":"gone"})", 404));
    const ClientError missing = client_error_of([&] { fetch_subtasks(client, auth, "t1"); });
    EXPECT_EQ(missing.kind(), ClientError::Kind::ApiError);
    EXPECT_EQ(missing.text(), R"(API error 404: {"detail":"gone"})");
}

TEST(TaskCalls, ClaimTellsNoTaskFromAnEmptyBody) {
    FakeBackend backend;
    const ApiClient client = new_api_client(backend.base_url(), 5, "");
    // The pattern matches any path that ends in /tasks/claim.
    backend.on("POST", ".*/tasks/claim", FakeReply::json("", 204));
    // A 204 with an empty body means no task was available and yields nullopt.
    EXPECT_EQ(post_task_claim(client, Auth{"tok", "ws"}, "s1", "as1"), std::nullopt);

    // The same empty body with a 200 status is not taken as "no task" and fails to decode.
    backend.on("POST", ".*/tasks/claim", FakeReply::json("", 200));
    EXPECT_EQ(client_error_of([&] { post_task_claim(client, Auth{"tok", "ws"}, "s1", "as1"); }).text(),
              "Network error: error decoding response body");

    FakeReply refused = FakeReply::json(R"({"detail":"already claimed"})", 409);
    // The error code is read from the x-vantrel-error-code reply header, separately from the text
    // built from the status and body.
    refused.headers.emplace_back("x-vantrel-error-code", "claim_conflict");
    backend.on("POST", ".*/tasks/claim", refused);
    const ClientError conflict = client_error_of([&] { post_task_claim(client, Auth{"tok", "ws"}, "s1", "as1"); });
    EXPECT_EQ(conflict.text(), R"(API error 409: {"detail":"already claimed"})");
    EXPECT_EQ(conflict.code(), "claim_conflict");

    // No answer at all: the port is closed.
    const ApiClient nowhere = new_api_client("http://127.0.0.1:1", 5, "");
    // With nothing listening, the result has the NetworkError kind rather than the ApiError kind.
    EXPECT_EQ(client_error_of([&] { post_task_claim(nowhere, Auth{}, "s1", "as1"); }).kind(),
              ClientError::Kind::NetworkError);
}

// Ids that are empty, "." or ".." are refused with InvalidId naming the parameter, before any
// request is made. The final zero request count confirms that nothing was sent.
TEST(TaskCalls, IdsThatCannotBeOneSegmentAreRefusedBeforeSending) {
    FakeBackend backend;
    backend.on("GET", ".*", FakeReply::json("[]"));
    const ApiClient client = new_api_client(backend.base_url(), 5, "");
    const Auth auth{"tok", "ws"};
    // Returns the InvalidId text, or "sent" if the call went through without being refused.
    auto refusal = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const InvalidId& e) {
            return e.what();
        }
        return "sent";
    };
    EXPECT_EQ(refusal([&] { fetch_stage_tasks(client, auth, ""); }), "invalid stage_id: must be a non-empty id");
    EXPECT_EQ(refusal([&] { fetch_task(client, auth, ".."); }), "invalid task_id: must be a non-empty id");
    EXPECT_EQ(refusal([&] { delete_task_artifact_link(client, auth, "t1", "."); }),
              "invalid artifact_id: must be a non-empty id");
    EXPECT_EQ(refusal([&] { post_task_claim(client, auth, "s1", ""); }), "invalid session_id: must be a non-empty id");
    EXPECT_EQ(refusal([&] { set_task_status(client, auth, "", "complete"); }), "invalid task_id: must be a non-empty id");
    EXPECT_EQ(backend.request_count(), 0u);
}

}  // namespace
}  // namespace vantrel::api
