/*
 * Turns buffered session events into rows for the agent. For each row that names a checkpoint, it
 * runs the checkpoint CLI's explanation in a bounded pool and writes each summary back into its
 * row by index. The workers hold pointers into the rows' payloads, so rows stay untouched until
 * every explanation has returned.
 */
#include "tools/sessions/prior_reasoning.hpp"

#include <chrono>
#include <functional>

#include "core/log.hpp"
#include "platform/app_data.hpp"
#include "platform/child_process.hpp"
#include "platform/unicode_text.hpp"
#include "toolkit/together.hpp"
#include "tools/sessions/agent_session_core.hpp"
#include "tools/signin/checkpoint_cli.hpp"

namespace vantrel::tools {

using toolkit::run_bounded;

namespace {

constexpr std::chrono::seconds kExplainLimit{3};
constexpr std::size_t kParallelExplains = 4;
constexpr std::size_t kCheckpointIdLimit = 64;

bool ascii_checkpoint_id(const std::string& id) {
    if (id.empty() || id.size() > kCheckpointIdLimit) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The checkpoint a row's summary explains, when the event asks for one.
const std::string* named_checkpoint(const SessionEventRow& row) {
    if (row.event_type != "context.received" || !row.payload.is_object()) return nullptr;
    auto id = row.payload.find("entire_checkpoint_id");
    if (id == row.payload.end() || !id->is_string()) return nullptr;
    return &id->get_ref<const std::string&>();
}

std::optional<std::string> explain(const std::string& checkpoint) {
    // The first call in the process may itself run the installed check, for up to 5 seconds, on a
    // worker. Ids outside ASCII letters, digits, "-" and "_" never reach the child.
    if (!entire_installed_cached() || !ascii_checkpoint_id(checkpoint)) return std::nullopt;
    platform::ChildRun run =
        platform::run_child("entire", {"explain", "--checkpoint", checkpoint, "--short"}, kExplainLimit);
    if (run.end == platform::ChildRun::End::TimedOut) {
        log::debug(kAgentSessionTarget, "entire explain timed out after 3s", {{"checkpoint", checkpoint}});
        return std::nullopt;
    }
    // A non-zero exit or output that is not UTF-8 gives no summary, and so does output that is
    // only white space.
    if (!run.exited_with(0) || !platform::is_valid_utf8(run.out)) return std::nullopt;
    std::string summary = platform::trim_unicode(run.out);
    if (summary.empty()) return std::nullopt;
    return summary;
}

}  // namespace

std::vector<SessionEventRow> session_events_enrich(std::vector<state::BufferedSessionEvent> events) {
    std::vector<SessionEventRow> rows;
    rows.reserve(events.size());
    std::vector<std::size_t> asking;
    for (auto& event : events) {
        rows.push_back(SessionEventRow{event.sequence, std::move(event.event_type), std::move(event.payload), std::nullopt});
        // Only the row's index is kept here. The pointer is taken again below, once every row is
        // in place.
        if (named_checkpoint(rows.back())) asking.push_back(rows.size() - 1);
    }
    // Rows keep their buffer order, whichever explanation finishes first.
    std::vector<std::function<std::optional<std::string>()>> explanations;
    explanations.reserve(asking.size());
    for (std::size_t i : asking) {
        explanations.emplace_back([checkpoint = named_checkpoint(rows[i])] { return explain(*checkpoint); });
    }
    std::vector<std::optional<std::string>> summaries = run_bounded(std::move(explanations), kParallelExplains);
    // summaries[n] belongs to asking[n]. For example, if rows 1 and 3 of rows 0 to 4 ask,
    // summaries[0] goes to row 1 and summaries[1] to row 3.
    for (std::size_t n = 0; n < asking.size(); ++n) rows[asking[n]].prior_reasoning_summary = std::move(summaries[n]);
    return rows;
}

}  // namespace vantrel::tools
