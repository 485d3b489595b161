/*
 * Holds the Markdown instructions document given to clients and builds the JSON text answering the
 * initialize request. Both are built lazily on first call and kept in function-local statics for
 * the rest of the program. Because C++ initializes such statics once even under concurrent first
 * calls, each string is built exactly once. The initialize result embeds the cached instructions
 * text, so it depends on instructions_document being built first, which happens inside its own
 * initializer. Callers receive references to the same strings every time, and nothing here changes
 * them afterwards.
 */
#include "server/initialize.hpp"

#include "mcp/json_text.hpp"
#include "mcp/protocol.hpp"

namespace vantrel::server {
namespace {

// The document as written here has LF line ends; it is sent with CR LF ends (the last line
// included).
constexpr std::string_view kInstructionsSource = R"doc(# Vantrel MCP Tool — Skill Document

## What is Vantrel?

Vantrel is a release-train and SDLC orchestration platform with two halves:

- **Pre-merge** — tracks work from idea to merge. A **flow** is a reusable
  workflow template; an **effort** is one live run of a flow; each **stage** of
  that run produces versioned **artifacts**. This answers *"how and why did we
  decide this?"*
- **Post-merge** — tracks what shipped and where: **components** (services),
  **releases** (versioned snapshots), **deployments** (what's running in each
  **environment**), and **connectors** (integrations with GitHub, Jira, etc.).
  This answers *"what shipped and where is it?"*

The halves meet at the merge point: when an effort's code merges, Vantrel links
its audit trail to the resulting release.

Vantrel is role-agnostic — any team member (PM, designer, QA, developer) or AI
agent can own any stage.

---

## Getting started

**Call `vantrel_status` first in every conversation, then follow its `guidance`
field.** Status reports authentication state, the active context, and a single
context-specific instruction for what to do next. It walks you through the whole
path — sign in → pick a workspace → start or resume an effort → work a stage —
one step at a time, so you don't need the full procedure memorized here.

The tool surface is also progressive: most tools stay hidden until you have an
active effort (effort-level tools) or an active stage (stage/artifact/task
tools). If a tool you expect isn't listed, you usually just need to set context.

After the first login, tokens are cached; later conversations need only
`vantrel_status` to confirm the session is live.

On a first run (when `guidance` reads as a welcome/onboarding narrative),
follow that narrative turn by turn — introduce one concept at a time and briefly
explain each action before you take it on the user's real work.

---

## Core concepts

**Workspace** — your organization/tenant. You operate inside one active
workspace; `switch_workspace` changes it and clears all other context.

**Flow** — a reusable workflow template: an ordered list of stages (e.g.
Discovery → Design → Implementation → Review). Versioned and immutable once
published. A flow is to an effort what a class is to an instance.

**Effort** — one live run of a published flow, representing a single unit of work
(feature, story, bug fix). Produces an audit trail from idea to merge.

**Stage** — one step within an effort. Stages activate in sequence: when a
stage's canonical artifact is broadcast, the next stage activates.

**Artifact** — a versioned work product in a stage. Append-only (new versions,
never edits). Two kinds:
- *Internal* (`is_canonical: false`) — context/reference material.
- *Canonical* (`is_canonical: true`) — the stage's synthesized output.
  Broadcasting it advances the effort.

  Artifact kinds: `inline_text` (≤500 KB), `storage_bucket` (binary ≤2 MB),
  `external_link`, `platform_ref` (Jira ticket, Figma file, etc.).

**Task** — a discrete unit of work in a stage. Workforce types: `human`,
`agent`, `script`. Lifecycle: `pending` → `in_progress` → `complete`/`failed`.
Required tasks block stage advancement. Agent tasks may need human sign-off via
an *integrity gate* before they complete.

**Post-merge concepts** — **Component**: a service Vantrel manages.
**Release**: a versioned snapshot of a component. **Environment**: a deployment
target (dev/staging/prod) in a promotion hierarchy. **Deployment**: a record of
what version runs in an environment. **Connector**: an authenticated
integration with an external platform. **Platform ref**: an artifact linking a
stage to an external item (Jira ticket, GitHub issue, Figma design).

---

## Context

Most tools accept optional IDs (`effort_id`, `stage_id`, `artifact_id`). When
omitted they resolve from the active session context, so set context once and
omit IDs thereafter. The hierarchy clears downward:

- `set_active_effort` → clears stage + artifact
- `set_active_stage` → clears artifact
- `switch_workspace` → clears everything
- `clear_context` → resets effort, stage, artifact

`get_context` shows the current active IDs.

---

## Key rules

These are the few things that cause silent failure if missed — the rest is
surfaced by `vantrel_status` guidance and individual tool descriptions.

1. **Broadcast to advance.** Creating a canonical artifact does *not* advance the
   effort. Call `broadcast_artifact` to publish it and activate the next stage.
   Only one unbroadcast canonical may exist per stage — if you hit that block,
   `broadcast_artifact` it or `retract_artifact` it first.
2. **`create_platform_ref` first.** To create any external item (Jira ticket,
   GitHub issue, …), call `create_platform_ref` — never extract connector
   credentials or hit a platform API directly. If no connector is linked it
   returns a structured delegation response telling you exactly what to do next.
3. **Read upstream inputs.** Before producing output in a stage, read the
   upstream canonical, or you'll produce disconnected work. It's folded into the
   stage landing (`set_active_stage` / `set_active_effort` / `activate_effort` /
   `find_or_create_effort`) and `get_stage` as `stage_inputs`, with a content
   preview — call `list_stage_inputs` only when you need the full input content.
4. **Resolve `link_inputs`.** If a flow stage declares `link_inputs`,
   `create_effort` fails unless you pass one `link_resolutions` entry per label.
5. **Hand off when spinning off.** If you create a prerequisite effort mid-work,
   capture findings in an artifact and call `handoff_context` to seed the new
   stage before leaving — don't make the next agent reconstruct your reasoning.

---

## Tool index

Tools appear as context unlocks them; this is the full vocabulary.

**Onboarding** — `vantrel_status`, `vantrel_login`, `vantrel_logout`,
`switch_workspace`

**Context** — `get_context`, `set_active_effort`, `set_active_stage`,
`set_active_artifact`, `clear_context`

**Workspaces** — `list_workspaces`, `get_workspace`

**Categories** — `list_my_categories`, `list_categories`,
`list_user_category_flows`, `fork_category`, `fork_category_from`,
`unfork_category`. A flow is identified by its category (feature, bugfix,
improvement, spike, prototype) and owner; to customize a flow, `fork_category`
then edit its versions (there is no `create_flow` — flows are seeded per
category).

**Flows** — `list_flows`, `get_flow`, `list_flow_versions`,
`create_draft_flow_version`, `publish_draft_flow_version`, `delete_flow_version`

**Flow task templates** — `list_stage_task_templates`,
`create_stage_task_template`, `update_stage_task_template`,
`delete_stage_task_template`, `reorder_stage_task_templates`

**Efforts** — `list_efforts`, `find_or_create_effort`, `activate_effort`,
`create_effort`, `get_effort`, `get_stage`, `cancel_effort`, `bootstrap_stage`

**Tasks** — `list_stage_tasks`, `get_task`, `update_task_status`,
`stage_advanceable`, `list_subtasks`, `get_integrity_gate`,
`approve_integrity_gate`, `request_integrity_gate_revision`,
`list_task_artifact_links`, `link_task_artifact`, `unlink_task_artifact`,
`list_ready_agent_tasks`, `claim_agent_task`

**Artifacts** — `list_artifacts`, `get_artifact`, `create_artifact`,
`update_artifact`, `upload_artifact`, `broadcast_artifact`, `retract_artifact`,
`republish_canonical`, `delete_artifact`, `list_artifact_versions`,
`diff_artifacts`, `list_stage_inputs`

**Coordination** — `send_context`, `handoff_context`, `setup_agent_installation`

**Platform refs** — `create_platform_ref`, `link_platform_ref`,
`list_platform_refs`, `get_platform_ref`, `unlink_platform_ref`,
`connect_platform`, `list_platform_capabilities`

**Components / releases / deployments** — `list_components`, `get_component`,
`list_component_releases`, `get_component_release`, `list_component_deployments`,
`list_environments`, `get_environment`, `list_deployments`, `get_deployment`,
`update_deployment_status`

**Connectors** — `list_connectors`, `get_connector`, `validate_connector`,
`list_unhealthy_connectors`

**PR review** — `find_effort_for_branch`, `get_review_package`,
`link_branch_to_effort`, `list_pending_artifact_reviews`

---

## PR review (brief)

Vantrel captures the design-to-implementation trail inside efforts, so a
reviewer can see the *why* behind a PR. Resolve a branch to its effort with
`find_effort_for_branch`, then pull every stage's canonical content with
`get_review_package`. If no effort is linked yet, call `link_branch_to_effort`
first. See those tools' descriptions for the full pattern and response shape.
)doc";

// Inserts a CR before each LF and copies every other byte unchanged. For example, "a\nb\n" becomes
// "a\r\nb\r\n", and text with no LF comes back as it was.
std::string with_crlf(std::string_view text) {
    std::string out;
    // The extra 256 bytes leave room for that many inserted CRs before the string has to grow;
    // more line ends only cost a reallocation, not a different result.
    out.reserve(text.size() + 256);
    // Works byte by byte, so multi-byte UTF-8 characters in the document, such as dashes and
    // arrows, pass through intact, since none of their bytes equals LF.
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

}  // namespace

// Returns the converted document. The conversion runs once, on the first call, and every later
// call returns the same string.
const std::string& instructions_document() {
    // The source is a constexpr view with LF ends, so the CR LF copy has to be made at run time,
    // once.
    static const std::string document = with_crlf(kInstructionsSource);
    return document;
}

const std::string& initialize_result_json() {
    // An immediately invoked lambda lets the whole result be assembled step by step inside a
    // single static initializer.
    static const std::string result = [] {
        // The object is written as text rather than built through a JSON library. This fixes the
        // key order as protocolVersion, capabilities, serverInfo, instructions, and keeps the
        // bytes the same on every connection.
        std::string out = R"({"protocolVersion":)";
        // The protocol version comes from the protocol layer's constant, not from the version the
        // client requested.
        mcp::append_json_string(out, mcp::kProtocolVersion);
        // An empty tools object declares only that the server offers tools, with no further tool
        // options. Any other capability a client asks about is simply absent.
        out.append(R"(,"capabilities":{"tools":{}},"serverInfo":{"name":)");
        // The name and version strings go through the JSON string appender, which adds the quotes
        // around them.
        mcp::append_json_string(out, mcp::kImplementationName);
        out.append(R"(,"version":)");
        mcp::append_json_string(out, mcp::kImplementationVersion);
        // Closes serverInfo before the top-level instructions key opens.
        out.append(R"(},"instructions":)");
        // The instructions document goes in as one JSON string value, so a client that decodes it
        // gets back the CR LF text exactly as instructions_document returns it.
        mcp::append_json_string(out, instructions_document());
        // Closes the top-level object; nothing follows it.
        out.push_back('}');
        return out;
    }();
    // The same reference is returned for every client and every connection.
    return result;
}

}  // namespace vantrel::server
