#include "panel/panel_router.hpp"

#include <variant>

#include "config/config.hpp"
#include "core/log.hpp"
#include "api/http.hpp"
#include "http_server/json_body.hpp"
#include "mcp/json_text.hpp"
#include "otel/ingest.hpp"
#include "panel/event_streams.hpp"
#include "panel/panel_reads.hpp"
#include "panel/panel_sign_in.hpp"
#include "panel/session_routes.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"

namespace vantrel::panel {

using http_server::Handler;
using http_server::Middleware;
using http_server::Request;
using http_server::Responder;
using http_server::Response;
using http_server::Router;
using http_server::read_json_body;
using http_server::run_through;
using http_server::sync_handler;

namespace {

// The lane a route runs on: where the server reads requests only hands it over. Every route runs
// under the stop's cancel (AppState::stopping): its backend requests and token waits end at once
// when the stop begins, and it answers as it does for any request stopped that way. A route for
// which the lane can start no thread is answered 503 at once.
Middleware on_lane(const state::SharedState& state, platform::BlockingPool& (platform::Runtime::*lane)()) {
    if (state->runtime == nullptr) {
        return run_through([stopping = state->stopping](std::function<void()> work) {
            api::CancelScope stop_with_the_server(stopping.get());
            work();
        });
    }
    return [runtime = state->runtime, stopping = state->stopping, lane](Request request, Responder respond,
                                                                        const Handler& next) {
        platform::BlockingPool::Work work([next, request = std::move(request), respond, stopping]() mutable {
            api::CancelScope stop_with_the_server(stopping.get());
            next(std::move(request), std::move(respond));
        });
        if ((runtime->*lane)().try_post(work)) return;
        work = platform::BlockingPool::Work();
        log::error("vantrel_tool::http_server", "panel request refused: no thread could be started for it");
        respond(Response::text(503, "Service Unavailable: no thread could be started for the request"));
    };
}

// Routes answered from local state (the session registry, the event channels, the telemetry
// intake): they wait on no backend beyond the bounded close of an expired session's realtime
// connection, nor on the database, so they run on the control lane beside the stop and the
// session releases.
Middleware on_control_lane(const state::SharedState& state) { return on_lane(state, &platform::Runtime::control); }

// Routes that call the backend, wait for an access token or write the database (which waits
// while another process holds its lock): a lane of their own, so that no client, with or
// without the secret, can hold the control lane.
Middleware on_panel_lane(const state::SharedState& state) { return on_lane(state, &platform::Runtime::panel); }

}  // namespace

bool local_secret_matches(std::string_view value, std::string_view secret) {
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        if (b != 0x09 && (b < 0x20 || b > 0x7E)) return false;
    }
    // Constant time in the content: every byte of the expected secret is compared whatever
    // the value holds.
    unsigned char diff = value.size() == secret.size() ? 0 : 1;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        unsigned char v = i < value.size() ? static_cast<unsigned char>(value[i]) : 0;
        diff |= static_cast<unsigned char>(v ^ static_cast<unsigned char>(secret[i]));
    }
    return diff == 0;
}

Middleware require_local_secret(std::string secret) {
    return [secret = std::move(secret)](Request request, Responder respond, const Handler& next) {
        auto value = request.header("x-vantrel-local-secret");
        if (!value || !local_secret_matches(*value, secret)) {
            return respond(Response::json(401, R"({"error":"unauthorized"})"));
        }
        next(std::move(request), std::move(respond));
    };
}

Response health() {
    std::string body = R"({"status":"ok","version":)";
    mcp::append_json_string(body, config::kVersion);
    body.push_back('}');
    return Response::json(200, std::move(body));
}

Response post_panel_logs(const state::SharedState& state, const Request& request) {
    auto body = read_json_body(request);
    if (auto* refusal = std::get_if<Response>(&body)) return std::move(*refusal);
    if (const std::shared_ptr<otel::PosthogEgress>& egress = state->telemetry) {
        std::uint64_t events = otel::ingest_otlp_logs(*egress, std::move(std::get<nlohmann::json>(body)));
        log::debug("vantrel_tool::http_server", "telemetry: ingested /v1/logs batch", {{"events", std::to_string(events)}});
    }
    return Response::json(200, "{}");
}

Router build_panel_router(const state::SharedState& state) {
    std::string secret = state->local_secret;

    // Routes behind the local secret, answered from local state without the database.
    Router local;
    local.route("GET", "/sessions", sync_handler([state](const Request&) { return list_sessions(*state); }));
    local.route("GET", "/sessions/events", [state](Request request, Responder respond) {
        sessions_sse(state, request, std::move(respond));
    });
    local.route("GET", "/artifacts/events", [state](Request request, Responder respond) {
        artifacts_sse(state, request, std::move(respond));
    });
    local.route("POST", "/v1/logs", sync_handler([state](const Request& r) { return post_panel_logs(state, r); }));
    local.layer(on_control_lane(state));

    // Routes behind the local secret that call the backend, wait for an access token or write
    // the database.
    Router relayed;
    relayed.route("POST", "/onboarding/reset", sync_handler([state](const Request&) { return reset_panel_onboarding(*state); }));
    relayed.route("GET", "/sessions/{id}/artifacts", sync_handler([state](const Request& r) {
        return get_session_artifacts(*state, r.params.at("id"));
    }));
    relayed.route("POST", "/sessions/{id}/set-effort", sync_handler([state](const Request& r) {
        return set_session_effort(*state, r.params.at("id"), r);
    }));
    relayed.route("POST", "/tasks/{task_id}/integrity-gate/approve", sync_handler([state](const Request& r) {
        return panel_approve_integrity_gate(*state, r.params.at("task_id"), r);
    }));
    relayed.route("GET", "/efforts", sync_handler([state](const Request& r) { return get_panel_efforts(*state, r); }));
    relayed.route("GET", "/members", sync_handler([state](const Request&) { return get_panel_members(*state); }));
    relayed.route("POST", "/auth/device/start", sync_handler([state](const Request&) { return start_panel_device_login(*state); }));
    relayed.route("POST", "/auth/device/poll", sync_handler([state](const Request&) { return poll_panel_device_login(state); }));
    relayed.route("GET", "/efforts/{id}/stages", sync_handler([state](const Request& r) {
        return get_panel_effort_stages(*state, r.params.at("id"));
    }));
    relayed.route("GET", "/efforts/{pid}/stages/{wid}/artifacts", sync_handler([state](const Request& r) {
        return get_panel_stage_artifacts(*state, r.params.at("pid"), r.params.at("wid"));
    }));
    relayed.route("POST", "/efforts/{pid}/stages/{wid}/artifacts", sync_handler([state](const Request& r) {
        return panel_artifact_upload(*state, r.params.at("pid"), r.params.at("wid"), r);
    }));
    relayed.route("GET", "/efforts/{pid}/stages/{wid}/artifacts/{aid}", sync_handler([state](const Request& r) {
        return get_panel_artifact(*state, r.params.at("pid"), r.params.at("wid"), r.params.at("aid"));
    }));
    relayed.route("GET", "/efforts/{pid}/stages/{wid}/artifacts/{family}/history", sync_handler([state](const Request& r) {
        return panel_artifact_history(*state, r.params.at("pid"), r.params.at("wid"), r.params.at("family"));
    }));
    relayed.layer(on_panel_lane(state));

    // The check of the secret is put in front of each guarded route (and of its answer for a
    // method it lacks) once they are all there.
    Router guarded = std::move(local);
    guarded.merge(std::move(relayed));
    guarded.layer(require_local_secret(secret));

    // Open routes: /auth/status waits for a token; /health is answered at once.
    Router open;
    open.route("GET", "/auth/status", sync_handler([state](const Request&) { return get_panel_auth_status(*state); }));
    open.layer(on_panel_lane(state));
    open.route("GET", "/health", sync_handler([](const Request&) { return health(); }));

    guarded.merge(std::move(open));
    return guarded;
}

}  // namespace vantrel::panel
