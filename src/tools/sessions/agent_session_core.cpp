/*
 * Registers an agent session with the backend and then records it locally; it also deregisters
 * sessions. Registration resolves effort and stage from the input or the working context, builds
 * the request body with a validated TTL and an idempotency id, and retries once on a session
 * conflict. Only after the backend accepts does it write the registry record and the activity row,
 * then connect the realtime socket and publish a session update. The stage-list lookup, echo check
 * and socket connection only log failures. Deregistration always ends the local session, even when
 * the remote call is skipped or fails.
 */
#include "tools/sessions/agent_session_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "api/stages.hpp"
#include "core/log.hpp"
#include "db/agent_activity.hpp"
#include "platform/app_data.hpp"
#include "platform/unicode_text.hpp"
#include "realtime/agent_session_channel.hpp"
#include "serde/log_form.hpp"
#include "state/local_sessions.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/tool_error.hpp"
#include "tools/sessions/handoff_checks.hpp"

namespace vantrel::tools {

using toolkit::ToolError;

namespace {

// The default TTL is one hour and the maximum is 604800 seconds (seven days). The client session
// id limit is counted in characters, not bytes.
constexpr std::uint32_t kDefaultTtlSeconds = 3600;
constexpr std::uint32_t kMaxTtlSeconds = 604800;
constexpr std::size_t kClientSessionIdLimit = 128;
constexpr std::string_view kResumePrefix = "entire resume -- ";

// What registration copies out of the working context, under one read lock.
struct ContextCopy {
    std::optional<std::string> effort_id;
    std::optional<std::string> effort_name;
    std::optional<std::string> stage_id;
    std::optional<std::string> stage_name;
    std::optional<std::string> client_session_id;
};

// The registered stage's place in the effort's stage list.
struct StagePlace {
    std::optional<std::int64_t> index;
    std::optional<std::int64_t> total;
    std::optional<std::string> name;
};

// An unset variable, or one that is not valid UTF-8, counts as absent. It is read only when the
// input gives no installation id.
std::optional<std::string> installation_id_from_environment() {
    const char* value = std::getenv("VANTREL_INSTALLATION_ID");
    if (value == nullptr || !platform::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// Stage order ascending, stages without an order after the others, equal keys by id.
StagePlace place_in_stage_list(std::vector<api::StageSummary> stages, const std::string& stage_id) {
    // For example, stages {b: order 2, a: order none, c: order 1, d: order 2} sort as c, b, d, a.
    // The shared order 2 is broken by id, and the stage with no order goes last.
    std::stable_sort(stages.begin(), stages.end(), [](const api::StageSummary& a, const api::StageSummary& b) {
        if (a.stage_order.has_value() != b.stage_order.has_value()) return a.stage_order.has_value();
        if (a.stage_order && *a.stage_order != *b.stage_order) return *a.stage_order < *b.stage_order;
        return a.id < b.id;
    });
    StagePlace place;
    // `total` is left unset for an empty list rather than set to 0.
    if (!stages.empty()) place.total = static_cast<std::int64_t>(stages.size());
    for (std::size_t i = 0; i < stages.size(); ++i) {
        // The first stage whose id matches gives the index and name. If none matches, `index` and
        // `name` stay unset while `total` is kept.
        if (stages[i].id != stage_id) continue;
        place.index = static_cast<std::int64_t>(i);
        place.name = stages[i].stage_name;
        break;
    }
    return place;
}

// A second attempt is made only when the first fails with a conflict. Any other failure, and any
// failure of the retry, propagates to the caller.
api::AgentSession register_with_one_retry(const state::AppState& state, const api::Auth& auth, const std::string& effort_id,
                                          const std::string& stage_id, const api::RegisterSessionBody& body) {
    try {
        return api::api_register_agent_session(state.api_client, auth, effort_id, stage_id, body);
    } catch (const api::ClientError& first) {
        if (classify_register_error(first) != RegisterFailure::Conflict) throw;
        log::warn(kAgentSessionTarget, "transient session_conflict 409 on register; retrying once (§4.4)");
    }
    return api::api_register_agent_session(state.api_client, auth, effort_id, stage_id, body);
}

// Does nothing when no id was sent. A missing echo logs at debug level, and a different echo logs
// a warning; neither one fails the registration.
void check_echo(const std::string& local_session_id, const std::optional<std::string>& sent,
                const std::optional<std::string>& echoed) {
    if (!sent) return;
    if (!echoed) {
        log::debug(kAgentSessionTarget,
                   "register did not echo client_session_id (legacy backend, or idempotency not applied)",
                   {{"local_id", local_session_id}, {"sent", *sent}});
    } else if (*echoed != *sent) {
        log::warn(kAgentSessionTarget,
                  "register echoed a different client_session_id than sent; idempotency mapping may be broken",
                  {{"local_id", local_session_id}, {"sent", *sent}, {"echoed", *echoed}});
    }
}

// A failed connection is logged and swallowed, so the session stays registered without a channel.
// The socket is attached to the session only after it connects.
void connect_channel(const state::SharedState& state, const std::string& local_session_id,
                     const std::string& cloud_session_id, const std::string& token,
                     const std::optional<std::string>& workspace_id) {
    std::shared_ptr<socketio_client::SocketClient> socket;
    try {
        socket = realtime::connect_agent_session_socket(state, local_session_id, cloud_session_id, token,
                                                        workspace_id);
    } catch (const std::exception& e) {
        log::warn(kAgentSessionTarget, "Agent session Socket.IO client failed to connect (non-fatal)",
                  {{"local_id", local_session_id}, {"cloud_id", cloud_session_id}, {"error", e.what()}});
        return;
    }
    state::attach_session_socket(*state, local_session_id, std::move(socket));
    log::info(kAgentSessionTarget, "Agent session Socket.IO client connected",
              {{"local_id", local_session_id}, {"cloud_id", cloud_session_id}});
}

}  // namespace

// Omitted means 3600. The bounds are inclusive, so 0 and 604801 are rejected with a ToolError that
// names the range, while 1 and 604800 pass.
std::uint32_t validate_ttl_seconds(std::optional<std::uint32_t> ttl_seconds) {
    if (!ttl_seconds) return kDefaultTtlSeconds;
    if (*ttl_seconds < 1 || *ttl_seconds > kMaxTtlSeconds) {
        throw ToolError(fmt::format("ttl_seconds must be between 1 and {} (7 days), got {}", kMaxTtlSeconds, *ttl_seconds));
    }
    return *ttl_seconds;
}

// Returns the trimmed text. A blank candidate, or one longer than 128 characters after trimming,
// is dropped with a warning, and the body then carries no id.
std::optional<std::string> normalize_client_session_id(std::string_view candidate) {
    std::string trimmed = platform::trim_unicode(candidate);
    if (trimmed.empty()) {
        log::warn(kAgentSessionTarget,
                  "client_session_id candidate is blank; omitting (registration falls back to legacy non-idempotent "
                  "behavior)");
        return std::nullopt;
    }
    if (std::size_t length = platform::count_characters(trimmed); length > kClientSessionIdLimit) {
        log::warn(kAgentSessionTarget,
                  fmt::format("client_session_id candidate exceeds {} chars; omitting to avoid a 422", kClientSessionIdLimit),
                  {{"len", std::to_string(length)}});
        return std::nullopt;
    }
    return trimmed;
}

// The resume hint is built only when a checkpoint id and a branch are both present and the branch
// passes `is_safe_branch_name`. Every other field is moved across unchanged.
api::ContextHandoffItemView pending_context_item(api::ContextHandoffItem item) {
    std::optional<std::string> resume;
    if (item.entire_checkpoint_id && item.entire_branch && is_safe_branch_name(*item.entire_branch)) {
        resume = std::string(kResumePrefix) + *item.entire_branch;
    }
    return api::ContextHandoffItemView{std::move(item.id),
                                       std::move(item.message),
                                       std::move(item.from_stage_id),
                                       std::move(item.from_session_id),
                                       std::move(item.from_effort_id),
                                       std::move(item.artifact_id),
                                       std::move(item.entire_checkpoint_id),
                                       std::move(item.entire_branch),
                                       std::move(item.sent_at),
                                       std::move(resume)};
}

// Anything that is not an API-kind client error is Other. An error code header takes priority over
// the message text, and an unknown code is Other. Without a code, only a 409 status is matched
// against known message fragments.
RegisterFailure classify_register_error(const std::exception& failure) {
    const auto* error = dynamic_cast<const api::ClientError*>(&failure);
    if (error == nullptr || error->kind() != api::ClientError::Kind::ApiError) return RegisterFailure::Other;
    if (const auto& code = error->code()) {
        if (*code == "stage_not_active") return RegisterFailure::StageNotActive;
        if (*code == "session_conflict" || *code == "session_replace_failed") return RegisterFailure::Conflict;
        log::warn(kAgentSessionTarget,
                  "unrecognised X-Vantrel-Error-Code on session registration; update classify_register_error to map it",
                  {{"code", *code}});
        return RegisterFailure::Other;
    }
    if (error->status() != 409) return RegisterFailure::Other;
    const std::string& message = error->message();
    auto contains = [&](std::string_view part) { return message.find(part) != std::string::npos; };
    if (contains("active stages") || contains("active workspaces")) return RegisterFailure::StageNotActive;
    if (contains("already exists for this") || contains("Failed to replace existing session")) {
        return RegisterFailure::Conflict;
    }
    return RegisterFailure::Other;
}

// The numbered steps follow a strict order. Every check that can throw, such as the token, the ids
// and the TTL, and the remote registration itself, runs before anything local is written.
AgentSessionRegistration register_agent_session_core(const state::SharedState& state, const state::UserContextCell& context,
                                                     const std::string& local_session_id,
                                                     RegisterAgentSessionInput input) {
    log::Span span("do_register_agent_session",
                   {{"local_session_id", local_session_id}, {"input", serde::log_form(input)}}, log::Level::Info,
                   kAgentSessionTarget);

    // 1-3: token, workspace, the working context.
    std::string token = state::ensure_valid_token(*state);
    // The workspace id is read once and reused for auth, the activity row and the channel.
    std::optional<std::string> workspace_id = state->active_workspace_id.get();
    ContextCopy ctx = context.read([](const state::UserContext& c) {
        return ContextCopy{c.active_effort_id, c.active_effort_name, c.active_stage_id, c.active_stage_name,
                           c.client_session_id};
    });

    // 4-6: effort, stage and their names.
    std::string effort_id;
    if (input.effort_id) {
        effort_id = *input.effort_id;
    } else if (ctx.effort_id) {
        effort_id = *ctx.effort_id;
    } else {
        throw ToolError("No effort_id provided and no active effort in context. Call set_active_effort first.");
    }
    std::string stage_id;
    if (input.stage_id) {
        stage_id = *input.stage_id;
    } else if (ctx.stage_id) {
        stage_id = *ctx.stage_id;
    } else {
        throw ToolError("No stage_id provided and no active stage in context. Call set_active_stage first.");
    }
    // The context's effort name is used only if no effort was given or the given one equals the
    // context's. Otherwise the name is unset, so the wrong effort's name is never stored.
    std::optional<std::string> effort_name =
        !input.effort_id || (ctx.effort_id && *ctx.effort_id == *input.effort_id) ? ctx.effort_name : std::nullopt;
    // The context's stage name is the fallback only when the stage came from context. `place.name`
    // takes priority over it later.
    std::optional<std::string> context_stage_name = input.stage_id ? std::nullopt : ctx.stage_name;

    // 7: the tab nonce: the client session id, else the session label.
    std::optional<std::string> tab_nonce;
    // The nonce prefers the context's client session id and falls back to the session label. The
    // body id below falls back to the local session id instead.
    if (ctx.client_session_id) tab_nonce = normalize_client_session_id(*ctx.client_session_id);
    if (!tab_nonce && input.session_label) tab_nonce = normalize_client_session_id(*input.session_label);

    // 8-11: the request body.
    std::uint32_t ttl_seconds = validate_ttl_seconds(input.ttl_seconds);
    std::optional<std::string> installation_id =
        input.installation_id ? input.installation_id : installation_id_from_environment();
    std::optional<std::string> client_session_id;
    // The body carries an id whenever the context id or the local session id survives
    // normalization.
    if (ctx.client_session_id) client_session_id = normalize_client_session_id(*ctx.client_session_id);
    if (!client_session_id) client_session_id = normalize_client_session_id(local_session_id);
    api::RegisterSessionBody body{client_session_id, input.session_label, ttl_seconds, input.force.value_or(false),
                                  std::move(installation_id)};

    // 12: register; nothing local is written before this succeeds.
    const api::Auth auth{token, workspace_id};
    // Thrown errors here leave no local record behind, because nothing local has been written yet.
    api::AgentSession session = register_with_one_retry(*state, auth, effort_id, stage_id, body);

    // 13-14: the echo and the stage's place; both only log their problems.
    check_echo(local_session_id, client_session_id, session.client_session_id);
    StagePlace place;
    try {
        // A failed stage-list fetch leaves `place` empty, and registration continues with the
        // context's stage name.
        place = place_in_stage_list(api::api_list_effort_stages(state->api_client, auth, effort_id), stage_id);
    } catch (const std::exception& e) {
        log::warn(kAgentSessionTarget, "Failed to fetch stage list for stage info (non-fatal)", {{"error", e.what()}});
    }

    // 15: the registry record.
    state::store_registration(*state, local_session_id,
                              state::RegistrationValues{session.id, session.expires_at, effort_id, effort_name,
                                                        stage_id, place.name ? place.name : context_stage_name,
                                                        place.index, place.total, tab_nonce});

    // 16: the local activity row.
    std::optional<std::string> context_installation =
        context.read([](const state::UserContext& c) { return c.installation_id; });
    // The activity row records the current directory with the workspace, effort, stage and cloud
    // session id, plus the installation id read from context at this point rather than the one
    // sent to the backend.
    db::upsert_agent_activity(state->db, db::AgentActivity{db::current_directory_text(), workspace_id, effort_id,
                                                           stage_id, session.id, std::move(context_installation)});

    // 17-18: the channel, then the panel.
    connect_channel(state, local_session_id, session.id, token, workspace_id);
    // Runs after the socket attempt, so the update reflects whether a channel was attached.
    state::publish_session_update(*state, local_session_id);

    // 19: the answer.
    AgentSessionRegistration registration{local_session_id, session.id,       session.stage_id, session.status,
                                          session.expires_at, session.session_label, {}};
    // Each pending handoff item is converted into its view, with an optional resume hint.
    registration.pending_context.reserve(session.pending_context.size());
    for (auto& item : session.pending_context) registration.pending_context.push_back(pending_context_item(std::move(item)));
    return registration;
}

// Remote deregistration runs only when the local session has a cloud id and a valid token can be
// obtained. Token and API failures are logged, never thrown.
void deregister_session_best_effort(state::AppState& state, const std::string& local_session_id) {
    std::optional<std::string> workspace_id = state.active_workspace_id.get();
    if (std::optional<std::string> cloud_id = state::cloud_session_id_of(state, local_session_id)) {
        std::optional<std::string> token;
        try {
            token = state::ensure_valid_token(state);
        } catch (const std::exception&) {
            log::debug(kAgentSessionTarget, "No valid token; skipping remote deregister",
                       {{"local_session_id", local_session_id}});
        }
        if (token) {
            try {
                api::api_deregister_agent_session(state.api_client, api::Auth{token, workspace_id}, *cloud_id);
            } catch (const std::exception& e) {
                log::warn(kAgentSessionTarget, "Deregister API call failed; cleaning up local state anyway",
                          {{"local_session_id", local_session_id}, {"cloud_id", *cloud_id}, {"error", e.what()}});
            }
        }
    }
    // Local cleanup runs on every path, whether or not the remote call happened.
    state::end_local_session(state, local_session_id);
}

}  // namespace vantrel::tools
