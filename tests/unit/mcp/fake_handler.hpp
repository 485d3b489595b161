/*
 * Answers requests by method name with fixed, scripted behaviours, so transport tests can check
 * concurrency, cancellation, notifications, headers and error mapping without the server core.
 * Test threads read the public atomic counters while handler threads write them. The mutex guards
 * the rendezvous count and the remembered peer. Each waiting method gives up after about ten
 * seconds, so a fault ends in a failed expectation rather than a hang.
 */
#pragma once
// A request handler for exercising the transports without the server core.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "mcp/handler.hpp"
#include "mcp/peer.hpp"
#include "mcp/protocol.hpp"

namespace vantrel::mcp::test {

class FakeHandler : public Handler {
public:
    // Counts "slow" requests that stopped because their context reported cancellation.
    std::atomic<int> cancelled_seen{0};
    std::atomic<int> notifications{0};
    // Incremented on entry, before polling starts, so wait_for_slow can see the request as soon as
    // it runs.
    std::atomic<int> slow_started{0};
    // Lets "held" requests go; they look at nothing else, their cancellation included.
    std::atomic<bool> let_go{false};
    std::atomic<int> held_started{0};

    // Waits until a "slow" request is running.
    bool wait_for_slow() const {
        // Polls up to 5000 times at 2 ms, about ten seconds; returns false if no "slow" request
        // ever started.
        for (int i = 0; i < 5000 && slow_started.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return slow_started.load() > 0;
    }

    // Unlisted methods throw ProtocolError with kMethodNotFound, and "boom" throws a plain
    // runtime_error, so tests can see how each kind of exception becomes an answer.
    ResultJson handle_request(const std::string& method, const nlohmann::json& params, RequestContext& context) override {
        if (method == "initialize") return R"({"protocolVersion":"2025-06-18","capabilities":{}})";
        if (method == "ping") return "{}";
        if (method == "echo") return params.dump();
        if (method == "rendezvous") {
            // Each caller counts itself, wakes the others and waits for "count" arrivals. With
            // count 2, the first call waits at 1 and the second raises it to 2, so both return met
            // true. This happens only if the transport runs them at the same time. arrived_ is
            // never reset.
            int count = params.value("count", 2);
            std::unique_lock lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            bool met = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count; });
            return met ? R"({"met":true})" : R"({"met":false})";
        }
        if (method == "notify_then_answer") {
            // Sends on the requesting peer before returning, so tests can check that the
            // notification precedes the answer; a returned error becomes sent false.
            auto error = context.peer()->notify("notifications/test", R"({"n":1})");
            return error ? R"({"sent":false})" : R"({"sent":true})";
        }
        if (method == "slow") {
            ++slow_started;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < until) {
                // Checked every 2 ms, so a cancellation is seen within a few milliseconds.
                if (context.cancelled()) {
                    ++cancelled_seen;
                    return R"({"cancelled":true})";
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return R"({"cancelled":false})";
        }
        if (method == "held") {
            ++held_started;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!let_go.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return let_go.load() ? R"({"let_go":true})" : R"({"let_go":false})";
        }
        if (method == "header") {
            auto value = context.http_header(params.value("name", std::string()));
            // An absent header answers JSON null; a present one is written as a JSON string, with
            // nlohmann doing the escaping.
            return value ? nlohmann::json(std::string(*value)).dump() : "null";
        }
        if (method == "remember_peer") {
            std::lock_guard lock(mutex_);
            // Keeps the peer past the end of this request, so a later "notify_remembered" can send
            // on it from another request.
            remembered_ = context.peer();
            return "{}";
        }
        if (method == "notify_remembered") {
            std::shared_ptr<Peer> peer;
            {
                std::lock_guard lock(mutex_);
                // Copied under the lock so the notify below runs without holding mutex_.
                peer = remembered_;
            }
            auto error = peer->notify("notifications/test", params.dump());
            return error ? nlohmann::json{{"error", *error}}.dump() : R"({"sent":true})";
        }
        if (method == "boom") throw std::runtime_error("it broke");
        throw ProtocolError(kMethodNotFound, method);
    }

    void handle_notification(const std::string&, const nlohmann::json&) override { ++notifications; }

private:
    // Guards arrived_ and remembered_, and is the lock the rendezvous condition waits on.
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    std::shared_ptr<Peer> remembered_;
};

}  // namespace vantrel::mcp::test
