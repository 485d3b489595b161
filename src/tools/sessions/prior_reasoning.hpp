#pragma once
// The upstream agent's reasoning added to polled session events: for each "context.received"
// event whose payload names a checkpoint, the checkpoint CLI's short explanation of it
// (`entire explain --checkpoint <id> --short`).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "serde/describe.hpp"
#include "state/session_registry.hpp"

namespace vantrel::tools {

// One polled event as the agent reads it.
struct SessionEventRow {
    std::uint64_t sequence = 0;
    std::string event_type;
    nlohmann::json payload;
    std::optional<std::string> prior_reasoning_summary;
};
inline auto describe(serde::of<SessionEventRow>) {
    return serde::record<SessionEventRow>(
        "SessionEventRow", serde::field("sequence", &SessionEventRow::sequence),
        serde::field("event_type", &SessionEventRow::event_type),
        serde::field("payload", &SessionEventRow::payload),
        serde::field("prior_reasoning_summary", &SessionEventRow::prior_reasoning_summary));
}

// One row per event, in the events' order. A summary is asked for only when the event is
// "context.received", its payload's entire_checkpoint_id is a text of 1 to 64 ASCII letters,
// digits, "-" and "_", and the CLI is installed; it is the CLI's standard output without white
// space at both ends, absent when the CLI fails, prints nothing or ill-formed UTF-8, or passes
// 3 seconds (it is then killed). At most four CLI runs at a time. Never fails; blocks.
std::vector<SessionEventRow> session_events_enrich(std::vector<state::BufferedSessionEvent> events);

}  // namespace vantrel::tools
