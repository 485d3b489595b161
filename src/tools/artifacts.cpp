// The artifact tools. Each tool is its input record, its description and its body, side by side.
// Omitted effort, stage and artifact ids are taken from the working context by the bodies; the
// records only make the fields optional.

#include "tools/artifacts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serde/describe.hpp"
#include "tools/context_docs.hpp"
#include "tools/tool.hpp"

namespace vantrel::tools {
namespace {

// Spans of these bodies have the target "vantrel_tool::tools::efforts".
constexpr std::string_view kModule = "efforts";

// Field texts that several records share.
constexpr std::string_view kArtifactNameDoc = R"(Human-readable artifact name.)";
// Shared by the create, update and republish records; upload has no format field and takes a MIME
// content_type instead.
constexpr std::string_view kTextFormatDoc = R"(Text format: "markdown" (default) or "plain".)";
// Shared by the create, upload and update records, so a change here alters the doc text of all
// three fields.
constexpr std::string_view kIsCanonicalDoc =
    R"(True = the stage's canonical output, ready to broadcast. False (default) =
internal/context material that does not advance the effort.
Only one unbroadcast canonical can exist per stage at a time.)";
// Used by create and upload, where the family id is optional; update_artifact requires the id and
// so has its own text.
constexpr std::string_view kNewVersionFamilyDoc = R"(Supply to add a new version to an existing artifact family.
Omit to create a brand-new artifact family.)";

// ---- list_artifacts -------------------------------------------------------------------------

struct ListArtifactsInput {
    // Both members are optional; a call naming only stage_id still leaves effort_id as nullopt for
    // the body to fill.
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// Uses the plain kEffortIdDoc and kStageIdDoc texts, as most records in this file do;
// republish_canonical is the one that takes the one-space variants.
inline auto describe(serde::of<ListArtifactsInput>) {
    return serde::record<ListArtifactsInput>(
        "ListArtifactsInput",
        serde::field("effort_id", &ListArtifactsInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &ListArtifactsInput::stage_id).doc(kStageIdDoc));
}

// Kept as a const char* constant beside the record, so the text handed to tool<> is fixed at
// compile time.
constexpr const char* kListArtifactsDescription = R"(List artifacts for a stage. Omit IDs to use active context.)";

ToolResult do_list_artifacts(ToolCall& call, const ListArtifactsInput&) { return not_available_yet(call); }
}  // namespace

// Registered with kModule, so this tool's span falls under the efforts target like the session
// tools.
ToolEntry list_artifacts_tool() {
    return tool<ListArtifactsInput>("list_artifacts", kListArtifactsDescription, do_list_artifacts,
                                    {.module = kModule});
}

// ---- get_artifact ---------------------------------------------------------------------------

namespace {
// All three ids are optional; artifact_id may also be left out, which the doc text resolves to the
// active artifact.
struct GetArtifactInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::optional<std::string> artifact_id;
};
inline auto describe(serde::of<GetArtifactInput>) {
    return serde::record<GetArtifactInput>(
        "GetArtifactInput",
        serde::field("effort_id", &GetArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &GetArtifactInput::stage_id).doc(kStageIdDoc),
        serde::field("artifact_id", &GetArtifactInput::artifact_id)
            .doc(R"(Artifact ID.  Omit to use the active artifact from context.)"));
}

constexpr const char* kGetArtifactDescription =
    R"(Fetch full artifact details including content. Omit IDs to use active context.)";

ToolResult do_get_artifact(ToolCall& call, const GetArtifactInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry get_artifact_tool() {
    return tool<GetArtifactInput>("get_artifact", kGetArtifactDescription, do_get_artifact, {.module = kModule});
}

// ---- list_artifact_versions -----------------------------------------------------------------

namespace {
// artifact_family_id is required and names the whole family; the row ids that diff_artifacts takes
// identify single versions within it.
struct ListArtifactVersionsInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::string artifact_family_id;
};
inline auto describe(serde::of<ListArtifactVersionsInput>) {
    return serde::record<ListArtifactVersionsInput>(
        "ListArtifactVersionsInput",
        serde::field("effort_id", &ListArtifactVersionsInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &ListArtifactVersionsInput::stage_id).doc(kStageIdDoc),
        serde::field("artifact_family_id", &ListArtifactVersionsInput::artifact_family_id)
            .doc(R"(The artifact family ID (stable UUID shared by all versions of one artifact).)"));
}

// Newest-first order and the pointer to diff_artifacts are promises in text only; renaming
// diff_artifacts means editing this string.
constexpr const char* kListArtifactVersionsDescription =
    R"(List all versions of an artifact family (git log style). Returns newest first. Use diff_artifacts to compare any two by their row IDs.)";

ToolResult do_list_artifact_versions(ToolCall& call, const ListArtifactVersionsInput&) {
    return not_available_yet(call);
}
}  // namespace

ToolEntry list_artifact_versions_tool() {
    return tool<ListArtifactVersionsInput>("list_artifact_versions", kListArtifactVersionsDescription,
                                           do_list_artifact_versions, {.module = kModule});
}

// ---- diff_artifacts -------------------------------------------------------------------------

namespace {
// Both row ids are required strings. Which one counts as before and which as after comes from the
// key, not from version order, so passing them swapped is still accepted by the record.
struct DiffArtifactsInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::string artifact_id_a;
    std::string artifact_id_b;
};
// The a and b texts fix the direction: a is the older version, b the newer.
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

// Says the unified diff applies only to inline_text artifacts, while the field delta is returned
// for every kind.
constexpr const char* kDiffArtifactsDescription =
    R"(Diff two artifact versions by their row IDs. Pass older version as A and newer as B. Returns unified diff for inline_text; field delta for all kinds.)";

ToolResult do_diff_artifacts(ToolCall& call, const DiffArtifactsInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry diff_artifacts_tool() {
    return tool<DiffArtifactsInput>("diff_artifacts", kDiffArtifactsDescription, do_diff_artifacts,
                                    {.module = kModule});
}

// ---- create_artifact ------------------------------------------------------------------------

namespace {
// Also the record of the write that update_artifact makes (without a task).
struct CreateArtifactInput {
    // name and content are the two required members; every other key may be left out.
    std::string name;
    // std::string holds UTF-8 bytes, so its size() is in the unit the 500 KB limit is stated in;
    // the record itself imposes no cap.
    std::string content;
    // Absent reads as markdown by the doc text; the accepted values are markdown and plain.
    std::optional<std::string> format;
    std::optional<std::string> artifact_label;
    // Tri-state: absent, false or true. The doc text treats absent as false, so only an explicit
    // true makes the stage's canonical output.
    std::optional<bool> is_canonical;
    // Selects the write's mode: given, a new version joins that family; absent, a new family
    // starts.
    std::optional<std::string> artifact_family_id;
    // Optional here as in every artifact record; absent means the working context supplies the id,
    // per the shared texts.
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    // Present, the artifact and task are linked in the same write; absent, the description has the
    // response offer task_link_hint candidates instead.
    std::optional<std::string> task_id;
};
// Its content text points oversized input to upload_artifact with file_path, the field declared in
// UploadArtifactInput.
inline auto describe(serde::of<CreateArtifactInput>) {
    return serde::record<CreateArtifactInput>(
        "CreateArtifactInput",
        serde::field("name", &CreateArtifactInput::name).doc(kArtifactNameDoc),
        serde::field("content", &CreateArtifactInput::content)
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

// Notes that set_active_stage returns the task list, which is why the text says task_id is always
// at hand without an extra call.
constexpr const char* kCreateArtifactDescription =
    R"(Create an inline-text artifact (max 500 KB) in the active stage. For content larger than 500 KB use upload_artifact instead. Omit effort_id / stage_id to use active context. Supply artifact_family_id to add a new version to an existing artifact. Supply task_id to atomically link the artifact to the producing task — the task list is returned by set_active_stage, so task_id is always available without an extra call. Omit task_id only for intentionally standalone artifacts (e.g. ad-hoc discoveries). When omitted and in-progress agent tasks exist, the response includes task_link_hint listing candidates so you can call link_task_artifact if the artifact was produced by one of them.)";

ToolResult do_create_artifact(ToolCall& call, const CreateArtifactInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry create_artifact_tool() {
    return tool<CreateArtifactInput>("create_artifact", kCreateArtifactDescription, do_create_artifact,
                                     {.module = kModule});
}

// ---- upload_artifact ------------------------------------------------------------------------

namespace {
// Uploads name a file instead of carrying content, and lack format, artifact_label and task_id;
// linking to a task is a separate link_task_artifact call, as the description says.
struct UploadArtifactInput {
    std::string name;
    // Only the path crosses the protocol; per its doc text the server opens the file itself, so
    // the path has to make sense on the server's side.
    std::string file_path;
    // Absent falls back to application/octet-stream per the doc text.
    std::optional<std::string> content_type;
    std::optional<bool> is_canonical;
    std::optional<std::string> artifact_family_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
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

// States a 2 MB cap for uploads against 500 KB for inline text, and warns against base64, since
// the file is read rather than sent.
constexpr const char* kUploadArtifactDescription =
    R"(Upload a file as a storage-bucket artifact (max 2 MB) by providing its path on disk. The server reads the file directly — do NOT base64-encode the contents. Omit effort_id / stage_id to use active context. Supply artifact_family_id to add a new version to an existing artifact. If this artifact was produced by a specific task, call link_task_artifact(task_id, artifact_id, link_kind='produced') afterward.)";

ToolResult do_upload_artifact(ToolCall& call, const UploadArtifactInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry upload_artifact_tool() {
    return tool<UploadArtifactInput>("upload_artifact", kUploadArtifactDescription, do_upload_artifact,
                                     {.module = kModule});
}

// ---- update_artifact ------------------------------------------------------------------------

namespace {
// Mirrors CreateArtifactInput with artifact_family_id made a required string and task_id dropped,
// so every update adds a version to an existing family.
struct UpdateArtifactInput {
    // A plain std::string, so the decoded record always carries a family id.
    std::string artifact_family_id;
    std::string name;
    std::string content;
    std::optional<std::string> format;
    std::optional<std::string> artifact_label;
    std::optional<bool> is_canonical;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// artifact_label gets a shorter text than in create, and the family text marks the id as required.
inline auto describe(serde::of<UpdateArtifactInput>) {
    return serde::record<UpdateArtifactInput>(
        "UpdateArtifactInput",
        serde::field("artifact_family_id", &UpdateArtifactInput::artifact_family_id)
            .doc(R"(The artifact family ID to add a new version to (required).)"),
        serde::field("name", &UpdateArtifactInput::name)
            .doc(R"(Human-readable artifact name for the new version.)"),
        serde::field("content", &UpdateArtifactInput::content)
            .doc(R"(Markdown or plain-text content. Maximum 500 KB (UTF-8 encoded).
If your content exceeds this limit, use upload_artifact with the
artifact_family_id instead.)"),
        serde::field("format", &UpdateArtifactInput::format).doc(kTextFormatDoc),
        serde::field("artifact_label", &UpdateArtifactInput::artifact_label).doc(R"(Optional semantic tag.)"),
        serde::field("is_canonical", &UpdateArtifactInput::is_canonical).doc(kIsCanonicalDoc),
        serde::field("effort_id", &UpdateArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &UpdateArtifactInput::stage_id).doc(kStageIdDoc));
}

// Points to upload_artifact with artifact_family_id for content over 500 KB, keeping the version
// in the same family.
constexpr const char* kUpdateArtifactDescription =
    R"(Add a new version to an existing artifact family (artifact_family_id required). Creates a new inline-text version (max 500 KB). For larger content use upload_artifact with artifact_family_id. Omit effort_id / stage_id to use active context. If this revision was produced by a specific task, call link_task_artifact(task_id, artifact_id, link_kind='produced') afterward.)";

ToolResult do_update_artifact(ToolCall& call, const UpdateArtifactInput&) { return not_available_yet(call); }
}  // namespace

// The tool opens no span of its own: the write it hands on runs in the span "do_create_artifact".
ToolEntry update_artifact_tool() {
    // Designated initializers name only the options set here; unnamed members keep their defaults,
    // which in the other registrations leaves spanning on.
    return tool<UpdateArtifactInput>("update_artifact", kUpdateArtifactDescription, do_update_artifact,
                                     {.module = kModule, .spanned = false});
}

// ---- broadcast_artifact ---------------------------------------------------------------------

namespace {
// All four members are optional; version_label belongs here rather than on republish_canonical, as
// that tool's description says.
struct BroadcastArtifactInput {
    std::optional<std::string> artifact_id;
    // Free text; the doc text's examples show it need not look like a version number.
    std::optional<std::string> version_label;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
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

// next_action takes one of three values, advance, select or orient, each mapped in this text to
// the agent's next call; the agent reads those names from the response, not this code.
constexpr const char* kBroadcastArtifactDescription =
    R"(Publish a canonical artifact. The artifact must have is_canonical=true and must not already be broadcast. If the stage has review_required=true, the artifact enters pending review instead of publishing immediately. Omit IDs to use active context. After a successful broadcast, read next_action in the response: 'advance' — call set_active_stage with candidates[0].stage_id; 'select'  — present the candidates shortlist and pick the right one; 'orient'  — call list_effort_stages to assess where to go next.)";

ToolResult do_broadcast_artifact(ToolCall& call, const BroadcastArtifactInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry broadcast_artifact_tool() {
    return tool<BroadcastArtifactInput>("broadcast_artifact", kBroadcastArtifactDescription, do_broadcast_artifact,
                                        {.module = kModule});
}

// ---- retract_artifact -----------------------------------------------------------------------

namespace {
// Same three optional ids as delete_artifact; the target has to be a pending canonical, per its
// doc text.
struct RetractArtifactInput {
    std::optional<std::string> artifact_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<RetractArtifactInput>) {
    return serde::record<RetractArtifactInput>(
        "RetractArtifactInput",
        serde::field("artifact_id", &RetractArtifactInput::artifact_id)
            .doc(R"(ID of the pending canonical artifact to retract.  Omit to use the active artifact context.)"),
        serde::field("effort_id", &RetractArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &RetractArtifactInput::stage_id).doc(kStageIdDoc));
}

// Draws the line between this tool and republish_canonical: retract works only before broadcast,
// republish only after.
constexpr const char* kRetractArtifactDescription =
    R"(Demote a pending (unbroadcast) canonical artifact back to an internal draft. The artifact is preserved in version history — only its canonical status is cleared. Use this when you need to revise a canonical candidate before broadcasting: retract it, then create a new revised version with is_canonical=true. Only works on artifacts that have NOT yet been broadcast — use republish_canonical to revise an already-broadcast canonical.)";

ToolResult do_retract_artifact(ToolCall& call, const RetractArtifactInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry retract_artifact_tool() {
    return tool<RetractArtifactInput>("retract_artifact", kRetractArtifactDescription, do_retract_artifact,
                                      {.module = kModule});
}

// ---- republish_canonical --------------------------------------------------------------------

namespace {
// No name, family id or is_canonical members: the description says those are inherited from the
// current broadcast canonical, so only content and its metadata are sent.
struct RepublishCanonicalInput {
    std::string content;
    // Absent reads as markdown, as in create and update.
    std::optional<std::string> format;
    std::optional<std::string> artifact_label;
    // An optional vector keeps absent apart from an empty list; the doc text gives absent the
    // meaning of unrecorded lineage.
    std::optional<std::vector<std::string>> source_artifact_ids;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// Uses the one-space effort and stage texts, as register_agent_session does for both and
// send_context does for effort.
inline auto describe(serde::of<RepublishCanonicalInput>) {
    return serde::record<RepublishCanonicalInput>(
        "RepublishCanonicalInput",
        serde::field("content", &RepublishCanonicalInput::content)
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

ToolResult do_republish_canonical(ToolCall& call, const RepublishCanonicalInput&) { return not_available_yet(call); }
}  // namespace

// The result is a candidate, so per the description broadcast_artifact has to follow before
// downstream stages see it.
ToolEntry republish_canonical_tool() {
    return tool<RepublishCanonicalInput>("republish_canonical", kRepublishCanonicalDescription,
                                         do_republish_canonical, {.module = kModule});
}

// ---- delete_artifact ------------------------------------------------------------------------

namespace {
// Three optional ids; the artifact id falls back to the active artifact per its doc text.
struct DeleteArtifactInput {
    std::optional<std::string> artifact_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// The artifact_id text also warns that broadcast canonicals cannot be deleted, repeating the
// description's rule.
inline auto describe(serde::of<DeleteArtifactInput>) {
    return serde::record<DeleteArtifactInput>(
        "DeleteArtifactInput",
        serde::field("artifact_id", &DeleteArtifactInput::artifact_id)
            .doc(R"(ID of the artifact to delete.  Omit to use the active artifact from context.
Note: broadcast canonical artifacts cannot be deleted.)"),
        serde::field("effort_id", &DeleteArtifactInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &DeleteArtifactInput::stage_id).doc(kStageIdDoc));
}

constexpr const char* kDeleteArtifactDescription =
    R"(Delete an artifact from a stage. Broadcast canonical artifacts cannot be deleted. Omit artifact_id to use the active artifact from context. Omit effort_id / stage_id to use active context.)";

ToolResult do_delete_artifact(ToolCall& call, const DeleteArtifactInput&) { return not_available_yet(call); }
}  // namespace

// Last of the artifact registrations; like the others it passes kModule and leaves spanned at its
// default.
ToolEntry delete_artifact_tool() {
    return tool<DeleteArtifactInput>("delete_artifact", kDeleteArtifactDescription, do_delete_artifact,
                                     {.module = kModule});
}
}  // namespace vantrel::tools
