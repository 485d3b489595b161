// activate_effort: its input record, body and definition.

#include "tools/activate.hpp"

#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/tool.hpp"

namespace vantrel {

namespace tools {
namespace {

// Every member is a std::optional, so any of the three keys may be left out; the doc texts require
// query whenever effort_id is absent, a rule the record does not hold itself.
struct ActivateEffortInput {
    std::optional<std::string> query;
    std::optional<std::string> effort_id;
    // Accepts active, completed, cancelled or archived per its doc text, and has no effect once
    // effort_id is given.
    std::optional<std::string> status_filter;
};
// Pairs each JSON key with its member and doc text; the tag serde::of<ActivateEffortInput> makes
// this unnamed namespace an associated one, so argument-dependent lookup can find the overload.
inline auto describe(serde::of<ActivateEffortInput>) {
    return serde::record<ActivateEffortInput>(
        "ActivateEffortInput",
        serde::field("query", &ActivateEffortInput::query)
            .doc(R"(Natural-language description of the effort to activate.
Required when effort_id is not provided.
The tool scores all efforts by name and applies a confidence gate.)"),
        serde::field("effort_id", &ActivateEffortInput::effort_id)
            .doc(R"(Explicit effort ID to activate without scoring.
Use this after the user confirms a candidate from a disambiguation list.)"),
        serde::field("status_filter", &ActivateEffortInput::status_filter)
            .doc(R"(Optional status filter for the candidate search.
Accepted values: "active", "completed", "cancelled", "archived".
Ignored when effort_id is provided directly.)"));
}

ToolResult do_activate_effort(ToolCall& call, const ActivateEffortInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

// Registered under the "activate" module rather than the "efforts" module that the session and
// artifact tools use, so its span falls under a different target.
tools::ToolEntry tools::activate_effort_tool() {
    return tool<ActivateEffortInput>(
        "activate_effort",
        R"(Find and activate an effort from a natural-language description. Pass query to score all efforts by name match and apply a confidence gate. When confident, activates the effort and lands the agent in the latest active stage (registers a session, fetches the task list). When uncertain, returns a ranked candidate list — confirm with the user and call activate_effort again with effort_id. Pass effort_id directly to skip scoring after user confirmation. Read stage_inputs (upstream canonical, with a content preview) and check the `tasks` field before starting any work.)",
        do_activate_effort, {.module = "activate"});
}

}  // namespace vantrel
