// The platform-reference tools: input records, published definitions and bodies. None of these
// bodies opens a span of its own.

#include "tools/platform_refs.hpp"

#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- list_platform_capabilities -------------------------------------------------------------

namespace tools {
namespace {
// Input for list_platform_capabilities; its only field is a std::optional, so a call can leave it
// out and the record still reads as complete, with the empty optional standing for the active
// context.
struct ListPlatformCapabilitiesInput {
    std::optional<std::string> effort_id;
};
// The serde::of<T> parameter is unnamed and serves only to pick this overload for this input type;
// the record built here gives each field the name callers send and the doc text they are shown.
// Because the doc is a raw string literal, its line breaks and quotes reach callers as written,
// without escapes.
inline auto describe(serde::of<ListPlatformCapabilitiesInput>) {
    return serde::record<ListPlatformCapabilitiesInput>(
        "ListPlatformCapabilitiesInput",
        serde::field("effort_id", &ListPlatformCapabilitiesInput::effort_id)
            .doc(R"(Effort ID.  When provided, the response shows which platforms are
connected for that effort and their default_project_key.
Omit to use the active context.)"));
}

ToolResult do_list_platform_capabilities(ToolCall& call, const ListPlatformCapabilitiesInput&) {
    return not_available_yet(call);
}
}  // namespace

// Joins the input record, the published tool name, its description and the body into one entry.
// Spanned is set false here, as in every entry of this file, and the module tag "platform_refs"
// groups it with the other platform-ref entries.
ToolEntry list_platform_capabilities_tool() {
    return tool<ListPlatformCapabilitiesInput>(
        "list_platform_capabilities",
        R"(List all supported external platforms with their capabilities. Shows whether each platform is connected for the active effort and what operations are available (create items, enrich links, poll status). Call this before create_platform_ref or link_platform_ref to know which platforms are available and what 'platform' value to pass.)",
        do_list_platform_capabilities, {.module = "platform_refs", .spanned = false});
}

// ---- create_platform_ref --------------------------------------------------------------------

namespace {
// Only title is a plain string; the other six members are optionals, so the record can tell a
// value the caller left out from one given as empty.
struct CreatePlatformRefInput {
    std::string title;
    // Left empty, the platform is meant to come from the effort's configured connectors, as the
    // field doc tells callers.
    std::optional<std::string> platform;
    std::optional<std::string> object_type;
    std::optional<std::string> description;
    std::optional<std::string> effort_id;
    // Both effort_id and stage_id, when empty, stand for the active context rather than for any
    // particular effort or stage.
    std::optional<std::string> stage_id;
    // The doc ties this field to link_error in the response and to link_task_artifact for repair;
    // an empty value marks the ref as standalone.
    std::optional<std::string> task_id;
};
// Each field's doc is what callers read, so the examples inside it, such as the Jira issue type
// mapping, are text for callers and not logic the record applies.
inline auto describe(serde::of<CreatePlatformRefInput>) {
    return serde::record<CreatePlatformRefInput>(
        "CreatePlatformRefInput",
        serde::field("title", &CreatePlatformRefInput::title)
            .doc(R"(Human-readable title for the external item (e.g. "Add dark mode toggle").)"),
        serde::field("platform", &CreatePlatformRefInput::platform)
            .doc(R"(Platform to create on: "jira", "figma", etc.  Usually inferred from the
effort's configured connectors — omit unless you need to override.)"),
        serde::field("object_type", &CreatePlatformRefInput::object_type)
            .doc(R"(Item type hint: "ticket", "bug", "story", "design", "doc".
Mapped to the platform's native issue type (e.g. "Story" for Jira).)"),
        serde::field("description", &CreatePlatformRefInput::description)
            .doc(R"(Optional description added to the external item.)"),
        serde::field("effort_id", &CreatePlatformRefInput::effort_id)
            .doc(R"(Effort ID.  Omit to use the active context.)"),
        serde::field("stage_id", &CreatePlatformRefInput::stage_id)
            .doc(R"(Stage ID.  Omit to use the active context.)"),
        serde::field("task_id", &CreatePlatformRefInput::task_id)
            .doc(R"(ID of the task that produced this platform ref.  When provided, automatically
attempts to link the ref to the task — check link_error in the response if the
link fails, then call link_task_artifact to repair.
The task list is typically available from set_active_stage without an extra call.
Omit only for intentionally standalone refs.)"));
}

ToolResult do_create_platform_ref(ToolCall& call, const CreatePlatformRefInput&) { return not_available_yet(call); }
}  // namespace

// The description steers callers to list_connectors and connect_platform when no connector is
// linked, and then back here to retry, so those entries and this one are meant to be used as one
// sequence.
ToolEntry create_platform_ref_tool() {
    return tool<CreatePlatformRefInput>(
        "create_platform_ref",
        R"(Create an external platform artifact (Jira ticket, Figma design, etc.) and store it as a platform_ref in the active stage. Always call this tool first — do NOT reach for raw API credentials or local platform tools. If no connector is linked to this effort, the response will guide you to call list_connectors and connect_platform to wire one up, then retry. Supply task_id to atomically link the ref to the producing task — the task list is returned by set_active_stage, so task_id is always available without an extra call. Omit task_id only for intentionally standalone refs; when omitted and in-progress agent tasks exist, the response includes task_link_hint listing candidates.)",
        do_create_platform_ref, {.module = "platform_refs", .spanned = false});
}

// ---- link_platform_ref ----------------------------------------------------------------------

namespace {
// The member keeps its trailing underscore, and the field is described under the same name "ref_",
// so callers must send that exact key.
struct LinkPlatformRefInput {
    std::string ref_;
    std::optional<std::string> platform;
    // An optional<bool> separates "not given" from an explicit false; the doc tells callers that
    // leaving it out counts as false, the internal-draft case.
    std::optional<bool> is_canonical;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// The platform field's doc allows it to be left out only when ref_ is a recognisable Jira key;
// nothing in this record checks that condition.
inline auto describe(serde::of<LinkPlatformRefInput>) {
    return serde::record<LinkPlatformRefInput>(
        "LinkPlatformRefInput",
        serde::field("ref_", &LinkPlatformRefInput::ref_)
            .doc(R"(Key or URL of the external artifact to link (e.g. "DADI-67" or a Google Drive URL).)"),
        serde::field("platform", &LinkPlatformRefInput::platform)
            .doc(R"(Platform name: "jira", "google_drive", "notion", "figma", etc.
Omit only when `ref_` is a recognisable Jira key (e.g. "DADI-67").
Use list_platform_capabilities to see the full list of supported platforms.)"),
        serde::field("is_canonical", &LinkPlatformRefInput::is_canonical)
            .doc(R"(True = canonical candidate — set ONLY when this ref is the final stage output
ready to broadcast immediately. False (default) = internal draft.
For platform refs this is almost always false — an external item (Jira ticket,
Figma file) is typically context, not the stage's canonical output.)"),
        serde::field("effort_id", &LinkPlatformRefInput::effort_id)
            .doc(R"(Effort ID.  Omit to use the active context.)"),
        serde::field("stage_id", &LinkPlatformRefInput::stage_id)
            .doc(R"(Stage ID.  Omit to use the active context.)"));
}

ToolResult do_link_platform_ref(ToolCall& call, const LinkPlatformRefInput&) { return not_available_yet(call); }
}  // namespace

// The description sends callers here after create_platform_ref returns an agent_action_required
// delegation, so this entry finishes the delegated path of creating a ref.
ToolEntry link_platform_ref_tool() {
    return tool<LinkPlatformRefInput>(
        "link_platform_ref",
        R"(Link an existing external artifact (Jira ticket, Figma file, etc.) to the active stage by key or URL. Works regardless of how the item was created — use this after create_platform_ref returns an agent_action_required delegation response.)",
        do_link_platform_ref, {.module = "platform_refs", .spanned = false});
}

// ---- list_platform_refs ---------------------------------------------------------------------

namespace {
// Both members are optional, so an empty argument set means the active effort and stage.
struct ListPlatformRefsInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<ListPlatformRefsInput>) {
    return serde::record<ListPlatformRefsInput>(
        "ListPlatformRefsInput",
        serde::field("effort_id", &ListPlatformRefsInput::effort_id)
            .doc(R"(Effort ID.  Omit to use the active context.)"),
        serde::field("stage_id", &ListPlatformRefsInput::stage_id)
            .doc(R"(Stage ID.  Omit to use the active context.)"));
}

ToolResult do_list_platform_refs(ToolCall& call, const ListPlatformRefsInput&) { return not_available_yet(call); }
}  // namespace

// The description limits the listing to refs linked to the active stage; the optional effort_id
// and stage_id in the record are the way to point it at another effort or stage.
ToolEntry list_platform_refs_tool() {
    return tool<ListPlatformRefsInput>(
        "list_platform_refs",
        R"(List all external platform artifacts (Jira tickets, Figma designs, etc.) linked to the active stage.)",
        do_list_platform_refs, {.module = "platform_refs", .spanned = false});
}

// ---- get_platform_ref -----------------------------------------------------------------------

namespace {
// Only artifact_id is required; effort_id and stage_id choose where to look and default to the
// active context.
struct GetPlatformRefInput {
    std::string artifact_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<GetPlatformRefInput>) {
    return serde::record<GetPlatformRefInput>(
        "GetPlatformRefInput",
        serde::field("artifact_id", &GetPlatformRefInput::artifact_id)
            .doc(R"(Artifact ID of the platform_ref to fetch.)"),
        serde::field("effort_id", &GetPlatformRefInput::effort_id)
            .doc(R"(Effort ID.  Omit to use the active context.)"),
        serde::field("stage_id", &GetPlatformRefInput::stage_id)
            .doc(R"(Stage ID.  Omit to use the active context.)"));
}

ToolResult do_get_platform_ref(ToolCall& call, const GetPlatformRefInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry get_platform_ref_tool() {
    return tool<GetPlatformRefInput>(
        "get_platform_ref",
        R"(Get a single external platform artifact linked to the active stage.)",
        do_get_platform_ref, {.module = "platform_refs", .spanned = false});
}

// ---- unlink_platform_ref --------------------------------------------------------------------

namespace {
// Same shape as GetPlatformRefInput. The artifact_id doc states that removing the link leaves the
// external item itself untouched.
struct UnlinkPlatformRefInput {
    std::string artifact_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<UnlinkPlatformRefInput>) {
    return serde::record<UnlinkPlatformRefInput>(
        "UnlinkPlatformRefInput",
        serde::field("artifact_id", &UnlinkPlatformRefInput::artifact_id)
            .doc(R"(Artifact ID of the platform_ref to remove from this stage.
NOTE: This does NOT delete the external item (Jira ticket, etc.).)"),
        serde::field("effort_id", &UnlinkPlatformRefInput::effort_id)
            .doc(R"(Effort ID.  Omit to use the active context.)"),
        serde::field("stage_id", &UnlinkPlatformRefInput::stage_id)
            .doc(R"(Stage ID.  Omit to use the active context.)"));
}

ToolResult do_unlink_platform_ref(ToolCall& call, const UnlinkPlatformRefInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry unlink_platform_ref_tool() {
    return tool<UnlinkPlatformRefInput>(
        "unlink_platform_ref",
        R"(Remove a linked external platform artifact from the active stage. Does NOT delete the external item (Jira ticket, Figma file, etc.).)",
        do_unlink_platform_ref, {.module = "platform_refs", .spanned = false});
}

// ---- connect_platform -----------------------------------------------------------------------

namespace {
// Two required strings, platform and connector_id, plus an optional project key and an optional
// effort.
struct ConnectPlatformInput {
    std::string platform;
    std::string connector_id;
    // Per its doc, the key is kept as the default used later when items are created, for example
    // the project prefix on Jira.
    std::optional<std::string> default_project_key;
    std::optional<std::string> effort_id;
};
inline auto describe(serde::of<ConnectPlatformInput>) {
    return serde::record<ConnectPlatformInput>(
        "ConnectPlatformInput",
        serde::field("platform", &ConnectPlatformInput::platform)
            .doc(R"(Platform to connect: "jira", "figma", etc.)"),
        serde::field("connector_id", &ConnectPlatformInput::connector_id)
            .doc(R"(UUID of an existing Vantrel connector with credentials for this platform.)"),
        serde::field("default_project_key", &ConnectPlatformInput::default_project_key)
            .doc(R"(Optional default project key used when creating items (e.g. "DADI" for Jira).)"),
        serde::field("effort_id", &ConnectPlatformInput::effort_id)
            .doc(R"(Effort ID.  Omit to use the active context.)"));
}

ToolResult do_connect_platform(ToolCall& call, const ConnectPlatformInput&) { return not_available_yet(call); }
}  // namespace

// The description tells callers that once this succeeds, create_platform_ref uses the connector's
// credentials instead of delegating, so the order of calls is connect first and create afterwards.
ToolEntry connect_platform_tool() {
    return tool<ConnectPlatformInput>(
        "connect_platform",
        R"(Associate an existing Vantrel connector with the active effort for a given platform (e.g. Jira). After connecting, create_platform_ref will use the connector's credentials instead of delegating to the agent.)",
        do_connect_platform, {.module = "platform_refs", .spanned = false});
}
}  // namespace tools

}  // namespace vantrel
