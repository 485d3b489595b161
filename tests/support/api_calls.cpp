/*
 * Shared driver for API client call tests. Each case runs against a fresh fake backend and checks
 * its one request: method, target, auth headers and body. It then repeats the call without auth
 * and once more with a 401 reply.
 */
#include "support/api_calls.hpp"

namespace vantrel::testing {

void run_call_cases(const std::vector<CallCase>& cases) {
    using api::Auth;
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend per case keeps request counts and last_request from carrying over between
        // cases.
        FakeBackend backend;
        // The pattern ".*" answers any path, so the exact target is checked afterwards rather than
        // by the route.
        backend.on(c.method, ".*", c.reply);
        const api::ApiClient client = api::new_api_client(backend.base_url(), 5, "");
        c.call(client, Auth{"tok", "ws-1"});
        // ASSERT stops this case when the call made no request or more than one.
        ASSERT_EQ(backend.request_count(), 1u);
        const auto request = backend.last_request();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("X-Workspace-ID"), "ws-1");
        // A case with a body needs the exact text and the JSON content type; a case without one
        // must send neither.
        if (c.body) {
            EXPECT_EQ(request.body, *c.body);
            EXPECT_EQ(request.header("Content-Type"), "application/json");
        } else {
            EXPECT_EQ(request.body, "");
            EXPECT_FALSE(request.has_header("Content-Type"));
        }

        // Without a token and a workspace neither header is sent.
        c.call(client, Auth{});
        EXPECT_FALSE(backend.last_request().has_header("Authorization"));
        EXPECT_FALSE(backend.last_request().has_header("X-Workspace-ID"));

        // A 401 is TokenExpired, also for calls that never read the answer.
        backend.on(c.method, ".*", FakeReply::json(R"({"detail":"expired"})", 401));
        // The same call now fails, and client_error_of captures the error so its kind can be
        // checked.
        EXPECT_EQ(client_error_of([&] { c.call(client, Auth{"tok", "ws-1"}); }).kind(),
                  api::ClientError::Kind::TokenExpired);
    }
}

}  // namespace vantrel::testing
