#pragma once
// The server core in process: an AppState over a temporary folder, a server value, and direct
// calls of its request handler.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mcp/handler.hpp"
#include "mcp/peer.hpp"
#include "mcp/protocol.hpp"
#include "server/instances.hpp"
#include "server/vantrel_server.hpp"
#include "support/app_state.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::server::test {

// A client peer that records what it is sent, or fails every send.
class RecordingPeer : public mcp::Peer {
public:
    explicit RecordingPeer(std::optional<std::string> failure = std::nullopt) : failure_(std::move(failure)) {}
    std::optional<std::string> notify(std::string_view method, std::string_view params) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(std::string(method) + (params.empty() ? "" : " " + std::string(params)));
        return failure_;
    }
    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    std::optional<std::string> failure_;
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
};

// The outcome of one request: the result, or the error's code and message.
struct Outcome {
    nlohmann::json result;
    std::optional<int> code;
    std::string message;
};

class ServerFixture : public ::testing::Test {
protected:
    ServerFixture() : state(testing::make_app_state(dir)) {}

    Outcome call(const state::VantrelServer& server, const std::string& method, const nlohmann::json& params = nullptr,
                 const mcp::HeaderList* headers = nullptr) {
        auto handler = make_request_handler(server);
        const nlohmann::json* meta = nullptr;
        if (params.is_object() && params.contains("_meta")) meta = &params["_meta"];
        mcp::RequestContext context("1", mcp::CancellationToken(), peer, meta, headers);
        Outcome outcome;
        try {
            outcome.result = nlohmann::json::parse(mcp::result_text(handler->handle_request(method, params, context)));
        } catch (const mcp::ProtocolError& e) {
            outcome.code = e.code();
            outcome.message = std::string(e.message());
        }
        return outcome;
    }

    testing::TempDir dir;
    state::SharedState state;
    std::shared_ptr<RecordingPeer> peer = std::make_shared<RecordingPeer>();
};

}  // namespace vantrel::server::test
