/*
 * Runs a Socket.IO server script under Node.js and collects its reports. A reader thread parses
 * each line the script writes to standard output into `reports_`, guarded by `mutex_` and
 * announced through `arrived_`. wait_for, wait_for_count and command block on that list, and all
 * takes a snapshot. The destructor closes the script's input and joins the reader once the
 * script's output ends.
 */
#include "support/node_peer.hpp"

#include <gtest/gtest.h>

#include <boost/process.hpp>

#include <filesystem>
#include <cstdlib>
#include <string_view>

namespace vantrel::testing {

namespace bp = boost::process;

namespace {
// Relies on the VANTREL_SOURCE_DIR macro the build defines.
std::filesystem::path e2e_dir() { return std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "e2e"; }
}  // namespace

std::string find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        // Tries each PATH entry in order, e.g. "/usr/bin:/bin" tries /usr/bin/node and then
        // /bin/node; an empty entry gives a path with no parent and is skipped.
        std::filesystem::path candidate = std::filesystem::path(std::string(rest.substr(0, colon))) / program;
        std::error_code ec;
        if (!candidate.parent_path().empty() && std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

struct NodePeer::Child {
    bp::opstream in;
    bp::ipstream out;
    bp::child process;
};

bool NodePeer::available(std::string& why) {
    if (find_on_path("node").empty()) {
        why = "node is not on PATH";
        return false;
    }
    if (!std::filesystem::exists(e2e_dir() / "node_modules" / "socket.io" / "package.json")) {
        why = "tests/e2e/node_modules has no socket.io (run npm ci there)";
        return false;
    }
    return true;
}

NodePeer::NodePeer(const nlohmann::json& options) : child_(std::make_unique<Child>()) {
    auto node = find_on_path("node");
    // The options travel as a single JSON argument, and the script's standard error goes straight
    // to the test's.
    child_->process = bp::child(node, (e2e_dir() / "socketio_server.mjs").string(), options.dump(),
                                bp::std_in < child_->in, bp::std_out > child_->out, bp::std_err > stderr);
    reader_ = std::thread([this] {
        std::string line;
        while (std::getline(child_->out, line)) {
            // Lines that are not JSON are skipped without failing the test.
            auto report = nlohmann::json::parse(line, nullptr, false);
            if (report.is_discarded()) continue;
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(report));
            arrived_.notify_all();
        }
        // When output ends, `closed_` lets waiters stop instead of waiting out their limit.
        std::lock_guard lock(mutex_);
        closed_ = true;
        arrived_.notify_all();
    });
    // The constructor returns only after the script reports "listening", and the port is taken
    // from that report.
    auto listening = wait_for(event("listening"));
    port_ = listening.value("port", 0);
}

NodePeer::~NodePeer() {
    // Closing both the stream and its pipe gives the script end of input, and the script is
    // terminated if it has not exited within five seconds. The reader then sees its output end and
    // can be joined.
    child_->in.close();
    child_->in.pipe().close();
    std::error_code ec;
    if (!child_->process.wait_for(std::chrono::seconds(5), ec)) child_->process.terminate(ec);
    if (reader_.joinable()) reader_.join();
}

std::string NodePeer::url(const std::string& path, const std::string& scheme, const std::string& host) const {
    return scheme + "://" + host + ":" + std::to_string(port_) + path;
}

nlohmann::json NodePeer::command(const nlohmann::json& command) {
    // Counts the "done" reports already present, so this command's report is the next one, taken
    // as the last one found.
    std::size_t before = all(event("done")).size();
    child_->in << command.dump() << std::endl;
    auto done = wait_for_count(event("done"), before + 1);
    return done.back();
}

nlohmann::json NodePeer::wait_for(const Match& match, std::chrono::milliseconds limit) {
    auto found = wait_for_count(match, 1, limit);
    return found.empty() ? nlohmann::json() : found.front();
}

std::vector<nlohmann::json> NodePeer::wait_for_count(const Match& match, std::size_t count,
                                                     std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::vector<nlohmann::json> found;
    // Rescans all reports on each wake-up, so `found` holds every match, possibly more than
    // `count`; closed output also ends the wait.
    auto collect = [&] {
        found.clear();
        for (const auto& r : reports_)
            if (match(r)) found.push_back(r);
        return found.size() >= count || closed_;
    };
    // The test fails when the limit passes, or when output closes with too few matches, and the
    // reports received so far are printed.
    if (!arrived_.wait_for(lock, limit, collect) || found.size() < count) {
        ADD_FAILURE() << "the Socket.IO server did not report what the test waited for; it reported:\n"
                      << nlohmann::json(reports_).dump(1);
    }
    return found;
}

std::vector<nlohmann::json> NodePeer::all(const Match& match) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> found;
    for (const auto& r : reports_)
        if (match(r)) found.push_back(r);
    return found;
}

NodePeer::Match NodePeer::event(const std::string& name) {
    return [name](const nlohmann::json& r) { return r.value("event", "") == name; };
}

}  // namespace vantrel::testing
