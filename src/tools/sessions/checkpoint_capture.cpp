/*
 * Captures the newest logs-only checkpoint id from the checkpoint CLI and the current git branch
 * under one shared 5-second deadline, after first asking whether the CLI is installed. The two
 * parsers turn raw child output into checked values. The capture function runs both commands at
 * the same time with whatever time the installed check left. Any timeout discards both values and
 * logs one warning.
 */
#include "tools/sessions/checkpoint_capture.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

#include "core/log.hpp"
#include "platform/app_data.hpp"
#include "platform/child_process.hpp"
#include "platform/unicode_text.hpp"
#include "serde/decode.hpp"
#include "toolkit/together.hpp"
#include "tools/sessions/agent_session_core.hpp"
#include "tools/sessions/handoff_checks.hpp"
#include "tools/signin/checkpoint_cli.hpp"

namespace vantrel::tools {

using toolkit::start;

namespace {

using Clock = std::chrono::steady_clock;
// This is the same 64-byte bound that validate_handoff_input applies to an id an agent gives, so a
// captured id meets the same length rule.
constexpr std::size_t kCheckpointIdLimit = 64;

}  // namespace

std::optional<std::string> checkpoint_id_from_rewind_list(std::string_view output) {
    if (!platform::is_valid_utf8(output)) return std::nullopt;
    nlohmann::json list;
    try {
        list = serde::parse_json(platform::trim_unicode(output));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!list.is_array()) return std::nullopt;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        auto logs_only = entry.find("is_logs_only");
        auto id = entry.find("condensation_id");
        // Entries without a true is_logs_only, or whose condensation_id is not a string, are
        // skipped. The first entry that passes decides the result, so a bad id there yields
        // nothing rather than the id of a later entry.
        if (logs_only == entry.end() || !logs_only->is_boolean() || !logs_only->get<bool>()) continue;
        if (id == entry.end() || !id->is_string()) continue;
        const auto& text = id->get_ref<const std::string&>();
        if (text.empty() || text.size() > kCheckpointIdLimit || !platform::all_alphanumeric_or(text, "-_")) {
            return std::nullopt;
        }
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> branch_from_git_output(std::string_view output) {
    if (!platform::is_valid_utf8(output)) return std::nullopt;
    std::string branch = platform::trim_unicode(output);
    if (!is_safe_branch_name(branch)) return std::nullopt;
    return branch;
}

CheckpointCapture capture_entire_context_with_timeout() {
    const auto deadline = Clock::now() + kCheckpointCliLimit;
    auto time_left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };
    // The installed check counts within the capture's 5 seconds, which began first.
    std::optional<bool> installed = entire_installed_within(time_left());
    if (installed == false) return {};
    // For example, if the installed check used 1.2 s, each child gets the remaining 3.8 s, not 5 s
    // of its own.
    auto left = time_left();
    // An installed check cut short (absent) or no time left counts as a timeout and is logged
    // below. A definite false has already returned without a warning.
    bool timed_out = !installed || left.count() <= 0;
    if (!timed_out) {
        // The rewind listing runs on another thread while git runs on this one, so the two waits
        // overlap instead of adding up.
        auto rewind = start([left] { return platform::run_child("entire", {"rewind", "--list"}, left); });
        platform::ChildRun git = platform::run_child("git", {"branch", "--show-current"}, left);
        platform::ChildRun list = rewind.get();
        using End = platform::ChildRun::End;
        timed_out = list.end == End::TimedOut || git.end == End::TimedOut;
        if (!timed_out) {
            CheckpointCapture capture;
            // A command that ended any way other than exiting, such as one that could not start,
            // leaves its value absent. Exit codes are not checked; the parsers reject output they
            // cannot use.
            if (list.end == End::Exited) capture.checkpoint_id = checkpoint_id_from_rewind_list(list.out);
            if (git.end == End::Exited) capture.branch = branch_from_git_output(git.out);
            return capture;
        }
    }
    log::warn(kAgentSessionTarget,
              "entire_context timed out — Entire may be unreachable; skipping checkpoint capture",
              {{"timeout_secs", std::to_string(kCheckpointCliLimit.count())}});
    return {};
}

}  // namespace vantrel::tools
