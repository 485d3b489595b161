/*
 * Builds one fixture for the agent-session tool tests: a temporary directory holding the app
 * state, a fake backend that both the configured base URL and the API client point at, and a stdio
 * server instance over that state. Tests set state with sign_in and enter, run a tool through
 * call, then read back the stored agent activity, the session events announced so far and the
 * requests the backend recorded for a path. The event receiver subscribes as the fixture is built,
 * so events sent during the test reach it.
 */
#pragma once
// The scene of the agent-session tests: the fake backend as the configured backend, a signed-in
// state, the calling MCP session's server value, and readers of what the program kept.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "api/client.hpp"
#include "db/agent_activity.hpp"
#include "db/auth_store.hpp"
#include "mcp/protocol.hpp"
#include "mcp/request_context.hpp"
#include "server/instances.hpp"
#include "state/app_state.hpp"
#include "state/local_sessions.hpp"
#include "state/tool_table.hpp"
#include "support/app_state.hpp"
#include "support/fake_backend.hpp"
#include "support/temp_dir.hpp"
#include "toolkit/tool_call.hpp"

namespace vantrel::testing {

// An AgentSession reply of the backend.
inline nlohmann::json agent_session_reply(const std::string& id, const std::string& stage_id,
                                          nlohmann::json pending = nlohmann::json::array()) {
    // Status is always active with a fixed future expiry, and pending_context defaults to an empty
    // array; tests change fields such as expires_at on the returned object.
    return {{"id", id},
            {"stage_id", stage_id},
            {"status", "active"},
            {"expires_at", "2030-01-01T01:00:00Z"},
            {"session_label", nullptr},
            {"pending_context", std::move(pending)}};
}

// The registration fields of a session the backend knows as `cloud_id`.
inline state::RegistrationValues registered_as(std::string cloud_id, std::optional<std::string> expires_at = {}) {
    // Only the cloud id and the expiry are set; every other field keeps its default, and leaving
    // expires_at out stores no expiry at all.
    state::RegistrationValues values;
    values.cloud_session_id = std::move(cloud_id);
    values.expires_at = std::move(expires_at);
    return values;
}

struct AgentScene {
    TempDir dir;
    FakeBackend backend;
    // Members initialise in declaration order: state needs dir, server needs state, and the
    // receiver needs state's event channel, so they must stay in this order.
    state::SharedState state = make_app_state(dir);
    state::VantrelServer server = server::make_stdio_server_instance(state);
    state::SessionEventChannel::Receiver events = state->session_events->subscribe();

    AgentScene() {
        // Both the config and the client are pointed at the fake backend, so requests made either
        // way reach it.
        state->config.api_base_url = backend.base_url();
        state->api_client = api::new_api_client(backend.base_url(), 30, "");
    }

    // Passing std::nullopt leaves the user signed in with no active workspace, which decides
    // whether tools send a workspace header.
    void sign_in(std::optional<std::string> workspace = "ws-1") {
        db::StoredAuthTokens tokens{"tok-1", "refresh-1", 4'000'000'000, "ada@example.com", "user-1"};
        state->auth_tokens.set(tokens);
        state->active_workspace_id.set(std::move(workspace));
    }
    void enter(const std::string& effort, const std::string& stage, std::optional<std::string> effort_name = {},
               std::optional<std::string> stage_name = {}) {
        // Writes the context of this scene's server connection, which send_context reads when no
        // effort or stage is given.
        server.context.write([&](state::UserContext& c) {
            c.active_effort_id = effort;
            c.active_stage_id = stage;
            c.active_effort_name = std::move(effort_name);
            c.active_stage_name = std::move(stage_name);
        });
    }

    // Runs the tool `name` from `table` as a call of this scene's session: its one text item, or
    // "protocol <code>: <message>" for a protocol error.
    std::string call(const state::ToolTable& table, const std::string& name, const nlohmann::json& arguments) {
        // A missing tool records a test failure and yields an empty string instead of crashing.
        const state::ToolEntry* entry = table.get(name);
        EXPECT_NE(entry, nullptr) << name;
        if (!entry) return {};
        mcp::RequestContext request("1", mcp::CancellationToken(), nullptr, nullptr, nullptr);
        toolkit::ToolCall call(server, name, &arguments, request);
        try {
            auto result = (*entry->handler())(call);
            // Tool-level failures are expected as ordinary text items with is_error false, so
            // error texts are checked through the first text item; at throws if there is none.
            EXPECT_FALSE(result.is_error);
            return result.text_content.at(0);
        } catch (const mcp::ProtocolError& e) {
            return "protocol " + std::to_string(e.code()) + ": " + std::string(e.message());
        }
    }

    std::vector<db::AgentActivityRow> activity() {
        // Reads the rows while holding the database lock.
        return state->db.lock([](db::Connection& c) { return db::query_agent_activity(c); });
    }
    std::vector<std::string> announced() {
        std::vector<std::string> out;
        // Drains every event waiting now without blocking and skips anything that is not a
        // SessionEvent, so each read consumes and a later one sees only newer events.
        while (auto got = events.try_recv()) {
            if (auto* e = std::get_if<state::SessionEvent>(&*got)) out.push_back(state::serialize_session_event(*e));
        }
        return out;
    }
    std::vector<RecordedRequest> requests_to(const std::string& path) {
        std::vector<RecordedRequest> out;
        // Matches on the exact path, whatever the method.
        for (auto& r : backend.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
};

}  // namespace vantrel::testing
