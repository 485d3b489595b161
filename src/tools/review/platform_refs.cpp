// The platform-reference tools: input records, published definitions and bodies. None of these
// bodies opens a span of its own.

#include "tools/review/platform_refs.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/platform_capabilities.hpp"
#include "api/platform_refs.hpp"
#include "api/tasks.hpp"
#include "core/log.hpp"
#include "serde/describe.hpp"
#include "serde/write.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/tool.hpp"
#include "tools/artifacts/artifact_views.hpp"
#include "tools/artifacts/artifact_write.hpp"
#include "tools/context/context_fallback.hpp"

namespace vantrel {

// ---- list_platform_capabilities -------------------------------------------------------------

namespace tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::tool;

namespace {
// Input of list_platform_capabilities. When effort_id is absent the body falls back to the active
// effort, and if that is also unset the backend is asked with no effort.
struct ListPlatformCapabilitiesInput {
    std::optional<std::string> effort_id;
};
inline auto describe(serde::of<ListPlatformCapabilitiesInput>) {
    return serde::record<ListPlatformCapabilitiesInput>(
        "ListPlatformCapabilitiesInput",
        serde::field("effort_id", &ListPlatformCapabilitiesInput::effort_id)
            .doc(R"(Effort ID.  When provided, the response shows which platforms are
connected for that effort and their default_project_key.
Omit to use the active context.)"));
}

// Verb used in the three capability lines of each platform block.
std::string_view can(bool able) { return able ? "can" : "cannot"; }

// Builds the status tag placed after the platform name. Cases are tried in order: connected, then
// a linkable connector, then plain not connected.
std::string connection_status(const api::PlatformCapability& p) {
    if (p.connected) {
        // Example: a connected platform with default key "ABC" gives "[CONNECTED — project: ABC]";
        // without a key the tag is just "[CONNECTED]".
        return fmt::format("[CONNECTED{}]", p.default_project_key ? " — project: " + *p.default_project_key : "");
    }
    if (p.available_connector_id) {
        // The connector id is printed verbatim so the agent can pass it to connect_platform; a
        // connector without a name shows as "unnamed".
        return fmt::format(
            "[not connected — connector '{}' available ({}). Call connect_platform with this connector_id to wire it "
            "to the effort.]",
            p.available_connector_name.value_or("unnamed"), *p.available_connector_id);
    }
    return "[not connected]";
}

// The plain-text report: a header line, a blank line, then one five-line block per platform in
// the order given, each followed by a blank line; the text ends with one line feed.
std::string capabilities_report(const std::optional<std::string>& effort_id,
                                const std::vector<api::PlatformCapability>& platforms) {
    // Holds one string per output line, joined at the end.
    std::vector<std::string> entries;
    // The header ends with its own '\n', and the join adds another, which makes the blank line
    // after it.
    entries.push_back(fmt::format("Platform Capabilities (effort: {}):\n", effort_id.value_or("(no effort selected)")));
    for (const auto& p : platforms) {
        // Types are listed only for platforms that can create items and report at least one type;
        // a platform that cannot create never lists types, even if it has some.
        const bool list_types = p.can_create_ref && !p.object_types.empty();
        // Example: a connected platform named x with no key gives "x [CONNECTED]" as the block's
        // first line.
        entries.push_back(p.name + " " + connection_status(p));
        entries.push_back(fmt::format("  {} create new items{}", can(p.can_create_ref),
                                      list_types ? fmt::format(" (types: {})", fmt::join(p.object_types, ", ")) : ""));
        entries.push_back(fmt::format("  {} enrich links with metadata", can(p.can_enrich_ref)));
        entries.push_back(fmt::format("  {} poll live status", can(p.can_fetch_status)));
        entries.push_back(p.connector_required ? "  connector required"
                                               : "  no connector needed — link directly with link_platform_ref");
        // This empty entry becomes the blank line after each block; as the last entry, it makes
        // the text end with exactly one line feed.
        entries.emplace_back();
    }
    // fmt::join puts "\n" only between entries, so with no platforms the result is just the header
    // line.
    return fmt::format("{}", fmt::join(entries, "\n"));
}

// Reads the auth, settles the effort, asks the backend once and renders the list as plain text
// rather than JSON.
ToolResult do_list_platform_capabilities(ToolCall& call, const ListPlatformCapabilitiesInput& input) {
    const api::Auth auth = backend_auth(call.state());
    std::optional<std::string> effort_id = input.effort_id;
    // An explicit effort_id always wins; the context is read only when the input lacks one.
    if (!effort_id) effort_id = call.context().read([](const state::UserContext& c) { return c.active_effort_id; });
    // effort_id may still be empty here. It is passed on unset, and the header then reads "(no
    // effort selected)".
    const auto platforms = api::api_list_platform_capabilities(call.state().api_client, auth, effort_id);
    return ToolResult::text(capabilities_report(effort_id, platforms));
}
}  // namespace

ToolEntry list_platform_capabilities_tool() {
    return tool<ListPlatformCapabilitiesInput>(
        "list_platform_capabilities",
        R"(List all supported external platforms with their capabilities. Shows whether each platform is connected for the active effort and what operations are available (create items, enrich links, poll status). Call this before create_platform_ref or link_platform_ref to know which platforms are available and what 'platform' value to pass.)",
        do_list_platform_capabilities, {.module = "platform_refs", .spanned = false});
}

// ---- create_platform_ref --------------------------------------------------------------------

namespace {
// Input of create_platform_ref. Only title is required. task_id decides whether the body links the
// new ref to a task or suggests tasks.
struct CreatePlatformRefInput {
    std::string title;
    std::optional<std::string> platform;
    std::optional<std::string> object_type;
    std::optional<std::string> description;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::optional<std::string> task_id;
};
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

// Status value that marks a backend reply as a request to delegate to the agent; the delegation
// answer carries the same value.
constexpr std::string_view kAgentActionRequired = "agent_action_required";

// The member `key` of `reply` when the reply is an object holding it; nullptr otherwise.
const nlohmann::json* member(const nlohmann::json& reply, std::string_view key) {
    // A reply that is not an object, such as an array, string or null, has no members.
    if (!reply.is_object()) return nullptr;
    // find takes a std::string here, so the view is copied.
    const auto it = reply.find(std::string(key));
    // The pointer points into `reply` and stays valid only while that JSON lives unchanged.
    return it == reply.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const nlohmann::json& reply, std::string_view key) {
    const nlohmann::json* value = member(reply, key);
    // A member that exists but is not a string, such as a number or null, counts as absent.
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// The answer to a reply that says no connector is linked: numbered steps for the agent.
nlohmann::json delegation_answer(const nlohmann::json& reply) {
    // A missing or non-string platform falls back to a phrase so the sentences still read.
    const std::string platform = text_member(reply, "platform").value_or("the platform");
    std::string params;
    // Params are pretty-printed only when reply.action.params exists; otherwise the instruction
    // ends with an empty params section.
    if (const nlohmann::json* action = member(reply, "action"); action != nullptr) {
        if (const nlohmann::json* p = member(*action, "params"); p != nullptr)
            params = serde::to_text(*p, serde::Style::Pretty);
    }
    // Numbered steps in the order the agent must follow: find a connector, link it, then retry.
    std::string instruction;
    instruction += "No " + platform + " connector is linked to this effort. Do NOT reach for raw API credentials. Instead:\n";
    instruction += "1. Call list_connectors to find an existing " + platform + " connector in this workspace.\n";
    instruction += "2. Call connect_platform with platform=\"" + platform +
                   "\", the connector_id, and this effort's ID to link it (effort_id may be omitted if an active effort "
                   "is already set).\n";
    instruction += "3. Retry create_platform_ref — it will succeed once the connector is linked.\n\n";
    instruction += "If no connector exists at all, ask the user to set one up in the Vantrel UI first.\n\n";
    instruction += "Params for the item to create (use after connector is linked):\n";
    instruction += params;
    // The whole backend reply is kept under "raw", so nothing the backend sent is lost.
    return nlohmann::json{{"instruction", std::move(instruction)}, {"raw", reply}, {"status", kAgentActionRequired}};
}

// Creates the ref, then either turns a delegation reply into instructions or enriches a normal
// reply. The enrichment adds the external URL and either a task link or a task hint.
ToolResult do_create_platform_ref(ToolCall& call, const CreatePlatformRefInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // Effort and stage are resolved once and used both for creation and for the task-link hint
    // below.
    const auto ids = resolve_effort_and_stage(call.state(), call.context(), input.effort_id, input.stage_id);
    const api::ApiClient& client = call.state().api_client;
    nlohmann::json reply = api::api_create_platform_ref(
        client, auth, ids.effort_id, ids.stage_id,
        api::CreatePlatformRefBody{input.title, input.platform, input.object_type, input.description});
    // Comparing the optional with the constant is true only when "status" is a string equal to it.
    // A delegation reply returns before any task linking, so task_id is ignored in that case.
    if (text_member(reply, "status") == kAgentActionRequired) return pretty(delegation_answer(reply));

    // Extra fields gathered here are merged into the reply at the end.
    nlohmann::json added = nlohmann::json::object();
    const nlohmann::json* content = member(reply, "content_ref");
    // The content reference is copied into an optional, and the URL is added only when one can be
    // derived from the kind and the content.
    if (auto url = external_url_from_artifact_content(
            text_member(reply, "artifact_kind"),
            content != nullptr ? std::optional<nlohmann::json>(*content) : std::nullopt))
        added["external_url"] = std::move(*url);

    const std::optional<std::string> artifact_id = text_member(reply, "id");
    // With task_id given but no string "id" in the reply, no link can be made; the error goes into
    // the answer instead of being thrown.
    if (input.task_id && !artifact_id) {
        added["link_error"] = "artifact id missing from response";
    } else if (input.task_id) {
        // Link failures are caught, so the created ref is still returned and nothing here undoes
        // it. Exception types other than these two propagate.
        try {
            (void)api::post_task_artifact_link(client, auth, *input.task_id, *artifact_id, "produced");
            added["linked_task_id"] = *input.task_id;
        } catch (const api::ClientError& e) {
            // Only backend client errors are logged; an invalid id is just reported in the answer.
            log::warn(std::string(log::kTarget) + "::tools::platform_refs",
                      "platform_ref created but task link failed: " + e.text());
            added["link_error"] = e.text();
        } catch (const api::InvalidId& e) {
            added["link_error"] = e.what();
        }
    } else if (auto hint = build_task_link_hint(call.state().api_client, auth, ids.stage_id)) {
        // Assigns an empty array to the key and binds a reference to it, so candidates are
        // appended in place.
        nlohmann::json& list = added["task_link_hint"] = nlohmann::json::array();
        for (const auto& candidate : *hint) list.push_back({{"id", candidate.id}, {"title", candidate.title}});
    }
    // Added fields are merged only into an object reply; any other reply is returned as the
    // backend sent it, and the extras are dropped.
    if (reply.is_object()) {
        // An added key overwrites a reply member of the same name.
        for (auto& [key, value] : added.items()) reply[key] = std::move(value);
    }
    return pretty(reply);
}
}  // namespace

ToolEntry create_platform_ref_tool() {
    return tool<CreatePlatformRefInput>(
        "create_platform_ref",
        R"(Create an external platform artifact (Jira ticket, Figma design, etc.) and store it as a platform_ref in the active stage. Always call this tool first — do NOT reach for raw API credentials or local platform tools. If no connector is linked to this effort, the response will guide you to call list_connectors and connect_platform to wire one up, then retry. Supply task_id to atomically link the ref to the producing task — the task list is returned by set_active_stage, so task_id is always available without an extra call. Omit task_id only for intentionally standalone refs; when omitted and in-progress agent tasks exist, the response includes task_link_hint listing candidates.)",
        do_create_platform_ref,
        {.module = "platform_refs", .spanned = false, .ids = {"effort_id", "stage_id", "task_id"}});
}

// ---- link_platform_ref ----------------------------------------------------------------------

namespace {
struct LinkPlatformRefInput {
    // The trailing underscore is part of the field name, so callers send "ref_" as well.
    std::string ref_;
    std::optional<std::string> platform;
    std::optional<bool> is_canonical;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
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

// Links an existing item by key or URL, then echoes the stored artifact with a derived
// external_url when one can be built.
ToolResult do_link_platform_ref(ToolCall& call, const LinkPlatformRefInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const auto ids = resolve_effort_and_stage(call.state(), call.context(), input.effort_id, input.stage_id);
    const api::Artifact artifact = api::api_link_platform_ref(call.state().api_client, auth, ids.effort_id,
                                                              ids.stage_id, input.ref_, input.platform,
                                                              input.is_canonical.value_or(false));
    // The artifact is serialized and parsed back into JSON so that the extra external_url member
    // can be added to it.
    nlohmann::json answer = nlohmann::json::parse(serde::to_text(artifact));
    if (auto url = external_url_from_artifact_content(artifact.artifact_kind, artifact.content_ref))
        answer["external_url"] = std::move(*url);
    return pretty(answer);
}
}  // namespace

ToolEntry link_platform_ref_tool() {
    return tool<LinkPlatformRefInput>(
        "link_platform_ref",
        R"(Link an existing external artifact (Jira ticket, Figma file, etc.) to the active stage by key or URL. Works regardless of how the item was created — use this after create_platform_ref returns an agent_action_required delegation response.)",
        do_link_platform_ref, {.module = "platform_refs", .spanned = false, .ids = {"effort_id", "stage_id"}});
}

// ---- list_platform_refs ---------------------------------------------------------------------

namespace {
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

// Returns the backend's refs unchanged, wrapped together with their count.
ToolResult do_list_platform_refs(ToolCall& call, const ListPlatformRefsInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const auto ids = resolve_effort_and_stage(call.state(), call.context(), input.effort_id, input.stage_id);
    std::vector<nlohmann::json> refs =
        api::api_list_platform_refs(call.state().api_client, auth, ids.effort_id, ids.stage_id);
    // The count is taken before refs is moved into the answer.
    const std::size_t count = refs.size();
    return pretty(nlohmann::json{{"count", count}, {"refs", std::move(refs)}});
}
}  // namespace

ToolEntry list_platform_refs_tool() {
    return tool<ListPlatformRefsInput>(
        "list_platform_refs",
        R"(List all external platform artifacts (Jira tickets, Figma designs, etc.) linked to the active stage.)",
        do_list_platform_refs, {.module = "platform_refs", .spanned = false, .ids = {"effort_id", "stage_id"}});
}

// ---- get_platform_ref -----------------------------------------------------------------------

namespace {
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

ToolResult do_get_platform_ref(ToolCall& call, const GetPlatformRefInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const auto ids = resolve_effort_and_stage(call.state(), call.context(), input.effort_id, input.stage_id);
    // The backend's JSON is returned pretty-printed with nothing added.
    return pretty(
        api::api_get_platform_ref(call.state().api_client, auth, ids.effort_id, ids.stage_id, input.artifact_id));
}
}  // namespace

ToolEntry get_platform_ref_tool() {
    return tool<GetPlatformRefInput>(
        "get_platform_ref",
        R"(Get a single external platform artifact linked to the active stage.)",
        do_get_platform_ref,
        {.module = "platform_refs", .spanned = false, .ids = {"effort_id", "stage_id", "artifact_id"}});
}

// ---- unlink_platform_ref --------------------------------------------------------------------

namespace {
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

ToolResult do_unlink_platform_ref(ToolCall& call, const UnlinkPlatformRefInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const auto ids = resolve_effort_and_stage(call.state(), call.context(), input.effort_id, input.stage_id);
    // The answer is the same fixed JSON text whenever this call returns.
    api::api_unlink_platform_ref(call.state().api_client, auth, ids.effort_id, ids.stage_id, input.artifact_id);
    return ToolResult::text(R"({"status":"unlinked"})");
}
}  // namespace

ToolEntry unlink_platform_ref_tool() {
    return tool<UnlinkPlatformRefInput>(
        "unlink_platform_ref",
        R"(Remove a linked external platform artifact from the active stage. Does NOT delete the external item (Jira ticket, Figma file, etc.).)",
        do_unlink_platform_ref,
        {.module = "platform_refs", .spanned = false, .ids = {"effort_id", "stage_id", "artifact_id"}});
}

// ---- connect_platform -----------------------------------------------------------------------

namespace {
// Input of connect_platform. platform and connector_id are required, and default_project_key is
// passed to the backend as given.
struct ConnectPlatformInput {
    std::string platform;
    std::string connector_id;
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

// Links the connector for the resolved effort and reports the backend's status with a fixed
// message naming the platform and the effort.
ToolResult do_connect_platform(ToolCall& call, const ConnectPlatformInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // Only the effort is needed, resolved from the input or the call context alone.
    const std::string effort_id = resolve_effort_id(call.context(), input.effort_id);
    const api::PlatformConnectorStatus status = api::api_connect_platform(
        call.state().api_client, auth, effort_id,
        api::ConnectPlatformBody{input.platform, input.connector_id, input.default_project_key});
    // A missing default project key is written as JSON null rather than left out, so the key is
    // always present.
    return pretty(nlohmann::json{
        {"connected", status.connected},
        {"default_project_key", status.default_project_key ? nlohmann::json(*status.default_project_key) : nullptr},
        {"message", input.platform + " connector configured for effort " + effort_id +
                        ". create_platform_ref will now use the connector path."},
        {"platform", status.platform}});
}
}  // namespace

ToolEntry connect_platform_tool() {
    return tool<ConnectPlatformInput>(
        "connect_platform",
        R"(Associate an existing Vantrel connector with the active effort for a given platform (e.g. Jira). After connecting, create_platform_ref will use the connector's credentials instead of delegating to the agent.)",
        do_connect_platform, {.module = "platform_refs", .spanned = false, .ids = {"effort_id"}});
}
}  // namespace tools

}  // namespace vantrel
