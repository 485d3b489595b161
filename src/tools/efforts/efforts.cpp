// The effort tools. Each tool is its input record, its description and its body, side by side.
// An omitted effort id is taken from the working context by the body; the records only make the
// field optional.

#include "tools/efforts/efforts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/bodies.hpp"
#include "api/efforts.hpp"
#include "api/shared_records.hpp"
#include "serde/describe.hpp"
#include "serde/write.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/tool.hpp"
#include "tools/context/context_fallback.hpp"
#include "tools/efforts/effort_views.hpp"

namespace vantrel::tools {

using api::LinkResolutionInput;
using state::ToolEntry;
using state::ToolResult;
using toolkit::Answer;
using toolkit::ToolCall;
using toolkit::backend_auth;
using toolkit::normalize_status_filter;
using toolkit::pretty;
using toolkit::put;
using toolkit::tool;
using toolkit::web_base;

namespace {

// Spans of these bodies have the target "vantrel_tool::tools::efforts".
constexpr std::string_view kModule = "efforts";

// Field texts that both creation paths share.
constexpr std::string_view kNewEffortNameDoc = R"(Human-readable name for the new effort.)";
// Serves as the description doc of both creation input records, so changing it changes both
// schemas.
constexpr std::string_view kNewEffortDescriptionDoc = R"(Optional description.)";

// ---- list_efforts ---------------------------------------------------------------------------

struct ListEffortsInput {
    // A given value goes through normalize_status_filter before reaching api_list_efforts, so the
    // raw text is not sent as typed.
    std::optional<std::string> status;
};
// The doc is a raw string, so its line break before "running" is part of the schema text the agent
// reads.
inline auto describe(serde::of<ListEffortsInput>) {
    return serde::record<ListEffortsInput>(
        "ListEffortsInput",
        serde::field("status", &ListEffortsInput::status)
            .doc(R"(Optional status filter. Valid values: "active" (in-progress), "completed", "cancelled", "archived".
"running" is accepted as an alias for "active".)"));
}

// Steers an agent whose intent is ambiguous toward activate_effort or find_or_create_effort
// instead of guessing an id from this list.
constexpr const char* kListEffortsDescription =
    R"(List efforts. Optional status filter (active/completed/cancelled/archived). "running" is accepted as an alias for "active". When the user's intent is ambiguous, use activate_effort (to open an existing effort) or find_or_create_effort (to start or resume work) instead of guessing an ID — those tools score, disambiguate, and land the agent in a single call.)";

// backend_auth runs first, as in get_effort, so a signed-out caller hears that before any request;
// a backend failure rises out of the body uncaught.
ToolResult do_list_efforts(ToolCall& call, const ListEffortsInput& input) {
    state::AppState& state = call.state();
    const api::Auth auth = backend_auth(state);
    std::vector<api::EffortSummary> efforts =
        api::api_list_efforts(state.api_client, auth, normalize_status_filter(input.status));
    Answer answer;
    // The answer is an object with a single member "efforts": an array in the backend's order,
    // with each summary's author dropped.
    put(answer, "efforts", collect_effort_list_entries(std::move(efforts)));
    return pretty(answer);
}
}  // namespace

ToolEntry list_efforts_tool() {
    return tool<ListEffortsInput>("list_efforts", kListEffortsDescription, do_list_efforts, {.module = kModule});
}

// ---- get_effort -----------------------------------------------------------------------------

namespace {
struct GetEffortInput {
    std::optional<std::string> effort_id;
};
inline auto describe(serde::of<GetEffortInput>) {
    return serde::record<GetEffortInput>(
        "GetEffortInput",
        serde::field("effort_id", &GetEffortInput::effort_id)
            .doc(R"(Effort ID to fetch.  Omit to use the active effort from context.)"));
}

constexpr const char* kGetEffortDescription = R"(Fetch effort details. Omit effort_id to use the active context.)";

// One effort's main facts and its web link. A category is left out when absent.
struct EffortDetails {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> status;
    std::optional<api::CategoryType> flow_category_type;
    std::optional<bool> is_done;
    // Always filled, even when name and status are null, since it needs only the returned id.
    std::string vantrel_url;
};
inline auto describe(serde::of<EffortDetails>) {
    return serde::record<EffortDetails>(
        "EffortDetails",
        serde::field("id", &EffortDetails::id),
        serde::field("name", &EffortDetails::name),
        serde::field("status", &EffortDetails::status),
        serde::field("flow_category_type", &EffortDetails::flow_category_type).skip_if_absent(),
        serde::field("is_done", &EffortDetails::is_done),
        serde::field("vantrel_url", &EffortDetails::vantrel_url));
}

ToolResult do_get_effort(ToolCall& call, const GetEffortInput& input) {
    state::AppState& state = call.state();
    // The token comes first: a signed-out caller hears that before any missing-id guidance.
    const api::Auth auth = backend_auth(state);
    const std::string effort_id = resolve_effort_id(call.context(), input.effort_id);
    // Any error from the fetch rises out of the body; nothing here catches it.
    api::Effort effort = api::api_get_effort(state.api_client, auth, effort_id);
    // The link names the effort the backend returned.
    std::string link = std::string(web_base(state)) + "/efforts/" + effort.id;
    // The link is built on the line above because effort.id is moved here; swapping the two would
    // read a moved-from id. The members are positional and must follow EffortDetails' declaration
    // order.
    const EffortDetails details{std::move(effort.id),      std::move(effort.name), std::move(effort.status),
                                effort.flow_category_type, effort.is_done,         std::move(link)};
    return pretty(details);
}
}  // namespace

ToolEntry get_effort_tool() {
    // get_effort and cancel_effort list effort_id under .ids, while the list and creation entries
    // list none.
    return tool<GetEffortInput>("get_effort", kGetEffortDescription, do_get_effort,
                                {.module = kModule, .ids = {"effort_id"}});
}

// ---- cancel_effort --------------------------------------------------------------------------

namespace {
struct CancelEffortInput {
    std::optional<std::string> effort_id;
};
inline auto describe(serde::of<CancelEffortInput>) {
    return serde::record<CancelEffortInput>(
        "CancelEffortInput",
        serde::field("effort_id", &CancelEffortInput::effort_id)
            .doc(R"(ID of the effort to cancel.  Omit to use the active effort from context.)"));
}

constexpr const char* kCancelEffortDescription =
    R"(Cancel a running effort. Omit effort_id to use active context. Write operation — always live.)";

// What the backend reports of the cancelled effort.
struct CancelledEffort {
    std::string id;
    // No skip_if_absent, so a missing status is written as null rather than left out.
    std::optional<std::string> status;
};
inline auto describe(serde::of<CancelledEffort>) {
    return serde::record<CancelledEffort>("CancelledEffort", serde::field("id", &CancelledEffort::id),
                                          serde::field("status", &CancelledEffort::status));
}

// The working context is left as it is, also when it points at the cancelled effort.
ToolResult do_cancel_effort(ToolCall& call, const CancelEffortInput& input) {
    state::AppState& state = call.state();
    const api::Auth auth = backend_auth(state);
    // The id is resolved after auth, the same order as get_effort, so a signed-out caller is told
    // that first.
    const std::string effort_id = resolve_effort_id(call.context(), input.effort_id);
    // Only the id and status of the returned effort reach the answer; everything else is dropped.
    api::Effort effort = api::api_cancel_effort(state.api_client, auth, effort_id);
    const CancelledEffort cancelled{std::move(effort.id), std::move(effort.status)};
    return pretty(cancelled);
}
}  // namespace

ToolEntry cancel_effort_tool() {
    return tool<CancelEffortInput>("cancel_effort", kCancelEffortDescription, do_cancel_effort,
                                   {.module = kModule, .ids = {"effort_id"}});
}

// ---- creation, shared by create_effort and create_effort_from_version ---------------------

namespace {
// Placed into every creation answer as `tip`, since neither creation tool changes the working
// context.
constexpr std::string_view kCreatedEffortTip =
    "Call set_active_effort with this effort's id to switch your active context to it. Always share the "
    "vantrel_url with the user so they can follow the effort in the web UI.";

// The answer of both creating tools.
struct EffortCreatedOutput {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> status;
    std::optional<std::string> flow_version_id;
    std::string tip;
    std::string vantrel_url;
};
inline auto describe(serde::of<EffortCreatedOutput>) {
    return serde::record<EffortCreatedOutput>(
        "EffortCreatedOutput",
        serde::field("id", &EffortCreatedOutput::id),
        serde::field("name", &EffortCreatedOutput::name),
        serde::field("status", &EffortCreatedOutput::status),
        serde::field("flow_version_id", &EffortCreatedOutput::flow_version_id),
        serde::field("tip", &EffortCreatedOutput::tip),
        serde::field("vantrel_url", &EffortCreatedOutput::vantrel_url));
}

// Posts the new effort and composes the answer. The new effort is not made active: the tip
// tells the agent how to switch to it. Failures rise as the ClientError that caused them.
EffortCreatedOutput create_effort_with_guidance(state::AppState& state, const api::CreateEffortBody& body) {
    // backend_auth runs before the POST, so a signed-out caller is stopped before any effort is
    // created.
    const api::Auth auth = backend_auth(state);
    api::Effort effort = api::api_create_effort(state.api_client, auth, body);
    // Built before effort.id is moved into the output below; the id is the one the backend
    // assigned.
    std::string link = std::string(web_base(state)) + "/efforts/" + effort.id;
    // Positional: the order must match EffortCreatedOutput's members, and the tip is copied from
    // its constant on each call.
    return EffortCreatedOutput{std::move(effort.id),   std::move(effort.name),     std::move(effort.status),
                               std::move(effort.flow_version_id), std::string(kCreatedEffortTip), std::move(link)};
}

// Both creating tools end here, so they answer with the same record, pretty-printed.
ToolResult created_effort_answer(state::AppState& state, const api::CreateEffortBody& body) {
    return pretty(create_effort_with_guidance(state, body));
}
}  // namespace

// ---- create_effort --------------------------------------------------------------------------

namespace {
struct CreateEffortInput {
    // Value-initialized, so the member holds the enum's zero value until the input is read into
    // it.
    api::CategoryType category_type{};
    std::string name;
    std::optional<std::string> description;
    // Forwarded as given: absent stays absent in the body, and an empty list is sent as an empty
    // list.
    std::optional<std::vector<LinkResolutionInput>> link_resolutions;
};
// The record doc and the field docs form the input schema the agent reads; the category doc lists
// the five categories and how each resolves to a flow.
inline auto describe(serde::of<CreateEffortInput>) {
    return serde::record<CreateEffortInput>(
        "CreateEffortInput",
        serde::field("category_type", &CreateEffortInput::category_type)
            .doc(R"(The category of work, which selects the flow to run:
  feature     — a new capability.
  bugfix      — fix broken behavior.
  improvement — enhance something that already exists.
  spike       — a timeboxed investigation/exploration.
  prototype   — a throwaway proof of concept.
Resolves to your {category} flow (your personal fork if you have one,
else the workspace default).)"),
        serde::field("name", &CreateEffortInput::name).doc(kNewEffortNameDoc),
        serde::field("description", &CreateEffortInput::description).doc(kNewEffortDescriptionDoc),
        serde::field("link_resolutions", &CreateEffortInput::link_resolutions)
            .doc(R"(Required when the resolved flow declares link inputs (cross-effort artifact
slots). Read `link_inputs` from list_my_categories for the resolved flow —
one entry here per declared label. If a required label is missing the API
returns 422 listing the labels; supply them and retry.)"))
        .doc(R"(Category-first effort creation (the normal path).

Phase 3: a flow is a (category, owner) pair, so creating an effort means
naming a category; the server resolves it to the caller's flow (personal fork
if any, else the workspace default) and takes that flow's latest published
version. `find_or_create_effort` calls this internally after inferring the
category.)");
}

// Tells the agent that creation does not pin any context: set_active_stage on the first stage is
// the next step.
constexpr const char* kCreateEffortDescription =
    R"(Start a new effort for a category of work (feature, bugfix, improvement, spike, or prototype). The server resolves the category to your flow — your personal fork if you have one, else the workspace default — and runs its latest published version. Prefer find_or_create_effort when the work might already exist as an effort; it infers the category and calls this for you. If the resolved flow declares link inputs (see link_inputs in list_my_categories), pass link_resolutions or the API returns 422 listing the required labels. After creation, call set_active_stage on the first stage to pin context and register an agent session.)";

ToolResult do_create_effort(ToolCall& call, const CreateEffortInput& input) {
    // The flow-version slot is left absent so the backend resolves the category.
    // create_effort_from_version fills that slot and leaves the category absent instead, so each
    // body names exactly one of the two.
    const api::CreateEffortBody body{std::nullopt, input.category_type, input.name, input.description,
                                     input.link_resolutions};
    return created_effort_answer(call.state(), body);
}
}  // namespace

// Sets no .spanned, unlike create_effort_from_version, whose entry turns spans off.
ToolEntry create_effort_tool() {
    return tool<CreateEffortInput>("create_effort", kCreateEffortDescription, do_create_effort, {.module = kModule});
}

// ---- create_effort_from_version -------------------------------------------------------------

namespace {
struct CreateEffortFromVersionInput {
    // Required in the record and sent unchecked; the version's link inputs are not looked up here.
    std::string flow_version_id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::vector<LinkResolutionInput>> link_resolutions;
};
inline auto describe(serde::of<CreateEffortFromVersionInput>) {
    return serde::record<CreateEffortFromVersionInput>(
        "CreateEffortFromVersionInput",
        serde::field("flow_version_id", &CreateEffortFromVersionInput::flow_version_id)
            .doc(R"(The exact flow version ID to instantiate. Get it from list_flow_versions.)"),
        serde::field("name", &CreateEffortFromVersionInput::name).doc(kNewEffortNameDoc),
        serde::field("description", &CreateEffortFromVersionInput::description)
            .doc(kNewEffortDescriptionDoc),
        serde::field("link_resolutions", &CreateEffortFromVersionInput::link_resolutions)
            .doc(R"(Required when any stage in the flow version has non-empty link_inputs.
Inspect stages[].link_inputs in the list_flow_versions response — one entry
here per declared label, or the API returns 422.)"))
        .doc(R"(Advanced effort creation from an explicit flow version (override path).

Use only when the user has picked a specific flow version from a chooser. The
normal path is `create_effort` with a category.)");
}

constexpr const char* kCreateEffortFromVersionDescription =
    R"(Advanced: start an effort from a specific flow version ID (override path). Use this only when the user has explicitly picked a flow version from a chooser; otherwise use create_effort with a category. If any stage has non-empty link_inputs, pass link_resolutions or the API returns 422. After creation, call set_active_stage on the first stage.)";

// Nothing is checked here (empty texts, the version's declared labels): the backend decides.
ToolResult do_create_effort_from_version(ToolCall& call, const CreateEffortFromVersionInput& input) {
    // Copies the input's strings into the body, since the input is const; the category slot is
    // left absent.
    const api::CreateEffortBody body{input.flow_version_id, std::nullopt, input.name, input.description,
                                     input.link_resolutions};
    return created_effort_answer(call.state(), body);
}
}  // namespace

// The body opens no span of its own.
ToolEntry create_effort_from_version_tool() {
    return tool<CreateEffortFromVersionInput>("create_effort_from_version", kCreateEffortFromVersionDescription,
                                              do_create_effort_from_version, {.module = kModule, .spanned = false});
}

}  // namespace vantrel::tools
