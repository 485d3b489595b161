// The panel's route table over HTTP: which routes want the local secret, how the secret is
// checked, the answers for a method a route lacks and for paths no route has, and which routes
// stay off the control lane.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "panel_server.hpp"
#include "state/session_registry.hpp"

namespace vantrel::panel_test {
namespace {

struct Path {
    const char* path;
    const char* method;         // the route's method
    const char* other_method;   // one it lacks
};

const Path kGuarded[] = {
    {"/sessions", "GET", "POST"},
    {"/sessions/events", "GET", "DELETE"},
    {"/sessions/s1/artifacts", "GET", "PUT"},
    {"/sessions/s1/set-effort", "POST", "GET"},
    {"/tasks/t1/integrity-gate/approve", "POST", "GET"},
    {"/efforts", "GET", "POST"},
    {"/members", "GET", "POST"},
    {"/auth/device/start", "POST", "GET"},
    {"/auth/device/poll", "POST", "GET"},
    {"/onboarding/reset", "POST", "GET"},
    {"/artifacts/events", "GET", "POST"},
    {"/v1/logs", "POST", "GET"},
    {"/efforts/e1/stages", "GET", "POST"},
    {"/efforts/e1/stages/s1/artifacts", "GET", "PUT"},
    {"/efforts/e1/stages/s1/artifacts/a1", "GET", "DELETE"},
    {"/efforts/e1/stages/s1/artifacts/f1/history", "GET", "POST"},
};

// For each route, both its own method and the one it lacks get the same 401 JSON when the call
// passes false for the secret, so the secret check runs before method matching. Called with the
// defaults, the lacking method then gets 405 with an empty body, so the defaults do carry the
// secret.
TEST(RouteTable, GuardedRoutesWantTheSecretBeforeAnythingElse) {
    PanelServer panel;
    for (const auto& route : kGuarded) {
        for (const char* method : {route.method, route.other_method}) {
            auto reply = panel.call(method, route.path, "", {}, false);
            EXPECT_EQ(reply.status, 401u) << method << " " << route.path;
            EXPECT_EQ(reply.header("content-type"), "application/json") << method << " " << route.path;
            EXPECT_EQ(reply.body, R"({"error":"unauthorized"})") << method << " " << route.path;
        }
        auto lacking = panel.call(route.other_method, route.path);
        EXPECT_EQ(lacking.status, 405u) << route.other_method << " " << route.path;
        EXPECT_EQ(lacking.body, "") << route.path;
    }
    // Neither the 401 nor the 405 answers reach the backend, not even on routes that would
    // otherwise forward a request.
    EXPECT_EQ(panel.backend.request_count(), 0u);
}

// /health and /auth/status answer 200 without the secret but still refuse a method they lack.
// Unknown paths answer 404 with an empty body whether or not the secret is sent, so an unknown
// path never turns into a 401.
TEST(RouteTable, OpenRoutesAndUnknownPaths) {
    PanelServer panel;
    EXPECT_EQ(panel.call("GET", "/health", "", {}, false).status, 200u);
    EXPECT_EQ(panel.call("GET", "/auth/status", "", {}, false).status, 200u);
    EXPECT_EQ(panel.call("POST", "/health", "", {}, false).status, 405u);
    EXPECT_EQ(panel.call("POST", "/auth/status", "", {}, false).status, 405u);
    // A trailing slash does not match the route without it, and an empty segment, as in
    // "/sessions//artifacts", does not fill an id parameter.
    for (const char* path : {"/", "/nowhere", "/sessions/", "/efforts/e1/stages/", "/sessions//artifacts"}) {
        for (bool secret : {false, true}) {
            auto reply = panel.call("GET", path, "", {}, secret);
            EXPECT_EQ(reply.status, 404u) << path << " " << secret;
            EXPECT_EQ(reply.body, "") << path;
        }
    }
}

// Each path carries one segment that fails decoding, either a malformed escape such as %zz or %G0
// or bytes that do not form UTF-8. The 400 is plain text and names the parameter of the route that
// matched, so matching happens first and decoding second.
TEST(RouteTable, APathSegmentThatIsNotTextIsRefusedBeforeAnyHandler) {
    struct Case {
        const char* method;
        const char* path;
        const char* parameter;
    };
    const Case cases[] = {
        {"GET", "/sessions/%FF/artifacts", "id"},
        {"POST", "/sessions/%zz/set-effort", "id"},
        {"POST", "/tasks/t%E2%82/integrity-gate/approve", "task_id"},
        {"GET", "/efforts/%FF/stages", "id"},
        {"GET", "/efforts/e1/stages/%zz/artifacts", "wid"},
        {"POST", "/efforts/%C3/stages/s1/artifacts", "pid"},
        {"GET", "/efforts/e1/stages/s1/artifacts/%ED%A0%80", "aid"},
        {"GET", "/efforts/e1/stages/s1/artifacts/%G0/history", "family"},
    };
    PanelServer panel;
    panel.sign_in();
    for (const auto& c : cases) {
        // POST cases send a valid "{}" body so that the path segment is the only thing wrong with
        // the request.
        auto reply = panel.call(c.method, c.path, std::string(c.method) == "POST" ? "{}" : "");
        EXPECT_EQ(reply.status, 400u) << c.method << " " << c.path;
        EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << c.path;
        EXPECT_EQ(reply.body, std::string("Failed to decode the path parameter `") + c.parameter +
                                  "`: not percent-encoded UTF-8 text")
            << c.path;
    }
    // A zero request count shows the decoding error stops the request before any handler could
    // call the backend.
    EXPECT_EQ(panel.backend.request_count(), 0u);
}

// The header name is matched without regard to case. The value is compared byte for byte after
// HTTP trimming, and only the first occurrence of the header counts.
TEST(RouteTable, TheSecretIsTheFirstHeaderExactly) {
    struct Case {
        const char* name;
        testing::Headers headers;
        unsigned status;
    };
    // A copy of kSecret with its letters in capitals, used to show that the value comparison is
    // case-sensitive.
    std::string upper = kSecret;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The "a blank within" case keeps the length and swaps the character at index 8 for a space,
    // so only the byte comparison can reject it.
    const Case cases[] = {
        {"missing", {}, 401},
        {"exact", {{"x-vantrel-local-secret", kSecret}}, 200},
        {"header name in capitals", {{"X-Vantrel-Local-Secret", kSecret}}, 200},
        // Blanks around a field value are not part of it in HTTP: the parser drops them before the
        // check, which compares the value byte for byte.
        {"trailing blank on the wire", {{"x-vantrel-local-secret", kSecret + " "}}, 200},
        {"a blank within", {{"x-vantrel-local-secret", kSecret.substr(0, 8) + " " + kSecret.substr(9)}}, 401},
        {"one character short", {{"x-vantrel-local-secret", kSecret.substr(1)}}, 401},
        {"upper case", {{"x-vantrel-local-secret", upper}}, 401},
        {"sent twice, wrong first", {{"x-vantrel-local-secret", "wrong"}, {"x-vantrel-local-secret", kSecret}}, 401},
        {"sent twice, right first", {{"x-vantrel-local-secret", kSecret}, {"x-vantrel-local-secret", "wrong"}}, 200},
    };
    PanelServer panel;
    for (const auto& c : cases) {
        // GET /sessions answers "[]" from local state once the secret passes, so the body alone
        // tells 200 from 401 without any backend setup.
        auto reply = panel.call("GET", "/sessions", "", c.headers, false);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.status == 200 ? "[]" : R"({"error":"unauthorized"})") << c.name;
    }
}

// Every route that calls the backend or waits for a token runs on a lane of its own: with each of
// them waiting on a backend that does not answer, the control lane (one thread here) still
// answers the session list at once.
TEST(RouteTable, RoutesOverTheBackendLeaveTheControlLaneFree) {
    // Each row is one route that forwards to the backend. arrange, when set, prepares the state
    // the route needs to get that far.
    struct Row {
        const char* method;
        std::string target;
        std::string body;
        bool secret;
        std::function<void(PanelServer&)> arrange;
    };
    // Builds an arrange step that stores a session under id. A placed session gets effort e1 and
    // stage s1 so its artifacts route has a stage to forward; an unplaced one has no effort, so
    // set-effort goes on to fetch the effort.
    auto session = [](const char* id, bool placed) {
        return [id, placed](PanelServer& panel) {
            state::LocalSession record;
            if (placed) {
                record.effort_id = "e1";
                record.stage_id = "s1";
            }
            panel.state->sessions.lock([&](state::SessionRegistry& r) { r[id] = record; });
        };
    };
    const Row rows[] = {
        {"GET", "/efforts", "", true, {}},
        {"GET", "/members", "", true, {}},
        {"GET", "/efforts/e1/stages", "", true, {}},
        {"GET", "/efforts/e1/stages/s1/artifacts", "", true, {}},
        {"POST", "/efforts/e1/stages/s1/artifacts", R"({"name":"a.txt","content_b64":"aGk="})", true, {}},
        {"GET", "/efforts/e1/stages/s1/artifacts/a1", "", true, {}},
        {"GET", "/efforts/e1/stages/s1/artifacts/f1/history", "", true, {}},
        {"POST", "/tasks/t1/integrity-gate/approve", "{}", true, {}},
        {"GET", "/sessions/placed/artifacts", "", true, session("placed", true)},
        {"POST", "/sessions/free/set-effort", R"({"effort_id":"e1"})", true, session("free", false)},
        {"POST", "/auth/device/start", "", true, {}},
        {"POST", "/auth/device/poll", "", true,
         [](PanelServer& panel) {
             // A pending device flow, so the poll route has a flow to poll instead of returning
             // early.
             panel.state->pending_device_flow.set(state::PendingDeviceFlow{
                 "dev-1", "ABCD-EFGH", "https://id.example/device", std::nullopt, 4'000'000'000, 5});
         }},
        // Signed in without an e-mail: the status asks the backend who is signed in.
        {"GET", "/auth/status", "", false, {}},
    };
    // One control thread: if any of the held routes ran on the control lane, the /sessions call
    // below would have no thread left and would block.
    PanelServer panel({}, {.control_threads = 1});
    // Signing in with no e-mail is what sends the last row, /auth/status, to the backend.
    panel.sign_in(std::nullopt);
    // A held reply is not sent until release_held, so every GET and POST to the backend stays
    // blocked.
    testing::FakeReply held = testing::FakeReply::json("{}");
    held.held = true;
    panel.backend.on("GET", ".*", held);
    panel.backend.on("POST", ".*", held);

    std::vector<std::future<testing::HttpReply>> waiting;
    // Rows start one at a time. The loop waits until i+1 requests are held before starting the
    // next row, e.g. after the third row three are held, so each row is proven to have reached the
    // backend.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        if (row.arrange) row.arrange(panel);
        // The lambda takes row by reference. That is fine because rows outlives the futures, which
        // are all read before the test ends.
        waiting.push_back(std::async(std::launch::async, [&panel, &row] {
            return panel.call(row.method, row.target, row.body, {}, row.secret);
        }));
        ASSERT_TRUE(panel.backend.wait_for_held(i + 1)) << row.method << " " << row.target << " did not reach the backend";
    }
    auto sessions = panel.call("GET", "/sessions");
    EXPECT_EQ(sessions.status, 200u);
    // All 13 rows are still held when the list returns, so the list did not wait for any of them.
    EXPECT_EQ(panel.backend.held_count(), std::size(rows)) << "the list waited for a route over the backend";

    panel.backend.release_held();
    // Releasing the held replies lets every future finish. get() also waits for the async threads
    // before panel is destroyed, and a nonzero status only shows that a reply arrived.
    for (auto& reply : waiting) EXPECT_NE(reply.get().status, 0u);
}

}  // namespace
}  // namespace vantrel::panel_test
