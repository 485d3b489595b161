// The artifact tools. Each tool is its input record, its description and its body, side by side.
// Omitted effort, stage and artifact ids are taken from the working context by the bodies; the
// records only make the fields optional.

#include "tools/artifacts/artifacts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "api/artifacts.hpp"
#include "api/stages.hpp"
#include "api/tasks.hpp"
#include "core/log.hpp"
#include "db/schema.hpp"
#include "mcp/protocol.hpp"
#include "platform/app_data.hpp"
#include "serde/describe.hpp"
#include "serde/log_form.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/tool.hpp"
#include "tools/artifacts/artifact_views.hpp"
#include "tools/artifacts/artifact_write.hpp"
#include "tools/context/context_docs.hpp"
#include "tools/context/context_fallback.hpp"
#include "tools/efforts/stage_views.hpp"
#include "tools/sessions/checkpoint_capture.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::Answer;
using toolkit::ToolCall;
using toolkit::ToolError;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::put;
using toolkit::require_path_id;
using toolkit::tool;
using toolkit::web_base;

namespace {

// Spans of these bodies have the target "vantrel_tool::tools::efforts".
constexpr std::string_view kModule = "efforts";
// Defines the artifact tools, each registered through tool() with a serde-described input record,
// a description string and a body. Nearly every body starts with begin_stage_call, which gets the
// token and the effort and stage, then makes one backend request through the state's api_client
// and prints the result with pretty. The create, upload, update and republish bodies store the new
// artifact in the call's context as the active one, so later calls that omit artifact_id act on
// it. update_artifact passes its write to create_artifact_body, so both tools share the inline
// limit, the canonical check, the checkpoint and the log span. upload_artifact reads a local file,
// guarded by type, size and ownership checks, before any request is made.
constexpr std::string_view kTarget = "vantrel_tool::tools::efforts";

// The most inline text one write carries: 500 KB.
constexpr std::size_t kInlineLimit = 500 * 1024;
// The largest file an upload reads: 2 MB.
constexpr std::size_t kUploadLimit = 2 * 1024 * 1024;

// Every write names the program as its agent.
constexpr std::string_view kAgentId = "vantrel-tool";

// What each body starts with, in this order: a usable token, a copy of the active workspace id,
// then the effort and stage (given, or from the working context).
struct StageCall {
    // The token and workspace that every backend request of the body is made with.
    api::Auth auth;
    // The effort and stage ids the body works on: the ones given in the input, or else the ones
    // from the working context.
    ResolvedEffortStage ids;
};
// The auth is taken before the ids are resolved. Both values are moved into the result, which each
// body unpacks with a structured binding.
StageCall begin_stage_call(ToolCall& call, const std::optional<std::string>& effort_id,
                           const std::optional<std::string>& stage_id) {
    // Reads the program state, which can include refreshing the token, before any id is looked at.
    api::Auth auth = backend_auth(call.state());
    // Either id may be absent in the input; the resolver fills it from the context, which is kept
    // per call.
    ResolvedEffortStage ids = resolve_effort_and_stage(call.state(), call.context(), effort_id, stage_id);
    return StageCall{std::move(auth), std::move(ids)};
}

// Field texts that several records share.
constexpr std::string_view kArtifactNameDoc = R"(Human-readable artifact name.)";
// Used by the create, update and republish records. The default it names is applied where the
// content_ref is built, not by the record.
constexpr std::string_view kTextFormatDoc = R"(Text format: "markdown" (default) or "plain".)";
// Shared by the create, upload and update records; the rule about one unbroadcast canonical per
// stage is enforced by the backend, not by these bodies.
constexpr std::string_view kIsCanonicalDoc =
    R"(True = the stage's canonical output, ready to broadcast. False (default) =
internal/context material that does not advance the effort.
Only one unbroadcast canonical can exist per stage at a time.)";
// Shared by the create and upload records. The update record has its own text because there the
// family id is required.
constexpr std::string_view kNewVersionFamilyDoc = R"(Supply to add a new version to an existing artifact family.
Omit to create a brand-new artifact family.)";

// ---- list_artifacts -------------------------------------------------------------------------

struct ListArtifactsInput {
    // Absent means the effort comes from the working context.
    std::optional<std::string> effort_id;
    // Absent means the stage comes from the working context.
    std::optional<std::string> stage_id;
};
// Names the record and its fields with their docs; these field names are the keys the tool accepts
// as input.
inline auto describe(serde::of<ListArtifactsInput>) {
    return serde::record<ListArtifactsInput>(
        "ListArtifactsInput",
        serde::field("effort_id", &ListArtifactsInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &ListArtifactsInput::stage_id).doc(kStageIdDoc));
}

// Text the tool is registered with, which is what a caller reads.
constexpr const char* kListArtifactsDescription = R"(List artifacts for a stage. Omit IDs to use active context.)";

// Lists the artifacts of the resolved stage and echoes the effort and stage ids that were actually
// used, so a caller that omitted them can see which stage the list came from.
ToolResult do_list_artifacts(ToolCall& call, const ListArtifactsInput& input) {
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    std::vector<ArtifactListEntry> entries = collect_artifact_list_entries(
        api::api_list_stage_artifacts(call.state().api_client, auth, ids.effort_id, ids.stage_id));
    // Built as a JSON object whose keys follow the order of the put calls below.
    Answer answer = Answer::object();
    // The resolved id, not the input field, which may have been absent.
    put(answer, "effort_id", ids.effort_id);
    put(answer, "stage_id", ids.stage_id);
    // The entries have already been reduced to their list form by collect_artifact_list_entries.
    put(answer, "artifacts", entries);
    // pretty prints the object as indented text.
    return pretty(answer);
}
}  // namespace

// Registers the tool under the efforts module and names the input fields that carry ids.
ToolEntry list_artifacts_tool() {
    return tool<ListArtifactsInput>("list_artifacts", kListArtifactsDescription, do_list_artifacts,
                                    {.module = kModule, .ids = {"effort_id", "stage_id"}});
}

// ---- get_artifact ---------------------------------------------------------------------------

namespace {
// Like the list record, but it also has an artifact id that can fall back to the context.
struct GetArtifactInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    // Absent means the active artifact stored by an earlier write or selection.
    std::optional<std::string> artifact_id;
};
// The artifact_id doc has two spaces after its full stop, as it stands.
inline auto describe(serde::of<GetArtifactInput>) {
    return serde::record<GetArtifactInput>(
        "GetArtifactInput",
        serde::field("effort_id", &GetArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &GetArtifactInput::stage_id).doc(kStageIdDoc),
        serde::field("artifact_id", &GetArtifactInput::artifact_id)
            .doc(R"(Artifact ID.  Omit to use the active artifact from context.)"));
}

// Description the get_artifact tool is registered with.
constexpr const char* kGetArtifactDescription =
    R"(Fetch full artifact details including content. Omit IDs to use active context.)";

// One artifact as get_artifact shows it: no family, version numbers or link.
struct GetArtifactOutput {
    // The only field that is always present; every other field is optional.
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> artifact_label;
    // Copied by value from the fetched artifact; it is not moved, because it is a plain number.
    std::optional<std::int64_t> internal_version;
    std::optional<bool> is_canonical;
    std::optional<std::string> published_at;
    std::optional<std::string> review_status;
    // Kept as raw JSON, because its shape depends on the artifact kind.
    std::optional<nlohmann::json> content_ref;
    // Not sent by the backend: it is derived from the kind and the content_ref. It is the only
    // field left out of the output entirely when absent.
    std::optional<std::string> external_url;
};
// Field order here is the order of the keys in the printed output.
inline auto describe(serde::of<GetArtifactOutput>) {
    return serde::record<GetArtifactOutput>(
        "GetArtifactOutput",
        serde::field("id", &GetArtifactOutput::id),
        serde::field("name", &GetArtifactOutput::name),
        serde::field("artifact_kind", &GetArtifactOutput::artifact_kind),
        serde::field("artifact_label", &GetArtifactOutput::artifact_label),
        serde::field("internal_version", &GetArtifactOutput::internal_version),
        serde::field("is_canonical", &GetArtifactOutput::is_canonical),
        serde::field("published_at", &GetArtifactOutput::published_at),
        serde::field("review_status", &GetArtifactOutput::review_status),
        serde::field("content_ref", &GetArtifactOutput::content_ref),
        serde::field("external_url", &GetArtifactOutput::external_url).skip_if_absent());
}

// Resolves the stage first and the artifact id second, fetches the artifact, then moves its fields
// into the smaller output record.
ToolResult do_get_artifact(ToolCall& call, const GetArtifactInput& input) {
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    // Throws, through resolve_artifact_id, when neither the input nor the context names an
    // artifact.
    const std::string artifact_id = resolve_artifact_id(call.context(), input.artifact_id);
    // Not const: its strings are moved out below.
    api::Artifact a =
        api::api_get_stage_artifact(call.state().api_client, auth, ids.effort_id, ids.stage_id, artifact_id);
    // Has to run before the output is built, because the output takes artifact_kind and
    // content_ref by move; computed afterwards, it would see moved-from values.
    std::optional<std::string> external_url = external_url_from_artifact_content(a.artifact_kind, a.content_ref);
    // The initialiser order must match the member order of GetArtifactOutput, since this is
    // aggregate initialisation.
    const GetArtifactOutput output{std::move(a.id),        std::move(a.name),         std::move(a.artifact_kind),
                                   std::move(a.artifact_label), a.internal_version, a.is_canonical,
                                   std::move(a.published_at), std::move(a.review_status), std::move(a.content_ref),
                                   std::move(external_url)};
    // Prints the record through its describe() fields.
    return pretty(output);
}
}  // namespace

// Three id fields, artifact_id among them.
ToolEntry get_artifact_tool() {
    return tool<GetArtifactInput>("get_artifact", kGetArtifactDescription, do_get_artifact,
                                  {.module = kModule, .ids = {"effort_id", "stage_id", "artifact_id"}});
}

// ---- list_artifact_versions -----------------------------------------------------------------

namespace {
// Effort and stage can fall back to the context; the family id cannot.
struct ListArtifactVersionsInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    // Required: a plain string, so the context never supplies it.
    std::string artifact_family_id;
};
// The family doc names the id shared by all versions of one artifact.
inline auto describe(serde::of<ListArtifactVersionsInput>) {
    return serde::record<ListArtifactVersionsInput>(
        "ListArtifactVersionsInput",
        serde::field("effort_id", &ListArtifactVersionsInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &ListArtifactVersionsInput::stage_id).doc(kStageIdDoc),
        serde::field("artifact_family_id", &ListArtifactVersionsInput::artifact_family_id)
            .doc(R"(The artifact family ID (stable UUID shared by all versions of one artifact).)"));
}

// The newest-first order is the backend's; this body does not sort.
constexpr const char* kListArtifactVersionsDescription =
    R"(List all versions of an artifact family (git log style). Returns newest first. Use diff_artifacts to compare any two by their row IDs.)";

// Fetches the family's versions in the resolved stage and reduces each one to its entry form.
ToolResult do_list_artifact_versions(ToolCall& call, const ListArtifactVersionsInput& input) {
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    // The family id goes to the backend as it was given.
    std::vector<ArtifactVersionEntry> versions = collect_artifact_version_entries(api::api_list_artifact_versions(
        call.state().api_client, auth, ids.effort_id, ids.stage_id, input.artifact_family_id));
    Answer answer = Answer::object();
    // Echoed from the input, because the versions are listed under it.
    put(answer, "artifact_family_id", input.artifact_family_id);
    // Kept in the order the backend returned.
    put(answer, "versions", versions);
    return pretty(answer);
}
}  // namespace

// Registered with the family id among its id fields.
ToolEntry list_artifact_versions_tool() {
    return tool<ListArtifactVersionsInput>("list_artifact_versions", kListArtifactVersionsDescription,
                                           do_list_artifact_versions,
                                           {.module = kModule, .ids = {"effort_id", "stage_id", "artifact_family_id"}});
}

// ---- diff_artifacts -------------------------------------------------------------------------

namespace {
// Both row ids are required; only effort and stage can come from the context.
struct DiffArtifactsInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    // Meant as the older version; the body passes it in first position and does not check the
    // order.
    std::string artifact_id_a;
    // Meant as the newer version, passed in second position.
    std::string artifact_id_b;
};
// The docs of the row id fields say which side is before and which is after.
inline auto describe(serde::of<DiffArtifactsInput>) {
    return serde::record<DiffArtifactsInput>(
        "DiffArtifactsInput",
        serde::field("effort_id", &DiffArtifactsInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &DiffArtifactsInput::stage_id).doc(kStageIdDoc),
        serde::field("artifact_id_a", &DiffArtifactsInput::artifact_id_a)
            .doc(R"(Row UUID of the older ("before") artifact version.)"),
        serde::field("artifact_id_b", &DiffArtifactsInput::artifact_id_b)
            .doc(R"(Row UUID of the newer ("after") artifact version.)"));
}

// Description the diff_artifacts tool is registered with.
constexpr const char* kDiffArtifactsDescription =
    R"(Diff two artifact versions by their row IDs. Pass older version as A and newer as B. Returns unified diff for inline_text; field delta for all kinds.)";

// The backend's diff as it came, its field_delta members in ascending key order.
ToolResult do_diff_artifacts(ToolCall& call, const DiffArtifactsInput& input) {
    // Resolves the stage only; neither row id is looked up in the context.
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    // A and B are passed to the backend in the order they were given, so swapping them reverses
    // the diff.
    const api::ArtifactDiff diff = api::api_diff_artifacts(call.state().api_client, auth, ids.effort_id, ids.stage_id,
                                                           input.artifact_id_a, input.artifact_id_b);
    // Printed through the ArtifactDiff description, with no reshaping.
    return pretty(diff);
}
}  // namespace

// Four id fields, both row ids among them.
ToolEntry diff_artifacts_tool() {
    return tool<DiffArtifactsInput>(
        "diff_artifacts", kDiffArtifactsDescription, do_diff_artifacts,
        {.module = kModule, .ids = {"effort_id", "stage_id", "artifact_id_a", "artifact_id_b"}});
}

// ---- create_artifact ------------------------------------------------------------------------

namespace {
// Also the record of the write that update_artifact makes (without a task).
struct CreateArtifactInput {
    // Stored as the name of the new version.
    std::string name;
    // Checked against kInlineLimit by byte count, so multi-byte UTF-8 characters count once per
    // byte.
    std::string content;
    // Absent becomes "markdown" when the content_ref is built.
    std::optional<std::string> format;
    // Passed to the backend unchanged, absent included.
    std::optional<std::string> artifact_label;
    // Absent becomes false in the request body, but only a literal true triggers the check for an
    // existing canonical.
    std::optional<bool> is_canonical;
    // Absent starts a new family; present adds a version to that family and skips the canonical
    // check.
    std::optional<std::string> artifact_family_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    // Present means the new artifact is linked to this task after it is written; absent means a
    // hint about tasks is built instead.
    std::optional<std::string> task_id;
};
// shortened_in_log keeps the possibly large content short in the logged input of the span.
inline auto describe(serde::of<CreateArtifactInput>) {
    return serde::record<CreateArtifactInput>(
        "CreateArtifactInput",
        serde::field("name", &CreateArtifactInput::name).doc(kArtifactNameDoc),
        serde::field("content", &CreateArtifactInput::content)
            .shortened_in_log()
            .doc(R"(Markdown or plain-text content. Maximum 500 KB (UTF-8 encoded).
If your content exceeds this limit, write it to a file and use
upload_artifact with the file_path instead.)"),
        serde::field("format", &CreateArtifactInput::format).doc(kTextFormatDoc),
        serde::field("artifact_label", &CreateArtifactInput::artifact_label)
            .doc(R"(Optional semantic tag, e.g. "spec", "summary", "analysis".)"),
        serde::field("is_canonical", &CreateArtifactInput::is_canonical).doc(kIsCanonicalDoc),
        serde::field("artifact_family_id", &CreateArtifactInput::artifact_family_id)
            .doc(kNewVersionFamilyDoc),
        serde::field("effort_id", &CreateArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &CreateArtifactInput::stage_id).doc(kStageIdDoc),
        serde::field("task_id", &CreateArtifactInput::task_id)
            .doc(R"(ID of the task that produced this artifact.  When provided, the artifact
is linked to the task atomically — no separate link_task_artifact call needed.
Use link_task_artifact afterward only when linking after the fact.)"));
}

// Description the create_artifact tool is registered with. The inline limit it states is the
// kInlineLimit check in create_artifact_body.
constexpr const char* kCreateArtifactDescription =
    R"(Create an inline-text artifact (max 500 KB) in the active stage. For content larger than 500 KB use upload_artifact instead. Omit effort_id / stage_id to use active context. Supply artifact_family_id to add a new version to an existing artifact. Supply task_id to atomically link the artifact to the producing task — the task list is returned by set_active_stage, so task_id is always available without an extra call. Omit task_id only for intentionally standalone artifacts (e.g. ad-hoc discoveries). When omitted and in-progress agent tasks exist, the response includes task_link_hint listing candidates so you can call link_task_artifact if the artifact was produced by one of them.)";

// Thrown when a canonical create would open a second family on a stage that already has a current
// artifact.
constexpr std::string_view kBroadcastCanonicalExists =
    "This stage already has a broadcast canonical artifact. Use republish_canonical to create a new version in the "
    "same artifact family — this keeps downstream stages connected to the same artifact lineage. Only use "
    "create_artifact here for a brand-new artifact family (i.e. when the stage has never had a canonical output "
    "before).";

// The checkpoint and branch a new version records; both absent without the checkpoint CLI or
// when the capture takes longer than its limit.
CheckpointCapture checkpoint_for_new_artifact() { return capture_entire_context_with_timeout(); }

// Writes one inline-text version (a new family, or a version of the given one) and makes it the
// active artifact; then links it to its task, or suggests in-progress tasks when none is named.
// Runs in the span "do_create_artifact" for both tools that write this way.
ArtifactWriteOutput create_artifact_body(ToolCall& call, CreateArtifactInput input) {
    // The span opens before the limit check, so an oversized write still leaves a log record.
    // kInlineLimit is 512000 bytes: content of 512000 bytes passes, and 512001 bytes throws before
    // any token or request.
    log::Span span("do_create_artifact", {{"input", serde::log_form(input)}}, log::Level::Info, kTarget);
    // 1. The inline limit, before anything else.
    if (input.content.size() > kInlineLimit)
        throw ToolError(fmt::format("Content is {} bytes, which exceeds the 500 KB inline limit. Write it to a file "
                                    "and use upload_artifact with the file_path instead.",
                                    input.content.size()));
    // 2-4. Token, workspace, effort and stage.
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    // One client for the stage read, the create request and the task link. The stage is read only
    // when is_canonical is exactly true and no family is given; if that stage has a
    // current_artifact_id, the write is refused with kBroadcastCanonicalExists.
    const api::ApiClient& client = call.state().api_client;
    // 5. A new canonical family only on a stage that has never broadcast one.
    if (input.is_canonical == true && !input.artifact_family_id &&
        api::api_get_stage(client, auth, ids.effort_id, ids.stage_id).current_artifact_id)
        throw ToolError(std::string(kBroadcastCanonicalExists));
    // 6. The checkpoint, when one can be captured.
    CheckpointCapture checkpoint = checkpoint_for_new_artifact();
    // 7-8. The write.
    api::CreateArtifactBody body{
        .name = std::move(input.name),
        .artifact_kind = "inline_text",
        .artifact_label = std::move(input.artifact_label),
        .is_canonical = input.is_canonical.value_or(false),
        .content_ref = {{"content", std::move(input.content)}, {"format", input.format.value_or("markdown")}},
        .artifact_family_id = std::move(input.artifact_family_id),
        .agent_id = std::string(kAgentId),
        .agent_model = std::nullopt,
        .entire_checkpoint_id = std::move(checkpoint.checkpoint_id),
        .entire_branch = std::move(checkpoint.branch),
    };
    // If this request throws, nothing below runs: the context keeps its previous active artifact
    // and no link is attempted.
    const api::Artifact artifact = api::api_create_artifact(client, auth, ids.effort_id, ids.stage_id, body);
    // 9. The new version is the active artifact; nothing below fails the call.
    remember_active_artifact(call.context(), artifact.id, artifact.name);
    // Built before the task step, which only adds link_error, linked_task_id or task_link_hint to
    // it.
    ArtifactWriteOutput output = artifact_write_output(artifact, web_base(call.state()), ids.effort_id);
    // 10. The producing task, or tasks it might belong to.
    if (input.task_id) {
        // Holds the text of whichever of the two caught error kinds occurred; empty means the link
        // succeeded.
        std::optional<std::string> failure;
        // A failed link does not fail the tool, because the artifact already exists and is active
        // by this point.
        try {
            // Uses the link kind "produced". Exception types other than the two caught below leave
            // this block and end the call, even though the artifact was created.
            api::post_task_artifact_link(client, auth, *input.task_id, artifact.id, "produced");
        } catch (const api::ClientError& e) {
            // ClientError provides its text through text().
            failure = e.text();
        } catch (const api::InvalidId& e) {
            // InvalidId provides its text through what().
            failure = e.what();
        }
        // Exactly one of link_error and linked_task_id is set whenever a task id was given.
        if (failure) {
            // Logged as well as returned, so the failure is also recorded in the log.
            log::warn(kTarget, "artifact created but task link failed: " + *failure);
            // The caller sees why the link failed and can retry it with link_task_artifact.
            output.link_error = std::move(failure);
        } else {
            // Set only after a successful link.
            output.linked_task_id = std::move(input.task_id);
        }
    } else {
        // Without a task id, candidate tasks of the stage are offered instead of a link.
        output.task_link_hint = build_task_link_hint(client, auth, ids.stage_id);
    }
    // The write record, before it is printed.
    return output;
}

// The answer of a write: the record. Its failures answer with the writing tools' failure text
// (given in their definitions), which guides past a pending canonical candidate.
ToolResult write_artifact(ToolCall& call, CreateArtifactInput input) {
    // Kept apart from create_artifact_body, so the record can be printed only here while create
    // and update share the same path.
    return pretty(create_artifact_body(call, std::move(input)));
}

// Copies the const input into the parameter taken by value, because create_artifact_body moves
// fields out of it.
ToolResult do_create_artifact(ToolCall& call, const CreateArtifactInput& input) { return write_artifact(call, input); }
}  // namespace

// The span is the write's own (create_artifact_body), shared with update_artifact.
ToolEntry create_artifact_tool() {
    // spanned is false because create_artifact_body opens its own span; failure_text shapes errors
    // through canonical_conflict_error_json.
    return tool<CreateArtifactInput>("create_artifact", kCreateArtifactDescription, do_create_artifact,
                                     {.module = kModule,
                                      .spanned = false,
                                      .failure_text = canonical_conflict_error_json,
                                      .ids = {"effort_id", "stage_id", "task_id"}});
}

// ---- upload_artifact ------------------------------------------------------------------------

namespace {
// The file is named by a path, so no content travels in the request. There is no task id: linking
// is left to link_task_artifact.
struct UploadArtifactInput {
    std::string name;
    // Read on this machine by read_upload_file before anything else happens.
    std::string file_path;
    // Absent becomes "application/octet-stream" in the form.
    std::optional<std::string> content_type;
    // Passed to the form unchanged, absent included; unlike create, no default and no check for an
    // existing canonical.
    std::optional<bool> is_canonical;
    std::optional<std::string> artifact_family_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// The file_path doc tells the caller that the file is read directly from disk.
inline auto describe(serde::of<UploadArtifactInput>) {
    return serde::record<UploadArtifactInput>(
        "UploadArtifactInput",
        serde::field("name", &UploadArtifactInput::name).doc(kArtifactNameDoc),
        serde::field("file_path", &UploadArtifactInput::file_path)
            .doc(R"(Absolute path to the file on disk.  The server reads the file directly,
so the model never needs to encode the contents.)"),
        serde::field("content_type", &UploadArtifactInput::content_type)
            .doc(R"(MIME type of the file, e.g. "text/plain", "application/pdf".
Defaults to "application/octet-stream" if omitted.)"),
        serde::field("is_canonical", &UploadArtifactInput::is_canonical).doc(kIsCanonicalDoc),
        serde::field("artifact_family_id", &UploadArtifactInput::artifact_family_id)
            .doc(kNewVersionFamilyDoc),
        serde::field("effort_id", &UploadArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &UploadArtifactInput::stage_id).doc(kStageIdDoc));
}

// The 2 MB it states is kUploadLimit, which read_upload_file checks.
constexpr const char* kUploadArtifactDescription =
    R"(Upload a file as a storage-bucket artifact (max 2 MB) by providing its path on disk. The server reads the file directly — do NOT base64-encode the contents. Omit effort_id / stage_id to use active context. Supply artifact_family_id to add a new version to an existing artifact. If this artifact was produced by a specific task, call link_task_artifact(task_id, artifact_id, link_kind='produced') afterward.)";

// Closes a file descriptor when it goes out of scope.
struct FileDescriptor {
    // Negative when the open failed, and the destructor then skips close.
    int fd;
    // Closes on every exit from read_upload_file, the throwing ones included.
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// True when the opened file (`opened`, its fstat) is one of the program's own files, known by
// device and inode so that no other path to it gets past, a hard link included: the folder the
// program keeps its files in and everything inside it, and the configured database with the files
// SQLite keeps beside it, wherever `db_path` puts them.
bool is_own_data(const struct stat& opened, const std::string& db_path) {
    // A symbolic link inside the folder is not followed: what it points to is not the program's.
    const auto is_opened = [&](const std::filesystem::path& path, bool follow_link) {
        // Zeroed, so a failed stat leaves nothing that could match.
        struct stat info {};
        // stat follows a symbolic link to its target; lstat looks at the link itself.
        const int status = follow_link ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
        // A match needs both the device and the inode, because inode numbers repeat across file
        // systems.
        return status == 0 && info.st_dev == opened.st_dev && info.st_ino == opened.st_ino;
    };
    // Followed, because the configured database path may itself be a link to the real file.
    for (const auto& file : db::database_files(db_path))
        if (is_opened(file, true)) return true;
    // The folder where the program keeps its data.
    const std::filesystem::path own = platform::program_data_dir();
    // Catches an upload that names the folder itself, which happens before the regular-file check
    // in read_upload_file.
    if (is_opened(own, true)) return true;
    // Errors during the walk end it quietly through ec instead of throwing, so an unreadable
    // branch cannot fail the upload.
    std::error_code ec;
    // Increments through ec as well; once ec is set the loop stops and the remaining entries go
    // unchecked.
    for (std::filesystem::recursive_directory_iterator it(own, std::filesystem::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Not followed inside the folder: only a file that lives there counts as the program's
        // own.
        if (is_opened(it->path(), false)) return true;
    }
    // Nothing matched: neither the database files nor anything in the data folder.
    return false;
}

// The bytes of the file an upload names. Only a regular file that is not the program's own data
// is read, and never more than the limit allows, so a FIFO, a device or a huge file neither blocks
// nor fills memory. A path holding a NUL names no file (the system would read it only up to the
// NUL, which is another path). The open never waits, and a terminal it opens never becomes the
// program's controlling terminal.
std::string read_upload_file(const std::string& file_path, const std::string& db_path) {
    // A path with a NUL inside is refused before open sees it.
    if (file_path.find('\0') != std::string::npos)
        throw upload_read_error(file_path, "file name contained an unexpected NUL byte");
    // O_NONBLOCK stops an open of a FIFO that has no writer from hanging; O_CLOEXEC keeps the
    // descriptor out of child processes.
    const FileDescriptor file{::open(file_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    // errno is read right after the failed open, before any other call can change it.
    if (file.fd < 0) throw upload_read_error(file_path, os_error_text(errno));
    struct stat info {};
    // fstat on the open descriptor, so the checks below are about the file actually opened, not
    // about a path that could change.
    if (::fstat(file.fd, &info) != 0) throw upload_read_error(file_path, os_error_text(errno));
    // Checked before the type test, so the data folder and the database files are refused as own
    // data whatever their type.
    if (is_own_data(info, db_path)) throw upload_read_error(file_path, "the program's own data is never uploaded");
    // Refuses directories, FIFOs, sockets and devices.
    if (!S_ISREG(info.st_mode)) throw upload_read_error(file_path, "not a regular file");
    // One message for both size failures: the size known before the read, and growth found during
    // it.
    const auto too_large = [](std::uint64_t size) {
        return ToolError(fmt::format("File is {} bytes, which exceeds the 2 MB upload limit.", size));
    };
    // Checked before allocating, so a large file is refused without reading. kUploadLimit is
    // 2097152: a file of exactly that size passes, and one byte more is refused.
    if (static_cast<std::uint64_t>(info.st_size) > kUploadLimit) throw too_large(info.st_size);
    // Filled in place; the size is cut to the bytes actually read afterwards.
    std::string bytes;
    // One byte beyond the limit, so a file that grew after fstat shows up as an over-full buffer
    // instead of being cut short without notice.
    bytes.resize(kUploadLimit + 1);
    // Bytes read so far; never more than the buffer size.
    std::size_t filled = 0;
    // Stops when the buffer is full or at end of file, so at most limit plus one bytes are ever
    // read.
    while (filled < bytes.size()) {
        // A read may return fewer bytes than asked for, so it continues from filled.
        const ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        // Any other read error ends the upload with the error text.
        if (n < 0) throw upload_read_error(file_path, os_error_text(errno));
        // End of file. For a file of exactly 2097152 bytes, this read comes after the buffer holds
        // 2097152 of its 2097153 bytes.
        if (n == 0) break;
        // The cast is done only after n has been checked non-negative above.
        filled += static_cast<std::size_t>(n);
    }
    // Cuts the buffer to the bytes actually read.
    bytes.resize(filled);
    // The file grew after it was measured.
    if (bytes.size() > kUploadLimit) {
        // Measures the file again to report its current size; if that fails, the count of bytes
        // read is used.
        if (::fstat(file.fd, &info) != 0) info.st_size = static_cast<off_t>(bytes.size());
        // Reports whichever is larger, so the message never states a size under the limit. For
        // example, 2097153 bytes read against a refreshed size of 3000000 reports 3000000.
        throw too_large(std::max<std::uint64_t>(info.st_size, bytes.size()));
    }
    // At most kUploadLimit bytes.
    return bytes;
}

// The last component of `file_path`, only "/" separating (a backslash is part of a name);
// nothing when the path ends in "..", is only the root, or is empty.
std::optional<std::string> upload_file_name(std::string_view file_path) {
    // The last non-empty, non-"." component seen so far.
    std::optional<std::string_view> last;
    // Index of the first character of the component being scanned.
    std::size_t start = 0;
    // Runs to size() inclusive, so the end of the path ends the last component. For example,
    // "/a/b/c.txt" gives "c.txt", "dir/" gives "dir", and "a\b" stays "a\b".
    for (std::size_t i = 0; i <= file_path.size(); ++i) {
        // Skips every character that is not a separator.
        if (i < file_path.size() && file_path[i] != '/') continue;
        // The text between the previous separator and this one.
        std::string_view part = file_path.substr(start, i - start);
        // The next component starts after the separator.
        start = i + 1;
        // Skips the empty parts produced by "//", by a leading or trailing "/", and by "."; so
        // "a/./" gives "a".
        if (part.empty() || part == ".") continue;
        // Kept, even if it is "..", so that a final ".." is caught below.
        last = part;
    }
    // "/" and "" leave nothing; "a/.." ends in "..", which is refused rather than resolved.
    if (!last || *last == "..") return std::nullopt;
    // Copied out of the view, which points into file_path.
    return std::string(*last);
}

// Reads the file before the token or any id, so a bad path fails with no request made. The form's
// file_name falls back to the artifact name when upload_file_name gives nothing, as for "/" or
// "a/..".
ToolResult do_upload_artifact(ToolCall& call, const UploadArtifactInput& input) {
    // 3-4. The file first, before the token or any id.
    std::string bytes = read_upload_file(input.file_path, call.state().config.db_path);
    // 5-7.
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    // 8-13.
    const api::UploadArtifactForm form{
        .name = input.name,
        .file_bytes = std::move(bytes),
        .file_name = upload_file_name(input.file_path).value_or(input.name),
        .mime_type = input.content_type.value_or("application/octet-stream"),
        .artifact_family_id = input.artifact_family_id,
        .is_canonical = input.is_canonical,
    };
    // Sends the bytes together with the name, the file name, the MIME type, the family and the
    // canonical flag.
    const api::Artifact artifact =
        api::api_upload_artifact(call.state().api_client, auth, ids.effort_id, ids.stage_id, form);
    // 14-17.
    remember_active_artifact(call.context(), artifact.id, artifact.name);
    // Unlike create_artifact_body, no task link or task hint is added to the output.
    return pretty(artifact_write_output(artifact, web_base(call.state()), ids.effort_id));
}
}  // namespace

// Registers only effort and stage as id fields.
ToolEntry upload_artifact_tool() {
    return tool<UploadArtifactInput>("upload_artifact", kUploadArtifactDescription, do_upload_artifact,
                                     {.module = kModule, .ids = {"effort_id", "stage_id"}});
}

// ---- update_artifact ------------------------------------------------------------------------

namespace {
// Like CreateArtifactInput, but the family is required and there is no task id.
struct UpdateArtifactInput {
    // Required: it is both the family of the new version and, in carried_over_canonical, the id
    // read back.
    std::string artifact_family_id;
    std::string name;
    std::string content;
    std::optional<std::string> format;
    std::optional<std::string> artifact_label;
    // Absent means the flag is carried over from the artifact the family id names, when it can be
    // read.
    std::optional<bool> is_canonical;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// The content doc points larger content to upload_artifact with a family id.
inline auto describe(serde::of<UpdateArtifactInput>) {
    return serde::record<UpdateArtifactInput>(
        "UpdateArtifactInput",
        serde::field("artifact_family_id", &UpdateArtifactInput::artifact_family_id)
            .doc(R"(The artifact family ID to add a new version to (required).)"),
        serde::field("name", &UpdateArtifactInput::name)
            .doc(R"(Human-readable artifact name for the new version.)"),
        serde::field("content", &UpdateArtifactInput::content)
            .shortened_in_log()
            .doc(R"(Markdown or plain-text content. Maximum 500 KB (UTF-8 encoded).
If your content exceeds this limit, use upload_artifact with the
artifact_family_id instead.)"),
        serde::field("format", &UpdateArtifactInput::format).doc(kTextFormatDoc),
        serde::field("artifact_label", &UpdateArtifactInput::artifact_label).doc(R"(Optional semantic tag.)"),
        serde::field("is_canonical", &UpdateArtifactInput::is_canonical).doc(kIsCanonicalDoc),
        serde::field("effort_id", &UpdateArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &UpdateArtifactInput::stage_id).doc(kStageIdDoc));
}

// Description the update_artifact tool is registered with.
constexpr const char* kUpdateArtifactDescription =
    R"(Add a new version to an existing artifact family (artifact_family_id required). Creates a new inline-text version (max 500 KB). For larger content use upload_artifact with artifact_family_id. Omit effort_id / stage_id to use active context. If this revision was produced by a specific task, call link_task_artifact(task_id, artifact_id, link_kind='produced') afterward.)";

// The canonical flag of the artifact the family id names, read with the effort and stage given or
// active (never looked up); nothing when either is unknown or the read fails. Without a usable
// token the call ends as a protocol error.
std::optional<bool> carried_over_canonical(ToolCall& call, const UpdateArtifactInput& input) {
    // Reads both active ids under the context's read and returns them as a pair.
    auto [effort_id, stage_id] = call.context().read(
        [](const state::UserContext& c) { return std::pair{c.active_effort_id, c.active_stage_id}; });
    // An id given in the input takes the place of the active one.
    if (input.effort_id) effort_id = input.effort_id;
    // Same for the stage: the given one wins over the active one.
    if (input.stage_id) stage_id = input.stage_id;
    // False when either id is still absent; then no read is made and the flag stays absent.
    const bool reads_family = effort_id && stage_id;
    // The family id reaches a path only in this read, and is checked as a path id only when the read
    // will run: before the token, whose refresh is a request. Otherwise it is a value of the write.
    if (reads_family) require_path_id("artifact_family_id", input.artifact_family_id);
    // A token is obtained even when no read will follow, so a token failure ends the call as a
    // protocol error.
    std::string token;
    try {
        // Only ClientError is turned into a protocol error here; other exceptions pass through.
        token = state::ensure_valid_token(call.state());
    } catch (const api::ClientError& e) {
        // Uses the internal error code with the client's text.
        throw mcp::ProtocolError(mcp::kInternalError, e.text());
    }
    // Takes the active workspace id from the state at this moment.
    const api::Auth auth{std::move(token), call.state().active_workspace_id.get()};
    // After the token step, so the check that both ids are known cannot skip it.
    if (!reads_family) return std::nullopt;
    // Text of the read failure, used only for the warning below.
    std::string failure;
    // The family id is passed where an artifact id goes, so the canonical flag comes from the
    // artifact the backend returns for that id.
    try {
        return api::api_get_stage_artifact(call.state().api_client, auth, *effort_id, *stage_id,
                                           input.artifact_family_id)
            .is_canonical;
    } catch (const api::ClientError& e) {
        // ClientError provides its text through text().
        failure = e.text();
    } catch (const api::InvalidId& e) {
        // InvalidId provides its text through what().
        failure = e.what();
    }
    // The version is then written with no flag, which create_artifact_body turns into false.
    log::warn(kTarget, "could not read the artifact family to carry its canonical flag over; writing the version without it",
              {{"artifact_family_id", input.artifact_family_id}, {"error", failure}});
    // Reached only after a failed read.
    return std::nullopt;
}

// Fills a missing canonical flag, then hands on to the same write as create_artifact. With the
// family given, the check for an existing canonical never runs.
ToolResult do_update_artifact(ToolCall& call, const UpdateArtifactInput& input) {
    // An explicit flag, true or false, is used as given.
    std::optional<bool> is_canonical = input.is_canonical;
    // Only an absent flag is looked up; for example, a family whose artifact is canonical gives a
    // new version with is_canonical true.
    if (!is_canonical) is_canonical = carried_over_canonical(call, input);
    // The fields are copied, because the input is const.
    return write_artifact(call, CreateArtifactInput{
                                    .name = input.name,
                                    .content = input.content,
                                    .format = input.format,
                                    .artifact_label = input.artifact_label,
                                    .is_canonical = is_canonical,
                                    .artifact_family_id = input.artifact_family_id,
                                    .effort_id = input.effort_id,
                                    .stage_id = input.stage_id,
                                    .task_id = std::nullopt,
                                });
}
}  // namespace

// The tool opens no span of its own: the write it hands on runs in the span "do_create_artifact".
ToolEntry update_artifact_tool() {
    // Not spanned, as for create_artifact, and uses the same failure text.
    return tool<UpdateArtifactInput>("update_artifact", kUpdateArtifactDescription, do_update_artifact,
                                     {.module = kModule,
                                      .spanned = false,
                                      .failure_text = canonical_conflict_error_json,
                                      .ids = {"effort_id", "stage_id"}});
}

// ---- broadcast_artifact ---------------------------------------------------------------------

namespace {
// Every field is optional: the artifact, effort and stage can all come from the context.
struct BroadcastArtifactInput {
    std::optional<std::string> artifact_id;
    // Sent in the broadcast body and echoed in the answer.
    std::optional<std::string> version_label;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// The version_label doc gives examples of labels.
inline auto describe(serde::of<BroadcastArtifactInput>) {
    return serde::record<BroadcastArtifactInput>(
        "BroadcastArtifactInput",
        serde::field("artifact_id", &BroadcastArtifactInput::artifact_id)
            .doc(R"(ID of the canonical artifact to broadcast.  Omit to use the active artifact from context.)"),
        serde::field("version_label", &BroadcastArtifactInput::version_label)
            .doc(R"(Optional human-readable version label (e.g. "v1.0", "2024-Q1").)"),
        serde::field("effort_id", &BroadcastArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &BroadcastArtifactInput::stage_id).doc(kStageIdDoc));
}

// The next_action values it names are the ones next_action_for returns.
constexpr const char* kBroadcastArtifactDescription =
    R"(Publish a canonical artifact. The artifact must have is_canonical=true and must not already be broadcast. If the stage has review_required=true, the artifact enters pending review instead of publishing immediately. Omit IDs to use active context. After a successful broadcast, read next_action in the response: 'advance' — call set_active_stage with candidates[0].stage_id; 'select'  — present the candidates shortlist and pick the right one; 'orient'  — call list_effort_stages to assess where to go next.)";

// Where an agent goes after a broadcast, by the number of stages it may move to.
std::string_view next_action_for(std::size_t candidates) {
    // Exactly one stage: advance to it.
    if (candidates == 1) return "advance";
    // Two or three stages: choose among them.
    if (candidates == 2 || candidates == 3) return "select";
    // Zero stages, including when the read failed, or four or more: orient. For example, 5 gives
    // "orient".
    return "orient";
}

// Broadcasts, then reads the effort's stages twice, once for next-stage candidates and once for
// the full stage list. A failure in either read keeps the broadcast and leaves that part empty.
ToolResult do_broadcast_artifact(ToolCall& call, const BroadcastArtifactInput& input) {
    // 2-5. Token, workspace, effort and stage, and only then the artifact.
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    // Resolved only after the effort and stage, as the step comment says.
    const std::string artifact_id = resolve_artifact_id(call.context(), input.artifact_id);
    // One client for the broadcast and both stage reads.
    const api::ApiClient& client = call.state().api_client;
    // 6.
    const api::Artifact artifact = api::api_broadcast_artifact(client, auth, ids.effort_id, ids.stage_id, artifact_id,
                                                               api::BroadcastArtifactBody{input.version_label});
    // 7-8. The stages the agent may move to; the broadcast stands whatever this read gives.
    std::vector<NextStageCandidate> candidates;
    // A failure here is caught, so it cannot undo or hide the broadcast.
    try {
        // The list is assigned only when collection succeeds.
        candidates = collect_broadcast_stage_views(api::api_list_effort_stages(client, auth, ids.effort_id));
        // A single candidate or none needs no sort.
        if (candidates.size() >= 2) sort_broadcast_rows_by_order(candidates);
    } catch (const api::ClientError& e) {
        // Logged as a warning, since the broadcast already happened.
        log::warn(kTarget, "Failed to fetch stages after broadcast (non-fatal): " + e.text());
        // Leaves the list empty, so next_action becomes "orient".
        candidates.clear();
    }
    // 9. The effort's stages as they now stand, read again.
    std::vector<StageView> stages;
    // Same request as above, made again; its failure leaves stages empty.
    try {
        // Reduced to the stage views shown in effort_stages.
        stages = collect_stage_views(api::api_list_effort_stages(client, auth, ids.effort_id));
    } catch (const api::ClientError& e) {
        // Logged with the effort id and the error.
        log::warn(kTarget, "failed to list effort stages while building broadcast artifact output",
                  {{"effort_id", ids.effort_id}, {"error", e.text()}});
    }
    // 10-11.
    Answer answer = Answer::object();
    // The keys follow the order of the put calls.
    put(answer, "id", artifact.id);
    put(answer, "name", artifact.name);
    put(answer, "artifact_kind", artifact.artifact_kind);
    put(answer, "artifact_family_id", artifact.artifact_family_id);
    put(answer, "is_canonical", artifact.is_canonical);
    put(answer, "published_at", artifact.published_at);
    put(answer, "review_status", artifact.review_status);
    // Taken from the input, not from the returned artifact.
    put(answer, "version_label", input.version_label);
    // Derived from the number of candidates kept after the read above.
    put(answer, "next_action", std::string(next_action_for(candidates.size())));
    // Empty when the stage read failed.
    put(answer, "candidates", candidates);
    // Only kinds whose content_ref yields a link get this key.
    if (auto url = external_url_from_artifact_content(artifact.artifact_kind, artifact.content_ref))
        put(answer, "external_url", *url);
    // Empty when the second read failed.
    put(answer, "effort_stages", stages);
    // A web link built from the web base, the effort and the artifact.
    put(answer, "vantrel_url", artifact_link_url(web_base(call.state()), ids.effort_id, artifact));
    return pretty(answer);
}
}  // namespace

// Registers the artifact id among the id fields.
ToolEntry broadcast_artifact_tool() {
    return tool<BroadcastArtifactInput>("broadcast_artifact", kBroadcastArtifactDescription, do_broadcast_artifact,
                                        {.module = kModule, .ids = {"effort_id", "stage_id", "artifact_id"}});
}

// ---- retract_artifact -----------------------------------------------------------------------

namespace {
// Every field is optional, as in the broadcast record.
struct RetractArtifactInput {
    // Absent means the active artifact from the context.
    std::optional<std::string> artifact_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// The artifact_id doc says only a pending canonical can be retracted.
inline auto describe(serde::of<RetractArtifactInput>) {
    return serde::record<RetractArtifactInput>(
        "RetractArtifactInput",
        serde::field("artifact_id", &RetractArtifactInput::artifact_id)
            .doc(R"(ID of the pending canonical artifact to retract.  Omit to use the active artifact context.)"),
        serde::field("effort_id", &RetractArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &RetractArtifactInput::stage_id).doc(kStageIdDoc));
}

// Description the retract_artifact tool is registered with.
constexpr const char* kRetractArtifactDescription =
    R"(Demote a pending (unbroadcast) canonical artifact back to an internal draft. The artifact is preserved in version history — only its canonical status is cleared. Use this when you need to revise a canonical candidate before broadcasting: retract it, then create a new revised version with is_canonical=true. Only works on artifacts that have NOT yet been broadcast — use republish_canonical to revise an already-broadcast canonical.)";

// Resolves the stage, then the artifact, and reports the artifact as the backend returned it after
// the retract.
ToolResult do_retract_artifact(ToolCall& call, const RetractArtifactInput& input) {
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    // Resolved after the effort and stage, as in the other artifact bodies.
    const std::string artifact_id = resolve_artifact_id(call.context(), input.artifact_id);
    // Any refusal, such as an artifact already broadcast, comes back from this request.
    const api::Artifact artifact =
        api::api_retract_artifact(call.state().api_client, auth, ids.effort_id, ids.stage_id, artifact_id);
    // The keys follow the order of the put calls.
    Answer answer = Answer::object();
    put(answer, "id", artifact.id);
    put(answer, "name", artifact.name);
    put(answer, "artifact_kind", artifact.artifact_kind);
    put(answer, "artifact_family_id", artifact.artifact_family_id);
    // As the backend returned it after the retract.
    put(answer, "is_canonical", artifact.is_canonical);
    put(answer, "vantrel_url", artifact_link_url(web_base(call.state()), ids.effort_id, artifact));
    // Constant; it is added by this body, not read from the backend.
    put(answer, "status", std::string("retracted"));
    return pretty(answer);
}
}  // namespace

// Registers the artifact id among the id fields.
ToolEntry retract_artifact_tool() {
    return tool<RetractArtifactInput>("retract_artifact", kRetractArtifactDescription, do_retract_artifact,
                                      {.module = kModule, .ids = {"effort_id", "stage_id", "artifact_id"}});
}

// ---- republish_canonical --------------------------------------------------------------------

namespace {
// No name and no family: the backend takes them from the current broadcast.
struct RepublishCanonicalInput {
    // Checked against kInlineLimit by byte count.
    std::string content;
    std::optional<std::string> format;
    std::optional<std::string> artifact_label;
    // Absent leaves the lineage unrecorded; present is passed on unchanged.
    std::optional<std::vector<std::string>> source_artifact_ids;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// Effort and stage use the one-space docs.
inline auto describe(serde::of<RepublishCanonicalInput>) {
    return serde::record<RepublishCanonicalInput>(
        "RepublishCanonicalInput",
        serde::field("content", &RepublishCanonicalInput::content)
            .shortened_in_log()
            .doc(R"(Markdown or plain-text content for the new version (max 500 KB).)"),
        serde::field("format", &RepublishCanonicalInput::format).doc(kTextFormatDoc),
        serde::field("artifact_label", &RepublishCanonicalInput::artifact_label)
            .doc(R"(Optional semantic tag for this version (e.g. "spec", "summary").)"),
        serde::field("source_artifact_ids", &RepublishCanonicalInput::source_artifact_ids)
            .doc(R"(IDs of the internal source artifacts used to produce this version.
Omit to leave lineage unrecorded for this candidate.)"),
        serde::field("effort_id", &RepublishCanonicalInput::effort_id)
            .doc(kEffortIdOneBlankDoc),
        serde::field("stage_id", &RepublishCanonicalInput::stage_id)
            .doc(kStageIdOneBlankDoc));
}

// The effort and stage texts here have one space after the full stop, unlike the other records.

constexpr const char* kRepublishCanonicalDescription =
    R"(Publish a new inline_text version of the stage's existing canonical output, continuing in the same artifact family so downstream stages receive an update rather than a new unrelated artifact. Only inline_text canonicals are supported — use create_artifact for other kinds. The name, kind, and family ID are inherited from the current broadcast — supply new content for the updated version. The result is a candidate; call broadcast_artifact to publish it downstream. To set a version label, pass version_label to broadcast_artifact, not here. Omit effort_id / stage_id to use active context.)";

// Unlike create_artifact_body, it captures no checkpoint, makes no task link, adds no task hint
// and opens no span of its own.
ToolResult do_republish_canonical(ToolCall& call, const RepublishCanonicalInput& input) {
    // 3. The inline limit, before anything else.
    if (input.content.size() > kInlineLimit)
        throw ToolError(fmt::format("Content is {} bytes, which exceeds the 500 KB inline limit.", input.content.size()));
    // 4-6.
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    // 7-8.
    const api::RepublishCanonicalBody body{
        .content_ref = {{"content", input.content}, {"format", input.format.value_or("markdown")}},
        .source_artifact_ids = input.source_artifact_ids,
        .artifact_label = input.artifact_label,
        .agent_id = std::string(kAgentId),
        .agent_model = std::nullopt,
    };
    // Content is copied, not moved, because the input is const.
    const api::Artifact artifact =
        api::api_republish_canonical(call.state().api_client, auth, ids.effort_id, ids.stage_id, body);
    // 9-11.
    remember_active_artifact(call.context(), artifact.id, artifact.name);
    // The new candidate becomes the active artifact, so a following broadcast_artifact can omit
    // artifact_id.
    return pretty(artifact_write_output(artifact, web_base(call.state()), ids.effort_id));
}
}  // namespace

// Registers only effort and stage as id fields.
ToolEntry republish_canonical_tool() {
    return tool<RepublishCanonicalInput>("republish_canonical", kRepublishCanonicalDescription,
                                         do_republish_canonical, {.module = kModule, .ids = {"effort_id", "stage_id"}});
}

// ---- delete_artifact ------------------------------------------------------------------------

namespace {
// Every field is optional, as in the retract record.
struct DeleteArtifactInput {
    // Absent means the active artifact from the context.
    std::optional<std::string> artifact_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// The artifact_id doc states that broadcast canonicals cannot be deleted.
inline auto describe(serde::of<DeleteArtifactInput>) {
    return serde::record<DeleteArtifactInput>(
        "DeleteArtifactInput",
        serde::field("artifact_id", &DeleteArtifactInput::artifact_id)
            .doc(R"(ID of the artifact to delete.  Omit to use the active artifact from context.
Note: broadcast canonical artifacts cannot be deleted.)"),
        serde::field("effort_id", &DeleteArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &DeleteArtifactInput::stage_id).doc(kStageIdDoc));
}

// Description the delete_artifact tool is registered with.
constexpr const char* kDeleteArtifactDescription =
    R"(Delete an artifact from a stage. Broadcast canonical artifacts cannot be deleted. Omit artifact_id to use the active artifact from context. Omit effort_id / stage_id to use active context.)";

// Answers {"deleted": "<id>"} on one line.
ToolResult do_delete_artifact(ToolCall& call, const DeleteArtifactInput& input) {
    // Resolves the stage, then the artifact, as the other artifact bodies do.
    const auto [auth, ids] = begin_stage_call(call, input.effort_id, input.stage_id);
    // The active artifact in the context is not cleared after the delete.
    const std::string artifact_id = resolve_artifact_id(call.context(), input.artifact_id);
    // Any refusal comes from this request, which throws; its result is not used.
    api::api_delete_artifact(call.state().api_client, auth, ids.effort_id, ids.stage_id, artifact_id);
    // Built by hand rather than through pretty; the id goes through serde::to_text instead of
    // being pasted in raw.
    return ToolResult::text("{\"deleted\": " + serde::to_text(artifact_id) + "}");
}
}  // namespace

// Registers the artifact id among the id fields.
ToolEntry delete_artifact_tool() {
    return tool<DeleteArtifactInput>("delete_artifact", kDeleteArtifactDescription, do_delete_artifact,
                                     {.module = kModule, .ids = {"effort_id", "stage_id", "artifact_id"}});
}
}  // namespace vantrel::tools
