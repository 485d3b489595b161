#pragma once
// Helpers for tests of backend calls: the ClientError a call throws, and a table of calls run
// against the fake backend.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::testing {

// The ClientError `call` throws; a test failure when it throws none.
template <class F>
api::ClientError client_error_of(F&& call) {
    try {
        call();
    } catch (const api::ClientError& e) {
        return e;
    }
    ADD_FAILURE() << "no ClientError";
    return api::ClientError::internal("none");
}

// One backend call: what it sends and what the backend answers.
struct CallCase {
    const char* name;
    const char* method;
    FakeReply reply;
    std::function<void(const api::ApiClient&, const api::Auth&)> call;  // makes the call and checks what it returns
    std::string target;               // as sent: path and query, still percent-encoded
    std::optional<std::string> body;  // nullopt: no body and no Content-Type
};

// Runs each case against its own fake backend: its request bytes with both credentials, no
// credential headers without them, and TokenExpired for a 401 answer.
void run_call_cases(const std::vector<CallCase>& cases);

}  // namespace vantrel::testing
