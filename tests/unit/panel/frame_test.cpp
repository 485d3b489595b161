// The panel server's frame: its routes and default answers, the local-secret check, the
// Host and Origin check, and the rewrite of the MCP service's session-not-found answer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http_server/origin_check.hpp"
#include "mcp/streamable_http.hpp"
#include "panel/panel_router.hpp"
#include "panel/session_not_found.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"

namespace vantrel::panel {

using http_server::BodyStream;
using http_server::Handler;
using http_server::HeaderList;
using http_server::Middleware;
using http_server::Request;
using http_server::Responder;
using http_server::Response;
using http_server::Router;
using http_server::check_host_and_origin;

namespace {

// Sent in the local-secret header. The Frame cases pass with it, and the secret-check test builds
// its middleware from it directly.
const std::string kSecret = "0b5d3c2e-1f4a-4e8b-9c7d-6a5b4c3d2e1f";

// Runs a request through `handler` and returns the answer (handlers here answer at once).
Response run(const Handler& handler, Request request) {
    // Handlers here answer before returning. If one does not, the expectation fails and an empty
    // status-0 response is returned so the test can go on.
    std::optional<Response> answer;
    handler(std::move(request), Responder([&](Response r) { answer = std::move(r); }));
    EXPECT_TRUE(answer.has_value());
    return answer ? std::move(*answer) : Response::empty(0);
}

// The path and target come from the same string; the query stays empty unless a test sets it.
Request make(std::string method, std::string path, HeaderList headers = {}) {
    Request r;
    r.method = std::move(method);
    r.path = path;
    r.target = std::move(path);
    r.headers = std::move(headers);
    return r;
}

// The panel router with a stand-in guarded route of two methods (as the panel's artifact routes have),
// and a stand-in for the MCP service at /mcp.
Handler frame(const state::SharedState& state, std::vector<std::string>* reached) {
    // The guarded routes get their own router, so the secret layer covers only them. It is then
    // merged into the panel router, and /mcp is nested outside it.
    Router guarded;
    guarded.route("GET", "/frame/{pid}/items/{wid}/parts", [reached](Request r, Responder respond) {
        reached->push_back("GET artifacts " + r.params["pid"] + " " + r.params["wid"]);
        respond(Response::json(200, "[]"));
    });
    guarded.route("POST", "/frame/{pid}/items/{wid}/parts", [reached](Request, Responder respond) {
        reached->push_back("POST artifacts");
        respond(Response::json(201, "{}"));
    });
    guarded.layer(require_local_secret(state->local_secret));
    Router router = build_panel_router(state);
    router.merge(std::move(guarded));
    // The nest covers /mcp and every path below it, but not "/mcpx".
    router.nest("/mcp", [reached](Request r, Responder respond) {
        reached->push_back("mcp " + r.method + " " + r.path);
        respond(Response::empty(202));
    });
    return std::move(router).into_handler();
}

class Frame : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Members are initialized in declaration order. dir must precede state, and state and reached
    // must precede app, because frame() uses state and keeps &reached.
    state::SharedState state = testing::make_app_state(dir);
    std::vector<std::string> reached;
    Handler app = frame(state, &reached);
};

TEST_F(Frame, HealthAnswersWithoutAnyHeader) {
    // The router has no host check of its own; that check is separate and tested below.
    Response r = run(app, make("GET", "/health"));
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.body, R"({"status":"ok","version":"0.0.38"})");
}

TEST_F(Frame, DefaultAnswers) {
    struct Case {
        const char* method;
        const char* path;
        bool secret;
        unsigned status;
        const char* body;
    };
    // Unknown paths give 404 with or without the secret, and a trailing slash does not match. The
    // guarded path without the secret gives 401 even for PUT, so the secret check runs before the
    // method check. With the secret, PUT gives 405, and an empty segment does not match.
    const Case cases[] = {
        {"POST", "/health", false, 405, ""},
        {"GET", "/nowhere", false, 404, ""},
        {"GET", "/nowhere", true, 404, ""},
        {"GET", "/", true, 404, ""},
        {"GET", "/health/", false, 404, ""},
        {"GET", "/frame/p/items/w/parts", false, 401, R"({"error":"unauthorized"})"},
        {"PUT", "/frame/p/items/w/parts", false, 401, R"({"error":"unauthorized"})"},
        {"PUT", "/frame/p/items/w/parts", true, 405, ""},
        {"GET", "/frame/p/items/w/parts", true, 200, "[]"},
        {"POST", "/frame/p/items/w/parts", true, 201, "{}"},
        {"GET", "/frame/p/items//parts", true, 404, ""},
    };
    for (const auto& c : cases) {
        HeaderList headers;
        if (c.secret) headers.emplace_back("x-vantrel-local-secret", kSecret);
        Response r = run(app, make(c.method, c.path, headers));
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
    }
    // Only the two requests that carried the secret with a method the route has reached a handler.
    EXPECT_EQ(reached, (std::vector<std::string>{"GET artifacts p w", "POST artifacts"}));
}

TEST_F(Frame, PathParametersAreDecodedAndQueriesIgnored) {
    // %2F decodes to '/' inside the parameter instead of splitting the path, and %20 decodes to a
    // space. The query does not affect matching.
    Request r = make("GET", "/frame/a%2Fb/items/w%20x/parts", {{"x-vantrel-local-secret", kSecret}});
    r.query = "effort_id=1";
    EXPECT_EQ(run(app, r).status, 200u);
    EXPECT_EQ(reached.back(), "GET artifacts a/b w x");
}

TEST_F(Frame, APathParameterThatDoesNotDecodeToTextIsRefusedAfterTheSecretCheck) {
    // Each segment is either a broken escape or decodes to bytes that are not valid UTF-8.
    for (const char* segment : {"%zz", "%", "a%2", "%FF", "%C3", "%C0%AF", "%ED%A0%80", "ok%F4%90%80%80"}) {
        SCOPED_TRACE(segment);
        const std::string path = std::string("/frame/") + segment + "/items/w/parts";
        // Without the secret, the answer is 401, so authorization comes before decoding.
        EXPECT_EQ(run(app, make("GET", path)).status, 401u);
        for (const char* method : {"GET", "POST"}) {
            Response r = run(app, make(method, path, {{"x-vantrel-local-secret", kSecret}}));
            EXPECT_EQ(r.status, 400u) << method;
            EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8") << method;
            // The message names the parameter that failed to decode.
            EXPECT_EQ(r.body, "Failed to decode the path parameter `pid`: not percent-encoded UTF-8 text") << method;
        }
        // A method the route lacks is still that answer, not the parameter's.
        EXPECT_EQ(run(app, make("PUT", path, {{"x-vantrel-local-secret", kSecret}})).status, 405u);
    }
    // When only the second parameter fails, the message names wid.
    Response later = run(app, make("GET", "/frame/p/items/%FF/parts", {{"x-vantrel-local-secret", kSecret}}));
    EXPECT_EQ(later.body, "Failed to decode the path parameter `wid`: not percent-encoded UTF-8 text");
    // No handler ran for any of the refused requests above.
    EXPECT_TRUE(reached.empty());
    // A well-formed two-byte UTF-8 escape decodes and reaches the handler as raw bytes.
    EXPECT_EQ(run(app, make("GET", "/frame/%C3%A9/items/w/parts", {{"x-vantrel-local-secret", kSecret}})).status, 200u);
    EXPECT_EQ(reached, (std::vector<std::string>{"GET artifacts \xC3\xA9 w"}));
}

TEST_F(Frame, McpAndBelowReachTheServiceWithoutTheSecret) {
    EXPECT_EQ(run(app, make("POST", "/mcp")).status, 202u);
    EXPECT_EQ(run(app, make("GET", "/mcp/deeper")).status, 202u);
    // "/mcpx" is not below /mcp, so it falls to 404.
    EXPECT_EQ(run(app, make("GET", "/mcpx")).status, 404u);
    EXPECT_EQ(reached, (std::vector<std::string>{"mcp POST /mcp", "mcp GET /mcp/deeper"}));
}

// The header name is matched without regard to case, the value must match byte for byte, and only
// the first occurrence of the header counts.
TEST(LocalSecretCheck, AcceptsOnlyTheExactSecretInTheFirstHeader) {
    struct Case {
        const char* name;
        HeaderList headers;
        bool passes;
    };
    const Case cases[] = {
        {"absent", {}, false},
        {"empty", {{"x-vantrel-local-secret", ""}}, false},
        {"exact", {{"x-vantrel-local-secret", kSecret}}, true},
        {"name in capitals", {{"X-VANTREL-LOCAL-SECRET", kSecret}}, true},
        {"leading space", {{"x-vantrel-local-secret", " " + kSecret}}, false},
        {"trailing space", {{"x-vantrel-local-secret", kSecret + " "}}, false},
        {"upper case", {{"x-vantrel-local-secret", "0B5D3C2E-1F4A-4E8B-9C7D-6A5B4C3D2E1F"}}, false},
        {"one byte off", {{"x-vantrel-local-secret", kSecret.substr(0, 35) + "0"}}, false},
        {"prefix", {{"x-vantrel-local-secret", kSecret.substr(0, 35)}}, false},
        {"byte above 126", {{"x-vantrel-local-secret", kSecret + "\x80"}}, false},
        {"control byte", {{"x-vantrel-local-secret", kSecret + "\x01"}}, false},
        {"first wrong, second right", {{"x-vantrel-local-secret", "nope"}, {"x-vantrel-local-secret", kSecret}}, false},
        {"first right, second wrong", {{"x-vantrel-local-secret", kSecret}, {"x-vantrel-local-secret", "nope"}}, true},
    };
    Middleware check = require_local_secret(kSecret);
    for (const auto& c : cases) {
        bool ran = false;
        // Also checks that the header is still on the request when it reaches the next handler.
        Handler next = [&](Request r, Responder respond) {
            ran = true;
            EXPECT_TRUE(r.header("x-vantrel-local-secret").has_value());
            respond(Response::empty(204));
        };
        Response answer = run([&](Request r, Responder respond) { check(std::move(r), std::move(respond), next); },
                              make("GET", "/sessions", c.headers));
        EXPECT_EQ(ran, c.passes) << c.name;
        if (c.passes) {
            EXPECT_EQ(answer.status, 204u) << c.name;
        } else {
            EXPECT_EQ(answer.status, 401u) << c.name;
            EXPECT_EQ(answer.header("content-type"), "application/json") << c.name;
            EXPECT_EQ(answer.body, R"({"error":"unauthorized"})") << c.name;
        }
    }
    // Two equal strings that contain a tab still compare as a match.
    EXPECT_TRUE(local_secret_matches("a\tb", "a\tb"));
}

// Loopback names match without regard to case, and the port must be the server's. Origin is
// checked only on /mcp and below: a loopback origin over http or https passes, "null" is refused,
// and a missing origin passes.
TEST(HostAndOrigin, OnlyLoopbackHostsAtTheServersPortAndLoopbackOrigins) {
    struct Case {
        const char* name;
        const char* path;
        HeaderList headers;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", "/health", {{"Host", "127.0.0.1:7890"}}, true},
        {"localhost", "/health", {{"Host", "localhost:7890"}}, true},
        {"LOCALHOST", "/health", {{"Host", "LOCALHOST:7890"}}, true},
        {"IPv6 loopback", "/health", {{"Host", "[::1]:7890"}}, true},
        {"no Host", "/health", {}, false},
        {"other port", "/health", {{"Host", "127.0.0.1:7891"}}, false},
        {"no port", "/health", {{"Host", "127.0.0.1"}}, false},
        {"foreign host", "/health", {{"Host", "evil.example:7890"}}, false},
        {"loopback as a prefix", "/health", {{"Host", "localhost.evil.example:7890"}}, false},
        {"0.0.0.0", "/health", {{"Host", "0.0.0.0:7890"}}, false},
        {"foreign origin on /mcp", "/mcp", {{"Host", "127.0.0.1:7890"}, {"Origin", "http://evil.example"}}, false},
        {"foreign origin below /mcp", "/mcp/x", {{"Host", "127.0.0.1:7890"}, {"Origin", "https://evil.example"}}, false},
        {"null origin on /mcp", "/mcp", {{"Host", "127.0.0.1:7890"}, {"Origin", "null"}}, false},
        {"loopback origin on /mcp", "/mcp", {{"Host", "127.0.0.1:7890"}, {"Origin", "http://localhost:3000"}}, true},
        {"loopback origin, https", "/mcp", {{"Host", "127.0.0.1:7890"}, {"Origin", "https://127.0.0.1"}}, true},
        {"IPv6 origin", "/mcp", {{"Host", "127.0.0.1:7890"}, {"Origin", "http://[::1]:9"}}, true},
        {"no origin on /mcp", "/mcp", {{"Host", "127.0.0.1:7890"}}, true},
        {"origin is not checked off /mcp", "/health", {{"Host", "127.0.0.1:7890"}, {"Origin", "http://evil.example"}}, true},
    };
    for (const auto& c : cases) {
        // Returns a refusal response or nothing; every refusal is a 403 with the forbidden body.
        auto refusal = check_host_and_origin(make("POST", c.path, c.headers), 7890);
        EXPECT_EQ(!refusal, c.allowed) << c.name;
        if (refusal) {
            EXPECT_EQ(refusal->status, 403u) << c.name;
            EXPECT_EQ(refusal->body, R"({"error":"forbidden"})") << c.name;
        }
    }
}

TEST(SessionNotFoundRewrite, RewritesExactlyTheServicesAnswer) {
    const std::string trigger(mcp::kSessionNotFoundBody);
    // The rewrite matches this 28-byte body exactly.
    ASSERT_EQ(trigger.size(), 28u);
    auto with_body = [](unsigned status, std::string body) {
        Response r = Response::text(status, std::move(body));
        r.headers.emplace_back("x-service", "kept");
        return r;
    };
    // The rewritten answer keeps the 404 status but replaces the service's headers, so x-service
    // is gone. The body is a JSON-RPC error with code -32001 and a null id.
    Response rewritten = rewrite_session_not_found_answer(with_body(404, trigger));
    EXPECT_EQ(rewritten.status, 404u);
    EXPECT_EQ(rewritten.header("content-type"), "application/json");
    EXPECT_FALSE(rewritten.header("x-service"));
    EXPECT_EQ(rewritten.body,
              "{\"error\":{\"code\":-32001,\"message\":\"vantrel-tool session is no longer valid. Re-establish the MCP "
              "connection, then run vantrel_status to re-orient \xE2\x80\x94 you may need to re-select your active "
              "effort/stage.\"},\"id\":null,\"jsonrpc\":\"2.0\"}");
    auto message = nlohmann::json::parse(rewritten.body)["error"]["message"].get<std::string>();
    // The size is counted in bytes of the UTF-8 text, multi-byte characters included.
    EXPECT_EQ(message.size(), 166u);

    struct Case {
        const char* name;
        unsigned status;
        std::string body;
    };
    // The body must equal the trigger exactly, so a trailing newline is enough to leave it alone.
    // The status must be 404. A body of exactly 8192 bytes is read and left alone.
    const Case unchanged[] = {
        {"trigger and a line feed", 404, trigger + "\n"},
        {"empty 404", 404, ""},
        {"exactly the cap", 404, std::string(8192, 'x')},
        {"200", 200, trigger},
        {"202", 202, ""},
        {"400", 400, trigger},
    };
    for (const auto& c : unchanged) {
        Response out = rewrite_session_not_found_answer(with_body(c.status, c.body));
        EXPECT_EQ(out.status, c.status) << c.name;
        EXPECT_EQ(out.body, c.body) << c.name;
        EXPECT_EQ(out.header("x-service"), "kept") << c.name;
    }

    testing::LogCapture logs("info");
    // One byte over the cap is not read. A warning is logged, and the answer becomes a plain "Not
    // Found" without the service's headers.
    Response over = rewrite_session_not_found_answer(with_body(404, std::string(8193, 'x')));
    EXPECT_TRUE(logs.contains(
        "WARN vantrel_tool::http_server: 404 body exceeded cap or was unreadable; skipping session-error rewrite"));
    EXPECT_TRUE(logs.contains("max=8192"));
    EXPECT_EQ(over.status, 404u);
    EXPECT_EQ(over.body, "Not Found");
    EXPECT_EQ(over.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(over.header("x-service"));
}

TEST(SessionNotFoundRewrite, StreamsPassThrough) {
    // A streaming body is not read; the same stream object is passed through.
    auto stream = std::make_shared<BodyStream>();
    Response answer = Response::event_stream(stream);
    Response out = rewrite_session_not_found_answer(std::move(answer));
    EXPECT_EQ(out.stream, stream);
}

}  // namespace
}  // namespace vantrel::panel
