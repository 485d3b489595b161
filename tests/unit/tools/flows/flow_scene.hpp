#pragma once
// The scene of the flow and category tool tests: the built program over MCP on standard input
// and output, signed in with the access token "tok" and the active workspace "ws-1", against
// the fake backend.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_backend.hpp"
#include "support/stdio_session.hpp"

namespace vantrel::testing {

struct FlowScene {
    FakeBackend backend;
    StdioSession mcp;

    explicit FlowScene(bool signed_in = true)
        : mcp(backend.base_url(), [signed_in](const TempDir& dir) {
              if (signed_in) store_sign_in(dir, "tok", "ws-1");
          }) {}

    // The requests the tools sent (those under /api/; the realtime channel's attempts are left out).
    std::vector<RecordedRequest> sent() const {
        std::vector<RecordedRequest> out;
        for (auto& r : backend.requests())
            if (r.path.rfind("/api/", 0) == 0) out.push_back(r);
        return out;
    }
    // Each sent request as "METHOD target".
    std::vector<std::string> seen() const {
        std::vector<std::string> out;
        for (const auto& r : sent()) out.push_back(r.method + " " + r.target);
        return out;
    }
    // The one request sent; a test failure when there was not exactly one.
    RecordedRequest only_request() const {
        auto requests = sent();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }
    void forget_requests() { backend.clear_requests(); }
};

// The request carries the bearer token and the active workspace.
inline void expect_credentials(const RecordedRequest& request) {
    EXPECT_EQ(request.header("Authorization"), "Bearer tok") << request.target;
    EXPECT_EQ(request.header("X-Workspace-ID"), "ws-1") << request.target;
}

}  // namespace vantrel::testing
