#pragma once
// The panel router served over real HTTP in this process, against the fake backend: the state
// can be arranged directly (sign-in, workspace, sessions, channels) and every answer is read as
// the panel reads it.

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <string>

#include "api/client.hpp"
#include "db/auth_store.hpp"
#include "http_server/origin_check.hpp"
#include "http_server/server.hpp"
#include "panel/panel_router.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"
#include "support/app_state.hpp"
#include "support/fake_backend.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::panel_test {

inline const std::string kSecret = "0b5d3c2e-1f4a-4e8b-9c7d-6a5b4c3d2e1f";
inline const std::string kNotAuthenticated = R"({"error":"Not authenticated — run vantrel_login first"})";
inline const std::string kTokenExpired = R"({"error":"Token expired — run vantrel_login to re-authenticate"})";

class PanelServer {
public:
    explicit PanelServer(http_server::Router router = {}, platform::RuntimeSettings settings = {})
        : runtime(std::move(settings)), state(testing::make_app_state(dir)) {
        state->config.api_base_url = backend.base_url();
        state->api_client = api::new_api_client(backend.base_url(), 30, "");
        state->runtime = &runtime;
        server = std::make_unique<http_server::HttpServer>(
            runtime.io(), [this](std::function<void()> work) { boost::asio::post(runtime.blocking(), std::move(work)); });
        server->bind(0);
        port = server->port();
        http_server::Router panel = panel::build_panel_router(state);
        panel.merge(std::move(router));
        server->start(http_server::with_host_and_origin_check(std::move(panel).into_handler(), port));
    }
    ~PanelServer() {
        server->stop();
        server->wait();
        runtime.shutdown();
    }

    // A stored sign-in whose token stays fresh, and the active workspace ws-1.
    void sign_in(std::optional<std::string> email = "ada@example.com", std::optional<std::string> workspace = "ws-1",
                 std::string token = "tok-1") {
        state->auth_tokens.set(db::StoredAuthTokens{std::move(token), "refresh-1", 4'000'000'000, std::move(email), "u-1"});
        state->active_workspace_id.set(std::move(workspace));
    }

    // A request with the secret (unless `secret` is false) and, for a body, a JSON content type.
    testing::HttpReply call(const std::string& method, const std::string& target, const std::string& body = {},
                            testing::Headers headers = {}, bool secret = true) {
        if (secret) headers.emplace_back("x-vantrel-local-secret", kSecret);
        if (!body.empty()) {
            bool typed = false;
            for (const auto& [name, value] : headers) typed = typed || name == "Content-Type";
            if (!typed) headers.emplace_back("Content-Type", "application/json");
        }
        return testing::http(port, testing::HttpCall{method, target, std::move(headers), body});
    }

    testing::TempDir dir;
    testing::FakeBackend backend;
    platform::Runtime runtime;
    state::SharedState state;
    std::unique_ptr<http_server::HttpServer> server;
    std::uint16_t port = 0;
};

}  // namespace vantrel::panel_test
