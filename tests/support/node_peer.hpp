#pragma once
// A real Socket.IO server (tests/e2e/socketio_server.mjs on Node.js) run as a child process: the
// test sends it commands and reads what it saw.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::testing {

// The full path of `program` in a folder of PATH; empty when there is none.
std::string find_on_path(const std::string& program);

class NodePeer {
public:
    // Empty when Node.js or the installed socket.io package is missing; the reason in `why`.
    static bool available(std::string& why);

    explicit NodePeer(const nlohmann::json& options = nlohmann::json::object());
    ~NodePeer();
    NodePeer(const NodePeer&) = delete;
    NodePeer& operator=(const NodePeer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https and the given host) plus `path`.
    std::string url(const std::string& path = "", const std::string& scheme = "http",
                    const std::string& host = "127.0.0.1") const;

    // Sends a command and waits until the server has carried it out; returns its "done" report.
    nlohmann::json command(const nlohmann::json& command);

    using Match = std::function<bool(const nlohmann::json&)>;
    // The first report (in order of arrival) that matches; fails the test after `limit`.
    nlohmann::json wait_for(const Match& match, std::chrono::milliseconds limit = std::chrono::seconds(15));
    // All reports that match, waiting until there are at least `count` of them.
    std::vector<nlohmann::json> wait_for_count(const Match& match, std::size_t count,
                                               std::chrono::milliseconds limit = std::chrono::seconds(15));
    std::vector<nlohmann::json> all(const Match& match);

    static Match event(const std::string& name);

private:
    struct Child;
    std::unique_ptr<Child> child_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<nlohmann::json> reports_;
    bool closed_ = false;
    int port_ = 0;
};

}  // namespace vantrel::testing
