// The panel routes that relay the backend, over HTTP against the fake backend: what each sends,
// what it answers (status and body byte for byte), signed out, and when the backend refuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "panel_server.hpp"
#include "support/log_capture.hpp"

namespace vantrel::panel_test {
namespace {

using testing::FakeReply;

// One relay case. It holds the panel request, the request the backend must receive, the canned
// backend reply, and the exact status and body the panel must answer. All three loop tests below
// iterate over the same table.
struct RelayRoute {
    const char* name;
    const char* method;
    const char* target;
    const char* body;
    const char* backend_method;
    const char* backend_path;  // as the backend receives it, still encoded
    const char* backend_reply;
    unsigned status;
    std::string answer;
};

// The -9223372036854775808 is the smallest 64-bit integer. The expected answer keeps it exactly,
// so the version number must pass through without being narrowed or turned into a floating value.
const std::string kArtifact =
    R"({"id":"a1","name":"Plan","artifact_kind":"doc","artifact_label":null,"internal_version":-9223372036854775808,)"
    R"("is_canonical":true,"published_at":null,"review_status":"pending","content_ref":null,)"
    R"("artifact_family_id":"f1","edit_number":2,"total_versions":null,"created_at":null})";

// Each row tests one rewrite rule. Members show unknown fields dropped and missing ones filled
// with null. The stages row shows a %2F in an id reaching the backend still encoded. The single
// artifact shows content_ref keys sorted at every depth. The upload row shows /upload appended and
// the backend's 201 passed through.
const RelayRoute kRoutes[] = {
    {"members", "GET", "/members", "", "GET", "/api/workspaces/ws-1/users",
     R"({"users":[{"id":"u1","email":"a@example.com","extra":1},{"id":"u2","email":"b@example.com","username":"bee","first_name":"B","last_name":"E","is_active":false}]})",
     200,
     R"([{"id":"u1","email":"a@example.com","username":null,"first_name":null,"last_name":null,"is_active":null},)"
     R"({"id":"u2","email":"b@example.com","username":"bee","first_name":"B","last_name":"E","is_active":false}])"},
    {"stages of an id that needs encoding", "GET", "/efforts/e%201%2Fx/stages", "", "GET", "/api/efforts/e%201%2Fx/stages",
     "[]", 200, "[]"},
    {"stage artifacts", "GET", "/efforts/e1/stages/s1/artifacts", "", "GET", "/api/efforts/e1/stages/s1/artifacts",
     R"([{"id":"a1","name":"Plan","internal_version":3,"extra":true},{"id":"a2"}])", 200,
     R"([{"id":"a1","name":"Plan","artifact_kind":null,"artifact_label":null,"internal_version":3,"is_canonical":null,)"
     R"("published_at":null,"review_status":null,"artifact_family_id":null,"edit_number":null,"total_versions":null},)"
     R"({"id":"a2","name":null,"artifact_kind":null,"artifact_label":null,"internal_version":null,"is_canonical":null,)"
     R"("published_at":null,"review_status":null,"artifact_family_id":null,"edit_number":null,"total_versions":null}])"},
    {"one artifact, content_ref members sorted", "GET", "/efforts/e1/stages/s1/artifacts/a1", "", "GET",
     "/api/efforts/e1/stages/s1/artifacts/a1",
     R"({"id":"a1","content_ref":{"b":{"z":1,"y":2},"a":[{"d":1,"c":2}]},"created_at":"2026-01-01T00:00:00Z"})", 200,
     R"({"id":"a1","name":null,"artifact_kind":null,"artifact_label":null,"internal_version":null,"is_canonical":null,)"
     R"("published_at":null,"review_status":null,"content_ref":{"a":[{"c":2,"d":1}],"b":{"y":2,"z":1}},)"
     R"("artifact_family_id":null,"edit_number":null,"total_versions":null,"created_at":"2026-01-01T00:00:00Z"})"},
    {"family history", "GET", "/efforts/e1/stages/s1/artifacts/f1/history", "", "GET",
     "/api/efforts/e1/stages/s1/artifacts/f1/history",
     R"([{"id":"a1","name":"Plan","artifact_kind":"doc","internal_version":-9223372036854775808,"is_canonical":true,)"
     R"("review_status":"pending","artifact_family_id":"f1","edit_number":2}])",
     200, "[" + kArtifact + "]"},
    {"gate approval", "POST", "/tasks/t%2F1/integrity-gate/approve", "{}", "POST", "/api/tasks/t%2F1/integrity-gate/approve",
     "", 200, R"({"ok":true})"},
    {"upload", "POST", "/efforts/e1/stages/s1/artifacts", R"({"name":"notes.txt","content_b64":"aGk="})", "POST",
     "/api/efforts/e1/stages/s1/artifacts/upload", R"({"id":"a9","name":"notes.txt"})", 201,
     R"({"id":"a9","name":"notes.txt","artifact_kind":null,"artifact_label":null,"internal_version":null,)"
     R"("is_canonical":null,"published_at":null,"review_status":null,"content_ref":null,"artifact_family_id":null,)"
     R"("edit_number":null,"total_versions":null,"created_at":null})"},
    {"efforts", "GET", "/efforts", "", "GET", "/api/efforts", "[]", 200, "[]"},
};

TEST(RelayRoutes, AnswerTheBackendsRecordsRewrittenCompactly) {
    for (const auto& route : kRoutes) {
        // A fresh server per route keeps request counts and stored replies from leaking between
        // rows.
        PanelServer panel;
        panel.sign_in();
        // /efforts also asks for pending reviews, so that path is stubbed for every row. For the
        // other routes the stub is never requested.
        panel.backend.on(route.backend_method, "/api/efforts/pending-reviews", FakeReply::json("[]"));
        panel.backend.on(route.backend_method, route.backend_path, FakeReply::json(route.backend_reply));
        auto reply = panel.call(route.method, route.target, route.body);
        EXPECT_EQ(reply.status, route.status) << route.name;
        EXPECT_EQ(reply.header("content-type"), "application/json") << route.name;
        EXPECT_EQ(reply.body, route.answer) << route.name;
        ASSERT_GE(panel.backend.request_count(), 1u) << route.name;
        // The relayed request is the first one sent. For /efforts the pending-review request
        // follows it, as the Efforts test checks by order.
        auto sent = panel.backend.requests().front();
        EXPECT_EQ(sent.method, route.backend_method) << route.name;
        EXPECT_EQ(sent.path, route.backend_path) << route.name;
        EXPECT_EQ(sent.header("authorization"), "Bearer tok-1") << route.name;
        EXPECT_EQ(sent.header("x-workspace-id"), "ws-1") << route.name;
    }
}

TEST(RelayRoutes, SignedOutIs401WithoutABackendRequest) {
    for (const auto& route : kRoutes) {
        PanelServer panel;
        // Without sign_in no token is stored. Every route, the upload with a valid body included,
        // must answer 401 before touching the backend.
        auto reply = panel.call(route.method, route.target, route.body);
        EXPECT_EQ(reply.status, 401u) << route.name;
        EXPECT_EQ(reply.header("content-type"), "application/json") << route.name;
        EXPECT_EQ(reply.body, kNotAuthenticated) << route.name;
        EXPECT_EQ(panel.backend.request_count(), 0u) << route.name;
    }
}

// Backend failures all become 500 with the error text in JSON. Any non-2xx status gives "API error
// N: body", even with an empty body. A 401 becomes the token-expired text. A 2xx body that is not
// JSON gives a decoding error.
TEST(RelayRoutes, ABackendRefusalIs500WithTheErrorText) {
    struct Refusal {
        int status;
        const char* body;
        std::string answer;
    };
    const Refusal refusals[] = {
        {404, "no such thing", R"({"error":"API error 404: no such thing"})"},
        {403, "", R"({"error":"API error 403: "})"},
        {401, "expired", kTokenExpired},
        {200, "not json", R"({"error":"Network error: error decoding response body"})"},
    };
    for (const auto& route : kRoutes) {
        // Gate approval ignores a 2xx body, so the "not json" refusal would succeed there. The
        // whole route is skipped.
        if (std::string(route.name) == "gate approval") continue;  // a 2xx body is not read there
        for (const auto& refusal : refusals) {
            PanelServer panel;
            panel.sign_in();
            panel.backend.on(route.backend_method, route.backend_path, FakeReply::text(refusal.body, refusal.status));
            auto reply = panel.call(route.method, route.target, route.body);
            EXPECT_EQ(reply.status, 500u) << route.name << " " << refusal.status;
            EXPECT_EQ(reply.body, refusal.answer) << route.name << " " << refusal.status;
        }
    }
}

TEST(RelayRoutes, AnIdThatCannotNameABackendResourceIsRefusedBeforeAnyRequest) {
    PanelServer panel;
    panel.sign_in();
    // The id decodes to two dots. It is refused with 400 as an invalid effort_id before any
    // backend request is made.
    auto reply = panel.call("GET", "/efforts/%2E%2E/stages");
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, R"({"error":"invalid effort_id: must be a non-empty id"})");
    EXPECT_EQ(panel.backend.request_count(), 0u);
}

TEST(Members, WithoutAnActiveWorkspaceTheListIsEmptyAndTheBackendUntouched) {
    PanelServer panel;
    // With no active workspace, /members answers an empty list at once, since there is no
    // workspace to put in the backend path.
    panel.sign_in("ada@example.com", std::nullopt);
    auto reply = panel.call("GET", "/members");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "[]");
    EXPECT_EQ(panel.backend.request_count(), 0u);
}

// A row is marked in_review only when a pending review carries its exact id. e1 has two reviews
// and is marked once. r4's "e2" does not match "E2", so the match is case-sensitive. r3 has no
// effort_id and r5 names an effort missing from the list, and both are ignored. in_review comes
// first in each rewritten row, and extra fields are dropped.
TEST(Efforts, RowsAreMarkedByTheirPendingReviews) {
    PanelServer panel;
    panel.sign_in();
    panel.backend.on("GET", "/api/efforts",
                     FakeReply::json(R"([{"id":"e1","name":"One","status":"active","flow_category_type":"feature",)"
                                     R"("created_by":"u1","is_done":false,"extra":1},{"id":"E2"},{"id":"e3"}])"));
    panel.backend.on("GET", "/api/efforts/pending-reviews",
                     FakeReply::json(R"([{"id":"r1","name":"x","artifact_kind":"doc","stage_id":"s","effort_id":"e1"},)"
                                     R"({"id":"r2","name":"y","artifact_kind":"doc","stage_id":"s","effort_id":"e1"},)"
                                     R"({"id":"r3","name":"z","artifact_kind":"doc","stage_id":"s"},)"
                                     R"({"id":"r4","name":"w","artifact_kind":"doc","stage_id":"s","effort_id":"e2"},)"
                                     R"({"id":"r5","name":"v","artifact_kind":"doc","stage_id":"s","effort_id":"e9"}])"));
    auto reply = panel.call("GET", "/efforts");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body,
              R"([{"in_review":true,"id":"e1","name":"One","status":"active","flow_category_type":"feature","created_by":"u1","is_done":false},)"
              R"({"in_review":false,"id":"E2","name":null,"status":null,"flow_category_type":null,"created_by":null,"is_done":null},)"
              R"({"in_review":false,"id":"e3","name":null,"status":null,"flow_category_type":null,"created_by":null,"is_done":null}])");
    auto requests = panel.backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/efforts");
    EXPECT_EQ(requests[1].target, "/api/efforts/pending-reviews");
}

// Only the status parameter is passed on. "running" becomes "active", but "Running" passes
// unchanged, so the mapping is case-sensitive. A bare or empty status sends "status=". The value
// "in+review" keeps its encoding, and every other parameter is dropped.
TEST(Efforts, TheStatusFilter) {
    struct Case {
        const char* query;
        const char* sent;
    };
    const Case cases[] = {
        {"", "/api/efforts"},
        {"?status=running", "/api/efforts?status=active"},
        {"?status=Running", "/api/efforts?status=Running"},
        {"?status=", "/api/efforts?status="},
        {"?status", "/api/efforts?status="},
        {"?status=in+review&other=1", "/api/efforts?status=in+review"},
        {"?other=1", "/api/efforts"},
    };
    for (const auto& c : cases) {
        PanelServer panel;
        panel.sign_in();
        panel.backend.on("GET", "/api/efforts", FakeReply::json("[]"));
        panel.backend.on("GET", "/api/efforts/pending-reviews", FakeReply::json("[]"));
        auto reply = panel.call("GET", std::string("/efforts") + c.query);
        EXPECT_EQ(reply.status, 200u) << c.query;
        EXPECT_EQ(panel.backend.requests().front().target, c.sent) << c.query;
    }
    PanelServer panel;
    panel.sign_in();
    // A repeated status key fails query parsing with 400 before any backend request.
    auto twice = panel.call("GET", "/efforts?status=a&status=b");
    EXPECT_EQ(twice.status, 400u);
    EXPECT_EQ(twice.body.rfind("Failed to deserialize query string: ", 0), 0u) << twice.body;
    EXPECT_EQ(panel.backend.request_count(), 0u);
}

TEST(Efforts, AFailedPendingReviewListOnlyUnmarksTheRows) {
    PanelServer panel;
    // Signed in with neither email nor workspace, requests go out without an x-workspace-id
    // header, as the last loop checks.
    panel.sign_in(std::nullopt, std::nullopt);
    panel.backend.on("GET", "/api/efforts", FakeReply::json(R"([{"id":"e1"}])"));
    // A failing pending-review list does not fail /efforts. The rows still answer 200 with
    // in_review false, and one warning logs the API error.
    panel.backend.on("GET", "/api/efforts/pending-reviews", FakeReply::text("gone", 404));
    testing::LogCapture logs("warn");
    auto reply = panel.call("GET", "/efforts");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body,
              R"([{"in_review":false,"id":"e1","name":null,"status":null,"flow_category_type":null,"created_by":null,"is_done":null}])");
    EXPECT_EQ(logs.count("WARN vantrel_tool::http_server: pending-reviews fetch failed; panel /efforts in_review degraded "
                         "to false error=API error 404: gone"),
              1u)
        << ::testing::PrintToString(logs.messages());
    for (const auto& r : panel.backend.requests()) EXPECT_FALSE(r.has_header("x-workspace-id")) << r.target;
}

// Stages needing review get gate data from their stage's task list, fetched in order s1, s2, s5.
// s3 needs no review, and s4 already has a task with a gate status, so neither is fetched. In s1
// the later t1 record wins (gate required, status null) and the unknown t9 is ignored. open_tasks
// is filled the same way. s2's failure leaves its tasks as they were and logs one warning with the
// stage id. s5 is fetched but its tasks stay null.
TEST(Stages, ReviewStagesWithoutGateStateAreFilledFromTheirTasksOneAfterTheOther) {
    PanelServer panel;
    panel.sign_in();
    // A full task record as the stage-tasks endpoint returns it. A null status becomes a JSON
    // null, not a missing key.
    auto task = [](const char* id, bool gate, const char* status) {
        nlohmann::json t = {{"id", id}, {"stage_id", "s1"}, {"title", "t"}, {"workforce_type", "agent"},
                            {"status", "pending"}, {"is_required", true}, {"auto_start", false},
                            {"depends_on", nlohmann::json::array()}, {"policy_tags", nlohmann::json::array()},
                            {"from_flow", false}, {"integrity_gate_required", gate}};
        t["integrity_gate_status"] = status ? nlohmann::json(status) : nlohmann::json(nullptr);
        return t;
    };
    // A task summary as embedded in a stage. The gate status key is present only when it is given.
    auto summary = [](const char* id, std::optional<const char*> gate_status = std::nullopt) {
        nlohmann::json t = {{"id", id}, {"title", "t"}, {"status", "pending"}, {"workforce_type", "agent"}, {"is_required", true}};
        if (gate_status) t["integrity_gate_status"] = *gate_status;
        return t;
    };
    nlohmann::json stages = nlohmann::json::array({
        {{"id", "s1"}, {"review_required", true}, {"tasks", {summary("t1"), summary("t2")}}, {"open_tasks", {summary("t1")}}},
        {{"id", "s2"}, {"review_required", true}, {"tasks", {summary("t3")}}},
        {{"id", "s3"}, {"review_required", false}, {"tasks", {summary("t4")}}},
        {{"id", "s4"}, {"review_required", true}, {"tasks", {summary("t5"), summary("t6", "approved")}}},
        {{"id", "s5"}, {"review_required", true}},
    });
    panel.backend.on("GET", "/api/efforts/e1/stages", FakeReply::json(stages.dump()));
    panel.backend.on("GET", "/api/stages/s1/tasks",
                     FakeReply::json(nlohmann::json::array({task("t1", false, "old"), task("t9", true, "x"), task("t1", true, nullptr)}).dump()));
    panel.backend.on("GET", "/api/stages/s2/tasks", FakeReply::text("down", 503));
    panel.backend.on("GET", "/api/stages/s5/tasks", FakeReply::json("[]"));
    testing::LogCapture logs("warn");
    auto reply = panel.call("GET", "/efforts/e1/stages");
    ASSERT_EQ(reply.status, 200u) << reply.body;

    // Fields shared by every task summary in the answer. Each stage also gains null stage fields
    // in a fixed order ahead of review_required.
    const std::string t_plain = R"("title":"t","status":"pending","workforce_type":"agent","is_required":true,)";
    const std::string stage_head = R"("stage_name":null,"stage_description":null,"stage_order":null,"status":null,"current_artifact_id":null,)";
    EXPECT_EQ(reply.body,
              "[{\"id\":\"s1\"," + stage_head + R"("review_required":true,"review_instructions":null,)" +
                  R"("open_tasks":[{"id":"t1",)" + t_plain + R"("integrity_gate_required":true,"integrity_gate_status":null}],)" +
                  R"("tasks":[{"id":"t1",)" + t_plain + R"("integrity_gate_required":true,"integrity_gate_status":null},)" +
                  R"({"id":"t2",)" + t_plain + R"("integrity_gate_required":null,"integrity_gate_status":null}]},)" +
              "{\"id\":\"s2\"," + stage_head + R"("review_required":true,"review_instructions":null,"open_tasks":null,)" +
                  R"("tasks":[{"id":"t3",)" + t_plain + R"("integrity_gate_required":null,"integrity_gate_status":null}]},)" +
              "{\"id\":\"s3\"," + stage_head + R"("review_required":false,"review_instructions":null,"open_tasks":null,)" +
                  R"("tasks":[{"id":"t4",)" + t_plain + R"("integrity_gate_required":null,"integrity_gate_status":null}]},)" +
              "{\"id\":\"s4\"," + stage_head + R"("review_required":true,"review_instructions":null,"open_tasks":null,)" +
                  R"("tasks":[{"id":"t5",)" + t_plain + R"("integrity_gate_required":null,"integrity_gate_status":null},)" +
                  R"({"id":"t6",)" + t_plain + R"("integrity_gate_required":null,"integrity_gate_status":"approved"}]},)" +
              "{\"id\":\"s5\"," + stage_head + R"("review_required":true,"review_instructions":null,"open_tasks":null,"tasks":null}])");

    std::vector<std::string> targets;
    for (const auto& r : panel.backend.requests()) targets.push_back(r.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/api/efforts/e1/stages", "/api/stages/s1/tasks", "/api/stages/s2/tasks",
                                                 "/api/stages/s5/tasks"}));
    EXPECT_EQ(logs.count("WARN vantrel_tool::http_server: stage task gate enrichment failed; review gate will not be "
                         "approvable from the panel error=API error 503: down stage_id=s2"),
              1u)
        << ::testing::PrintToString(logs.messages());
}

TEST(Upload, TheBodyIsCheckedThenSentAsAMultipartForm) {
    struct Case {
        const char* name;
        std::string body;
        unsigned status;
        std::string answer;
    };
    // Checks run in a fixed order: name must be a string, then content_b64 must be present. Then
    // the base64 must be strict: standard alphabet, padding required, no line breaks, unused
    // trailing bits zero. An empty mime_type gets past these checks, but building the backend
    // request fails, giving 500 with API error 0 and still no request sent.
    const Case refused[] = {
        {"array", "[1]", 400, R"({"error":"missing name"})"},
        {"name a number", R"({"name":5,"content_b64":"aGk="})", 400, R"({"error":"missing name"})"},
        {"neither", R"({})", 400, R"({"error":"missing name"})"},
        {"no content", R"({"name":"n"})", 400, R"({"error":"missing content_b64"})"},
        {"padding left out", R"({"name":"n","content_b64":"aGk"})", 400, R"({"error":"invalid base64"})"},
        {"line break", R"({"name":"n","content_b64":"aGVs\nbG8="})", 400, R"({"error":"invalid base64"})"},
        {"url-safe alphabet", R"({"name":"n","content_b64":"-_8="})", 400, R"({"error":"invalid base64"})"},
        {"trailing bits set", R"({"name":"n","content_b64":"aGl="})", 400, R"({"error":"invalid base64"})"},
        {"empty media type", R"({"name":"n","content_b64":"","mime_type":""})", 500, R"({"error":"API error 0: builder error"})"},
    };
    for (const auto& c : refused) {
        PanelServer panel;
        panel.sign_in();
        auto reply = panel.call("POST", "/efforts/e1/stages/s1/artifacts", c.body);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.answer) << c.name;
        EXPECT_EQ(panel.backend.request_count(), 0u) << c.name;
    }

    // Body problems come before the token check.
    PanelServer signed_out;
    // Body errors are reported before the sign-in check. Only a valid body reaches the 401.
    EXPECT_EQ(signed_out.call("POST", "/efforts/e1/stages/s1/artifacts", R"({"content_b64":"aGk="})").body,
              R"({"error":"missing name"})");
    EXPECT_EQ(signed_out.call("POST", "/efforts/e1/stages/s1/artifacts", R"({"name":"n","content_b64":"aGk="})").body,
              kNotAuthenticated);

    PanelServer panel;
    panel.sign_in();
    // The backend's 201 passes through. The form carries a name field and a file part with the
    // filename and an octet-stream type. Extra JSON fields such as is_canonical and
    // artifact_family_id are not sent.
    panel.backend.on("POST", "/api/efforts/e1/stages/s1/artifacts/upload", FakeReply::json(R"({"id":"a9"})", 201));
    auto reply = panel.call("POST", "/efforts/e1/stages/s1/artifacts",
                            R"({"name":"notes.txt","content_b64":"aGk=","is_canonical":true,"artifact_family_id":"f"})");
    EXPECT_EQ(reply.status, 201u);
    auto sent = panel.backend.last_request();
    EXPECT_EQ(sent.header("content-type").value_or("").rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_NE(sent.body.find("name=\"name\"\r\n\r\nnotes.txt\r\n"), std::string::npos) << sent.body;
    EXPECT_NE(sent.body.find("name=\"file\"; filename=\"notes.txt\"\r\nContent-Type: application/octet-stream\r\n\r\nhi\r\n"),
              std::string::npos)
        << sent.body;
    EXPECT_EQ(sent.body.find("is_canonical"), std::string::npos);
    EXPECT_EQ(sent.body.find("artifact_family_id"), std::string::npos);
}

TEST(GateApproval, TheJustificationNamesTheReviewer) {
    // A token whose claims are {"sub":"sub-1","email":"claim@example.com"} and one without email.
    const std::string header = "eyJhbGciOiJIUzI1NiJ9.";  // {"alg":"HS256"}
    const std::string with_email = header + "eyJzdWIiOiJzdWItMSIsImVtYWlsIjoiY2xhaW1AZXhhbXBsZS5jb20ifQ.c2ln";
    const std::string with_sub = header + "eyJzdWIiOiJzdWItMSJ9.c2ln";
    const std::string blank_claims = header + "eyJzdWIiOiIgIiwiZW1haWwiOiJcdTAwYTAifQ.c2ln";  // " " and U+00A0
    struct Case {
        const char* name;
        std::string token;
        std::optional<std::string> stored_email;
        std::string body;
        std::string justification;
    };
    // The reviewer is taken from the token's email claim, else its sub claim, else the stored
    // email, else "a reviewer". Whitespace-only values, non-breaking space included, count as
    // absent. The note is trimmed and appended after a colon, and a null or blank note is left
    // out.
    const Case cases[] = {
        {"email claim, note trimmed", with_email, "ada@example.com", R"({"note":"  looks good \n"})",
         "Approved from Vantrel status panel by claim@example.com: looks good"},
        {"no note", with_email, "ada@example.com", R"({})", "Approved from Vantrel status panel by claim@example.com"},
        {"null note", with_email, std::nullopt, R"({"note":null,"other":1})", "Approved from Vantrel status panel by claim@example.com"},
        {"blank note", with_email, std::nullopt, R"({"note":" \t"})", "Approved from Vantrel status panel by claim@example.com"},
        {"sub claim", with_sub, "ada@example.com", R"({})", "Approved from Vantrel status panel by sub-1"},
        {"blank claims, stored email", blank_claims, "ada@example.com", R"({})", "Approved from Vantrel status panel by ada@example.com"},
        {"not a token, stored email", "opaque", "ada@example.com", R"({})", "Approved from Vantrel status panel by ada@example.com"},
        {"not a token, blank stored email", "opaque", " ", R"({})", "Approved from Vantrel status panel by a reviewer"},
    };
    for (const auto& c : cases) {
        PanelServer panel;
        panel.sign_in(c.stored_email, std::nullopt, c.token);
        // The backend answers 204 with no body, yet the panel answers 200 with {"ok":true}. With
        // no workspace, no x-workspace-id header is sent.
        panel.backend.on("POST", "/api/tasks/t1/integrity-gate/approve", FakeReply::json("", 204));
        auto reply = panel.call("POST", "/tasks/t1/integrity-gate/approve", c.body);
        EXPECT_EQ(reply.status, 200u) << c.name;
        EXPECT_EQ(reply.body, R"({"ok":true})") << c.name;
        auto sent = panel.backend.last_request();
        EXPECT_EQ(nlohmann::json::parse(sent.body), (nlohmann::json{{"justification", c.justification}})) << c.name;
        EXPECT_FALSE(sent.has_header("x-workspace-id")) << c.name;
    }
}

// JSON bodies are checked before any handler runs, and failures answer plain text. A non-JSON or
// missing content type gives 415. An empty or unparsable body gives 400. A wrong type, duplicate
// key or missing required field gives 422. A body over the size limit gives 413.
TEST(JsonBodies, RefusedBeforeTheHandlerWithPlainText) {
    struct Case {
        const char* name;
        const char* target;
        std::string body;
        testing::Headers headers;
        unsigned status;
        std::string prefix;
    };
    const std::string limit_body = "\"" + std::string(2'097'150, 'x') + "\"";  // exactly 2,097,152 bytes
    const Case cases[] = {
        {"text/plain", "/tasks/t1/integrity-gate/approve", "{}", {{"Content-Type", "text/plain"}}, 415,
         "Expected request with `Content-Type: application/json`"},
        {"no content type", "/sessions/s1/set-effort", "{}", {{"Content-Type", ""}}, 415,
         "Expected request with `Content-Type: application/json`"},
        {"empty body", "/tasks/t1/integrity-gate/approve", "", {{"Content-Type", "application/json"}}, 400,
         "Failed to parse the request body as JSON"},
        {"not JSON", "/efforts/e/stages/s/artifacts", "{", {}, 400, "Failed to parse the request body as JSON"},
        {"note a number", "/tasks/t1/integrity-gate/approve", R"({"note":5})", {}, 422,
         "Failed to deserialize the JSON body into the target type"},
        {"note twice", "/tasks/t1/integrity-gate/approve", R"({"note":"a","note":"b"})", {}, 422,
         "Failed to deserialize the JSON body into the target type"},
        {"effort id a number", "/sessions/s1/set-effort", R"({"effort_id":5})", {}, 422,
         "Failed to deserialize the JSON body into the target type"},
        {"effort id missing", "/sessions/s1/set-effort", R"({})", {}, 422,
         "Failed to deserialize the JSON body into the target type"},
        {"one byte over the limit", "/v1/logs", limit_body + " ", {}, 413, "Failed to buffer the request body"},
        {"at the limit, a JSON charset type", "/v1/logs", limit_body, {{"Content-Type", "Application/Ld+Json; charset=utf-8"}}, 200, "{}"},
    };
    for (const auto& c : cases) {
        PanelServer panel;
        panel.sign_in();
        auto reply = panel.call("POST", c.target, c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body.rfind(c.prefix, 0), 0u) << c.name << ": " << reply.body.substr(0, 200);
        // Only refusals are checked for the plain-text type. The accepted case answers "{}".
        if (c.status != 200) EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << c.name;
        EXPECT_EQ(panel.backend.request_count(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace vantrel::panel_test
