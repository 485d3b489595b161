/*
 * Builds the vantrel_status report, and the date text that the sign-in answers also use.
 * vantrel_status_body reads a usable token and the stored sign-in, then collects backend figures
 * through gather_onboarding_overview. That function starts all of its queries before awaiting any
 * of them, and runs each one only when the token, effort or stage it needs is known. The body may
 * then activate the workspace the backend marks active, reads recent efforts and the onboarding
 * flag from the local database, and feeds the results to status_guidance_text. It works on the
 * AppState's auth_tokens, active_workspace_id and database, and on the caller's UserContextCell.
 */
#include "tools/signin/status.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <system_error>
#include <type_traits>

#include "api/artifacts.hpp"
#include "api/auth.hpp"
#include "api/efforts.hpp"
#include "api/http.hpp"
#include "api/stages.hpp"
#include "api/workspaces.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "db/auth_store.hpp"
#include "db/recent_efforts.hpp"
#include "platform/clock.hpp"
#include "serde/write.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/together.hpp"
#include "toolkit/tool.hpp"
#include "toolkit/tool_call.hpp"
#include "tools/signin/activation.hpp"
#include "tools/signin/device_flow.hpp"
#include "tools/signin/guidance.hpp"
#include "tools/signin/sign_in_texts.hpp"

namespace vantrel::tools {

using state::ToolResult;
using toolkit::ToolCall;
using toolkit::attempt;
using toolkit::error_line;
using toolkit::start;
using toolkit::web_base;

namespace {

// Time limit for the /health probe only; all other requests use the configured request time-out.
constexpr std::uint64_t kHealthTimeoutSeconds = 5;

// Strips only space, tab, CR and LF from both ends; "  abc\n" becomes "abc", and an id made only
// of whitespace becomes empty.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Each task's status is compared exactly, case included, with the given text.
std::uint64_t count_status(const std::vector<api::Task>& tasks, std::string_view status) {
    return static_cast<std::uint64_t>(
        std::count_if(tasks.begin(), tasks.end(), [&](const api::Task& t) { return t.status == status; }));
}

// Runs under the database lock. With no stored e-mail, or when reading throws any std::exception,
// it returns an empty list, so the status report never fails here.
std::vector<RecentEffortEntry> recent_efforts_of(state::AppState& state, const std::string& workspace_id) {
    std::vector<db::RecentEffortRow> rows = state.db.lock([&](db::Connection& connection) {
        try {
            std::optional<std::string> email = db::read_user_email(connection);
            if (!email) return std::vector<db::RecentEffortRow>{};
            return db::load_recent_efforts(connection, workspace_id, *email);
        } catch (const std::exception&) {
            return std::vector<db::RecentEffortRow>{};
        }
    });
    std::vector<RecentEffortEntry> entries;
    entries.reserve(rows.size());
    // Each row's id and name are moved into the entry; accessed_at is copied unchanged.
    for (auto& row : rows)
        entries.push_back(RecentEffortEntry{std::move(row.effort_id), std::move(row.effort_name), row.accessed_at});
    return entries;
}

}  // namespace

// Zero and negative inputs answer "unknown", which also keeps the divisions below on non-negative
// values. Example: 86400 gives days 719469, era 4, day_of_era 135081, year_of_era 369, day_of_year
// 307 and shifted_month 10, hence day 2, month 1 and year 369 + 1600 + 1 = 1970, written
// "1970-01-02T00:00:00Z".
std::string format_unix_timestamp(std::int64_t unix_seconds) {
    if (unix_seconds <= 0) return "unknown";
    const std::int64_t seconds_of_day = unix_seconds % 86400;
    // Days to a civil date in the proleptic Gregorian calendar, counted in 400-year eras from
    // 0000-03-01 so that the leap day ends each year.
    const std::int64_t days = unix_seconds / 86400 + 719468;
    const std::int64_t era = days / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    // shifted_month counts from March, so its values 10 and 11 are January and February; these
    // fall in the next civil year, hence the + 1 applied to the year for months up to 2.
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, seconds_of_day / 3600,
                       seconds_of_day % 3600 / 60, seconds_of_day % 60);
}

// "Reachable" means send returned without throwing: the status code is never examined, and with
// read_body false the body is not read. Any exception, including one raised while building the
// client, answers false.
bool api_health_check(const state::AppState& state) {
    try {
        // The backend client's own default header, on a client of its own with the shorter limit.
        api::Headers defaults;
        // The anon id header is added only when the trimmed id is non-empty and is a sendable
        // header value.
        std::string_view anon_id = trim_ascii(state.config.anon_id);
        if (!anon_id.empty() && api::is_sendable_header_value(anon_id))
            defaults.emplace_back("X-Vantrel-Anon-Id", anon_id);
        api::HttpClient client(kHealthTimeoutSeconds, std::move(defaults));
        api::HttpRequest request;
        request.method = "GET";
        request.url = state.api_client.base_url + "/health";
        request.read_body = false;
        client.send(request);
        return true;
    } catch (...) {
        return false;
    }
}

OnboardingOverview gather_onboarding_overview(const state::AppState& state, const std::optional<std::string>& token,
                                              const std::optional<std::string>& workspace_id,
                                              const std::optional<std::string>& effort_id,
                                              const std::optional<std::string>& stage_id) {
    // One Auth value, pairing the token with the workspace id, serves every query below.
    const api::ApiClient& client = state.api_client;
    const api::Auth auth{token, workspace_id};
    // Each gate implies the one before it: a stage query needs an effort, and an effort query
    // needs a sign-in.
    const bool signed_in = token.has_value();
    const bool effort = signed_in && effort_id.has_value();
    const bool stage = effort && stage_id.has_value();

    // The lambdas capture locals by reference; every result is collected with get before the
    // function returns, so those references outlive the work.
    auto health = start([&] { return api_health_check(state); });
    auto efforts = start([&] {
        return attempt<std::uint64_t>(signed_in,
                                      [&] { return api::api_list_efforts(client, auth, std::nullopt).size(); });
    });
    auto artifacts = start([&] {
        return attempt<std::uint64_t>(
            stage, [&] { return api::api_list_stage_artifacts(client, auth, *effort_id, *stage_id).size(); });
    });
    auto inputs = start([&] {
        return attempt<std::uint64_t>(
            stage, [&] { return api::api_list_stage_inputs(client, auth, *effort_id, *stage_id).inputs.size(); });
    });
    auto connectors = start([&] {
        return attempt<std::vector<api::PlatformConnectorStatus>>(
            effort, [&] { return api::api_list_platform_connectors(client, auth, *effort_id); });
    });
    auto capabilities = start([&] {
        // Unlike the connector query, this one takes effort_id as the optional itself.
        return attempt<std::vector<api::PlatformCapability>>(
            effort, [&] { return api::api_list_platform_capabilities(client, auth, effort_id); });
    });
    // The stage's tasks need no effort id.
    auto tasks = start([&] {
        return attempt<std::vector<api::Task>>(signed_in && stage_id.has_value(),
                                               [&] { return api::fetch_stage_tasks(client, auth, *stage_id); });
    });
    // A local check that needs no sign-in, so it is always started.
    auto checkpoints = start([] { return checkpoint_cli_status(); });

    OnboardingOverview overview;
    // The results are collected in a fixed order; each get waits for its own query only.
    overview.api_reachable = health.get();
    overview.effort_count = efforts.get();
    overview.stage_artifact_count = artifacts.get();
    overview.stage_input_count = inputs.get();
    overview.platform_connectors = connectors.get();
    overview.platform_capabilities = capabilities.get();
    overview.stage_tasks = tasks.get();
    overview.entire_status = checkpoints.get();
    return overview;
}

// Fills the report in the numbered order below; the order matters wherever a later step reads what
// an earlier one set, chiefly the active workspace id that step 9 may change.
StatusReport vantrel_status_body(const state::SharedState& shared, state::UserContextCell& context) {
    state::AppState& state = *shared;
    StatusReport report;

    // 1. A usable token, if there is one; a failure is not reported by itself.
    std::optional<std::string> token;
    try {
        // A failure only leaves the token absent, which turns off every backend query below; the
        // report can still say authenticated, based on the stored row.
        token = state::ensure_valid_token(state);
    } catch (const api::ClientError&) {
    }

    // 2. The stored sign-in.
    std::optional<std::string> stored_email;
    state.auth_tokens.read([&](const std::optional<db::StoredAuthTokens>& tokens) {
        if (!tokens) return;
        report.authenticated = true;
        stored_email = tokens->user_email;
        report.token_expires_at = format_unix_timestamp(tokens->expires_at);
    });

    // 3. The e-mail: the stored one, else the backend's (shown, never stored).
    if (stored_email) {
        report.user_email = stored_email;
    } else if (token) {
        try {
            api::UserInfo me = api::api_get_me(state.api_client, *token);
            // The username is shown when the backend gives no e-mail.
            report.user_email = me.email ? me.email : me.username;
        } catch (const api::ClientError& e) {
            log::warn(texts::kOnboardingTarget, fmt::format(texts::kMeFailed, e.text()));
            report.me_fetch_error = e.text();
        }
    }

    // 4. The working context as it is now; the report shows this copy even after an activation.
    const state::UserContext working = context.get();

    // 5. A device sign-in under way; an expired one is forgotten.
    if (std::optional<PendingDeviceFlowView> flow = current_pending_device_flow(state)) {
        report.pending_device_flow = DeviceLoginProgress{flow->verification_uri, flow->user_code,
                                                         std::string(texts::kDeviceLoginInProgress)};
    }

    // 6. The overview.
    OnboardingOverview overview = gather_onboarding_overview(state, token, state.active_workspace_id.get(),
                                                             working.active_effort_id, working.active_stage_id);

    // 7. Open work of the active stage.
    std::optional<std::uint64_t> pending;
    std::optional<std::uint64_t> in_progress;
    // Without a task list, both counts stay absent rather than zero.
    if (overview.stage_tasks) {
        pending = count_status(*overview.stage_tasks, "pending");
        in_progress = count_status(*overview.stage_tasks, "in_progress");
    }

    // 8. The next step.
    if (!report.authenticated) {
        report.next_step = "login";
    } else {
        // Decided from the in-memory workspace id at this moment; step 9 may still change it to
        // "ready".
        report.next_step = state.active_workspace_id.get() ? "ready" : "select_workspace";
    }

    // 9. The workspace to choose, or the one the backend marks active.
    if (report.next_step == "select_workspace" && token) {
        std::vector<api::WorkspaceSummary> workspaces;
        try {
            // A failed list is logged and reported and leaves the list empty, so next_step stays
            // "select_workspace" with no workspaces offered.
            workspaces = api::api_list_workspaces(state.api_client, *token);
        } catch (const api::ClientError& e) {
            log::warn(texts::kOnboardingTarget, fmt::format(texts::kListWorkspacesFailed, e.text()));
            report.workspace_fetch_error = e.text();
        }
        auto active = std::find_if(workspaces.begin(), workspaces.end(),
                                   [](const api::WorkspaceSummary& w) { return w.is_active.value_or(false); });
        if (active != workspaces.end()) {
            // From here on, steps 10 to 12 see the new workspace id, while the overview and the
            // working copy from step 4 still reflect the earlier context.
            activate_workspace(shared, context, active->id);
            report.next_step = "ready";
        } else if (!workspaces.empty()) {
            // Workspaces are offered only when none of them is marked active.
            report.available_workspaces = collect_workspace_entries(workspaces);
        }
    }

    // 10. The active workspace, named by the backend when it answers.
    const std::optional<std::string> workspace_id = state.active_workspace_id.get();
    // The name and tier stay absent without a token, or when the lookup throws any std::exception.
    if (workspace_id) {
        ActiveWorkspaceSummary summary{*workspace_id, std::nullopt, std::nullopt};
        if (token) {
            try {
                api::Workspace workspace = api::api_get_workspace(state.api_client, *token, *workspace_id);
                summary.name = std::move(workspace.name);
                summary.subscription_tier = std::move(workspace.subscription_tier);
            } catch (const std::exception&) {
            }
        }
        report.active_workspace = std::move(summary);
    }

    // 11. The web application's flows page.
    if (report.authenticated && workspace_id) report.web_ui_url = flows_page_url(state);

    // 12. Recent efforts of the stored user in the active workspace.
    if (std::optional<std::string> id = state.active_workspace_id.get())
        report.recent_efforts = recent_efforts_of(state, *id);

    // 13. The onboarding flag.
    report.has_completed_onboarding = read_has_completed_onboarding(state);

    // 14. Guidance.
    StatusGuidanceInput guidance;
    guidance.next_step = report.next_step;
    // Every report counts as a first run until the stored flag says otherwise.
    guidance.first_run = !report.has_completed_onboarding;
    guidance.workspaces_available = report.available_workspaces && !report.available_workspaces->empty();
    guidance.effort_active = working.active_effort_id.has_value();
    guidance.effort_name = working.active_effort_name;
    guidance.stage_active = working.active_stage_id.has_value();
    guidance.stage_name = working.active_stage_name;
    guidance.stage_pending_task_count = pending;
    guidance.stage_in_progress_task_count = in_progress;
    guidance.has_recent_efforts = !report.recent_efforts.empty();
    report.guidance = status_guidance_text(guidance);

    // 15. The rest of the report.
    report.api_reachable = overview.api_reachable;
    // Counts the overview left absent also stay absent here.
    report.active_context = ActiveContextSummary{working.active_effort_id,
                                                 working.active_effort_name,
                                                 working.active_stage_id,
                                                 working.active_stage_name,
                                                 working.active_artifact_id,
                                                 working.active_artifact_name,
                                                 overview.effort_count,
                                                 overview.stage_artifact_count,
                                                 overview.stage_input_count,
                                                 pending,
                                                 in_progress};
    report.platform_connectors = std::move(overview.platform_connectors);
    report.platform_capabilities = std::move(overview.platform_capabilities);
    report.entire_status = std::move(overview.entire_status);
    return report;
}

std::string vantrel_status_text(const state::SharedState& state, state::UserContextCell& context) {
    // Only vantrel::Error becomes an error line; other exceptions propagate out of this function.
    try {
        return serde::to_text(vantrel_status_body(state, context), serde::Style::Pretty);
    } catch (const Error& e) {
        return error_line(e.message());
    }
}

ToolResult vantrel_status_tool_body(ToolCall& call) {
    return ToolResult::text(vantrel_status_text(call.shared_state(), call.context()));
}

// The web base from web_base with "/flows" appended.
std::string flows_page_url(const state::AppState& state) {
    return std::string(web_base(state)) + "/flows";
}

}  // namespace vantrel::tools
