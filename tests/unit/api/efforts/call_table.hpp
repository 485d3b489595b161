#pragma once
// A table of backend calls run against the fake backend: each row's request bytes (method,
// encoded target, body and its content type, the two credentials) and the decoding of its reply.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "support/api_calls.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::api::efforts_test {

using testing::client_error_of;

inline const Auth kAuth{"tok", "ws-1"};

struct CallRow {
    std::string what;
    std::function<void(const ApiClient&)> call;  // runs the call with kAuth and checks its result
    std::string method;
    std::string target;               // as sent: path and query, percent-encoded
    std::optional<std::string> body;  // the JSON body; nullopt: no body and no Content-Type
    std::string reply;
    int status = 200;
};

inline void run_call_table(const std::vector<CallRow>& rows) {
    testing::FakeBackend backend;
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        backend.on(row.method, ".*", testing::FakeReply::json(row.reply, row.status));
        backend.clear_requests();
        row.call(client);
        ASSERT_EQ(backend.request_count(), 1u);
        const auto req = backend.last_request();
        EXPECT_EQ(req.method, row.method);
        EXPECT_EQ(req.target, row.target);
        EXPECT_EQ(req.header("Authorization"), "Bearer tok");
        EXPECT_EQ(req.header("X-Workspace-ID"), "ws-1");
        if (row.body) {
            EXPECT_EQ(req.body, *row.body);
            EXPECT_EQ(req.header("Content-Type"), "application/json");
        } else {
            EXPECT_EQ(req.body, "");
            EXPECT_FALSE(req.has_header("Content-Type"));
        }
    }
}

// Answers `reply` with 200 to `method` and expects `call` to fail as an undecodable 2xx body.
template <class F>
void expect_undecodable(const std::string& method, const std::string& reply, F&& call) {
    testing::FakeBackend backend;
    backend.on(method, ".*", testing::FakeReply::json(reply));
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    ClientError e = client_error_of([&] { call(client); });
    EXPECT_EQ(e.kind(), ClientError::Kind::NetworkError) << reply;
    EXPECT_EQ(e.text(), "Network error: error decoding response body") << reply;
}

}  // namespace vantrel::api::efforts_test
