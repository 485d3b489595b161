/*
 * Stores whether first-run onboarding is done in row 1 of onboarding_state, and builds the small
 * view records that status and sign-in answers use. Every database step runs under state.db.lock
 * and turns a SqliteError into a fallback instead of a throw. A failed read gives false with a
 * warning, and a failed write gives false to the caller. Completing requires a token that
 * ensure_valid_token accepts; resetting does not.
 */
#include "tools/signin/onboarding_state.hpp"

#include <fmt/format.h>

#include "api/client_error.hpp"
#include "core/log.hpp"
#include "db/sqlite.hpp"
#include "serde/write.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/tool.hpp"
#include "toolkit/tool_call.hpp"
#include "tools/signin/sign_in_texts.hpp"

namespace vantrel::tools {

using state::ToolResult;
using toolkit::ToolCall;
using toolkit::error_compact;

namespace {

// Reads only row id 1, so the table acts as a single-row store.
constexpr std::string_view kReadFlag = "SELECT has_completed_onboarding FROM onboarding_state WHERE id = 1";

// Upserts row 1, so the first write creates it and later writes overwrite the flag; updated_at is
// Unix seconds from SQLite's strftime.
constexpr std::string_view kWriteFlag =
    "INSERT INTO onboarding_state (id, has_completed_onboarding, updated_at)\n"
    "VALUES (1, ?1, strftime('%s','now'))\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "has_completed_onboarding = excluded.has_completed_onboarding,\n"
    "updated_at               = excluded.updated_at";

// The panel's reset writes the same row with its own statement text.
constexpr std::string_view kResetFlag =
    "INSERT INTO onboarding_state (id, has_completed_onboarding, updated_at)\n"
    "         VALUES (1, ?1, strftime('%s','now'))\n"
    "         ON CONFLICT(id) DO UPDATE SET\n"
    "             has_completed_onboarding = excluded.has_completed_onboarding,\n"
    "             updated_at               = excluded.updated_at";

// Runs `statement` with the flag bound to ?1; false when it fails.
bool write_onboarding_flag(state::AppState& state, std::string_view statement, bool completed) {
    // Prepare, bind and execute all run under the one lock, and any SqliteError among them becomes
    // false.
    return state.db.lock([&](db::Connection& connection) {
        try {
            db::Statement upsert = connection.prepare(statement);
            upsert.bind_int64(1, completed ? 1 : 0);
            upsert.execute();
            return true;
        } catch (const db::SqliteError&) {
            return false;
        }
    });
}

}  // namespace

std::vector<WorkspaceEntry> collect_workspace_entries(const std::vector<api::WorkspaceSummary>& workspaces) {
    std::vector<WorkspaceEntry> entries;
    entries.reserve(workspaces.size());
    for (const auto& w : workspaces) entries.push_back(WorkspaceEntry{w.id, w.name});
    return entries;
}

PendingDeviceFlowView pending_device_flow_view(const state::PendingDeviceFlow& flow) {
    return PendingDeviceFlowView{flow.user_code, flow.verification_uri, flow.verification_uri_complete, flow.expires_at,
                                 flow.interval};
}

// Only the id is known here, so the name is left empty (nullopt).
std::optional<ActiveWorkspaceEntry> snapshot_active_workspace_id(const state::AppState& state) {
    std::optional<std::string> id = state.active_workspace_id.get();
    if (!id) return std::nullopt;
    return ActiveWorkspaceEntry{std::move(*id), std::nullopt};
}

bool read_has_completed_onboarding(state::AppState& state) {
    std::optional<bool> flag = state.db.lock([](db::Connection& connection) -> std::optional<bool> {
        try {
            db::Statement query = connection.prepare(kReadFlag);
            // A missing row means onboarding is not completed rather than an error, so this
            // returns false without a warning.
            if (!query.step()) return false;
            return query.column_int64(0) != 0;
        } catch (const db::SqliteError&) {
            return std::nullopt;
        }
    });
    // A failed read logs a warning and also yields false, so callers cannot tell it apart from an
    // unfinished onboarding.
    if (flag) return *flag;
    log::warn(texts::kOnboardingTarget, fmt::format(texts::kOnboardingReadFailed, texts::kReadingOnboarding));
    return false;
}

std::string complete_onboarding_text(state::AppState& state) {
    try {
        state::ensure_valid_token(state);
    } catch (const api::ClientError&) {
        // Without a valid token, the flag is left untouched and its current value is reported with
        // success false.
        CompleteOnboardingResult refused{false, read_has_completed_onboarding(state),
                                         std::string(texts::kOnboardingNotSignedIn)};
        return serde::to_text(refused, serde::Style::Pretty);
    }
    // A failed write answers with a compact error rather than a result record.
    if (!write_onboarding_flag(state, kWriteFlag, true)) return error_compact(texts::kWritingOnboarding);
    CompleteOnboardingResult done{true, true, std::string(texts::kOnboardingCompleted)};
    return serde::to_text(done, serde::Style::Pretty);
}

// Writes false, which reopens the first run; it does not check the token.
bool reset_onboarding_flag(state::AppState& state) { return write_onboarding_flag(state, kResetFlag, false); }

ToolResult complete_onboarding_tool_body(ToolCall& call) {
    return ToolResult::text(complete_onboarding_text(call.state()));
}

}  // namespace vantrel::tools
