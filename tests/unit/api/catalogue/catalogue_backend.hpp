#pragma once
// A fake backend that answers every GET, POST and PATCH with the one reply a test sets, and the
// helpers the catalogue call tests share.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "serde/write.hpp"
#include "support/api_calls.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::api::catalogue_test {

// What the caller of a call reads when a 2xx body does not decode.
inline const std::string kDecodeFailure = "Network error: error decoding response body";

class CatalogueBackend {
public:
    CatalogueBackend() : client_(new_api_client(fake_.base_url(), 5, "")) {
        for (const char* method : {"GET", "POST", "PATCH"}) {
            fake_.on(method, ".*", [this](const testing::RecordedRequest&) {
                std::lock_guard lock(mutex_);
                return reply_;
            });
        }
    }

    void reply(testing::FakeReply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    void reply_json(std::string body) { reply(testing::FakeReply::json(std::move(body))); }

    const ApiClient& client() const { return client_; }
    testing::FakeBackend& fake() { return fake_; }
    testing::RecordedRequest last_request() const { return fake_.last_request(); }
    std::size_t request_count() const { return fake_.request_count(); }

private:
    testing::FakeBackend fake_;
    ApiClient client_;
    std::mutex mutex_;
    testing::FakeReply reply_ = testing::FakeReply::json("{}");
};

// The compact JSON of what `call` returns, or the text of the ClientError it throws: one string
// that shows every decoded field (an absent optional as null) or the caller's failure text.
template <class F>
std::string outcome_of(F&& call) {
    try {
        return serde::to_text(call());
    } catch (const ClientError& e) {
        return e.text();
    }
}

// One expected request: method, target as sent (path and encoded query), body bytes, and the
// X-Workspace-ID header (absent when nullopt).
struct ExpectedRequest {
    std::string method;
    std::string target;
    std::string body;
    std::optional<std::string> workspace;
};

inline void expect_request(const testing::RecordedRequest& got, const ExpectedRequest& want, const std::string& token) {
    EXPECT_EQ(got.method, want.method);
    EXPECT_EQ(got.target, want.target);
    EXPECT_EQ(got.body, want.body);
    // A bodiless POST is checked on its own (bodiless_post_test.cpp).
    if (want.method != "POST" || !want.body.empty()) {
        EXPECT_EQ(got.header("Content-Type"),
                  want.body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
    }
    EXPECT_EQ(got.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(got.header("X-Workspace-ID"), want.workspace);
}

}  // namespace vantrel::api::catalogue_test
