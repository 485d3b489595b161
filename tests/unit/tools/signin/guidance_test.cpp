// The guidance sentence of the status report: which rule applies, and each text byte for byte.

#include <gtest/gtest.h>

#include "tools/signin/guidance.hpp"
#include "tools/signin/status.hpp"

namespace vantrel::tools {
namespace {

// Builds an input with only the step and the first-run flag set; every other member keeps its
// default, which the cases below read as "not given": no name gives '(current)', and no counts
// give the no-open-tasks text.
StatusGuidanceInput input(std::string next_step, bool first_run) {
    StatusGuidanceInput in;
    in.next_step = std::move(next_step);
    in.first_run = first_run;
    return in;
}

// Each case is checked byte for byte. The table also fixes which rule wins: next_step picks the
// family, first_run picks the wording, and on "ready" an active effort with an active stage comes
// before an effort alone, which comes before recent efforts.
TEST(StatusGuidance, EachRuleGivesItsTextWithItsValues) {
    struct Case {
        const char* what;
        StatusGuidanceInput in;
        std::string text;
    };
    // Takes the input by value, lets the lambda change it and returns the copy, so a case starts
    // from input() and sets only the members its rule reads. change is a generic parameter so
    // lambdas taking auto& fit.
    auto with = [](StatusGuidanceInput in, auto change) {
        change(in);
        return in;
    };
    // Cases name the rule they reach in `what`, which is streamed on failure so a mismatch says
    // which rule broke rather than only which text differed.
    const Case cases[] = {
        {"first run, workspaces to pick",
         with(input("select_workspace", true), [](auto& i) { i.workspaces_available = true; }),
         "First run. Introduce the workspace concept: a workspace is the user's organization, and everything in "
         "Vantrel lives inside one. Ask which workspace to work in — offer the options from available_workspaces — "
         "then call switch_workspace with the id they choose."},
        {"first run, no workspaces", input("select_workspace", true),
         "First run, but no workspaces are loaded yet. Call list_workspaces, then ask the user which workspace (their "
         "organization) to work in and call switch_workspace with it. A workspace is the org everything in Vantrel "
         "lives inside."},
        {"first run, signed out", input("login", true),
         "First run, and the user isn't signed in yet. Say briefly: \"Let's get you signed in — I'll start it; approve "
         "the code in your browser and we'll continue.\" Then call vantrel_login with use_device_flow:true, and call "
         "it again after they approve to complete."},
        {"first run, returning", with(input("ready", true), [](auto& i) { i.has_recent_efforts = true; }),
         "First run, returning user. Open with a short welcome: \"👋 Welcome back to Vantrel. You've got recent work in "
         "progress — see recent_efforts. Want to pick up the most recent one, or start something new? (Or say skip.)\" "
         "If they resume, call activate_effort with the chosen id from recent_efforts; if they want something new, "
         "call find_or_create_effort. An effort is one live run of a flow — introduce just that concept here."},
        {"first run, brand new", input("ready", true),
         "First run, brand-new user. Open with a short welcome and introduce ONE concept — the effort: \"👋 Welcome to "
         "Vantrel. As you work, Vantrel captures the decisions and outputs behind what you ship — an auditable trail, "
         "automatically. Let's set that up on something real. An effort is one live run of a flow. What are you "
         "working on right now? (Or say skip to look around on your own.)\" Gather their intent, say what you'll do, "
         "then call find_or_create_effort (it picks or creates the right flow)."},
        {"first run, effort without stage",
         with(input("ready", true),
              [](auto& i) {
                  // The name is placed between single quotes in the text, giving 'Checkout v2'.
                  i.effort_active = true;
                  i.effort_name = "Checkout v2";
              }),
         "First run. The effort 'Checkout v2' is set up. Introduce the stage concept: \"An effort moves through stages "
         "— one step at a time (discovery, design, implementation, review…). I'll open the active stage now.\" Then "
         "call set_active_effort with active_context.effort_id — it auto-detects the active stage, registers the "
         "session, and returns its tasks."},
        {"first run, open work",
         with(input("ready", true),
              [](auto& i) {
                  // The chained assignment sets both flags. On a first run the counts are written
                  // in-progress first: 1 in progress, then 3 pending.
                  i.effort_active = i.stage_active = true;
                  i.stage_name = "Design";
                  i.stage_pending_task_count = 3;
                  i.stage_in_progress_task_count = 1;
              }),
         "First run, stage 'Design' is active: 1 in progress, 3 pending. Explain the loop the first time: do the work, "
         "create the stage's canonical artifact (is_canonical=true) when the output is ready, then broadcast it to "
         "advance to the next stage. Before producing anything, read the upstream stage_inputs with list_stage_inputs "
         "and confirm the plan with the user — explain before acting; this is the safety step. Then start a task with "
         "get_task. Offer skip."},
        {"first run, no open work",
         with(input("ready", true),
              [](auto& i) {
                  // Both counts at zero choose the no-open-tasks text, the same one that unset
                  // counts reach in "counts unknown, nameless stage" below.
                  i.effort_active = i.stage_active = true;
                  i.stage_name = "Design";
                  i.stage_pending_task_count = 0;
                  i.stage_in_progress_task_count = 0;
              }),
         "First run, stage 'Design' has no open tasks. Tell the user: when the output is ready you'll create the "
         "canonical artifact and broadcast it — and note that creating the artifact alone does NOT advance the effort; "
         "broadcasting does. Check stage_advanceable, then call broadcast_artifact with the stage's canonical "
         "artifact."},
        {"signed out", input("login", false),
         "Not signed in. Call vantrel_login with use_device_flow:true, then ask the user to approve the code in their "
         "browser and call vantrel_login again to complete."},
        {"ready, recent work", with(input("ready", false), [](auto& i) { i.has_recent_efforts = true; }),
         "Ready. Resume recent work with activate_effort (see recent_efforts), or start something new with "
         "find_or_create_effort. An effort is one live run of a flow."},
        {"ready, nothing yet", input("ready", false),
         "Ready. Start work with find_or_create_effort (it picks or creates the right flow), or browse existing runs "
         "with list_efforts. An effort is one live run of a flow."},
        {"open work, in progress absent",
         with(input("ready", false),
              [](auto& i) {
                  // in-progress is left unset and is still written as a number: 0 in-progress and
                  // 2 pending task(s).
                  i.effort_active = i.stage_active = true;
                  i.stage_name = "Build";
                  i.stage_pending_task_count = 2;
              }),
         "Stage 'Build' is active: 0 in-progress and 2 pending task(s). Read the stage_inputs (upstream canonical) "
         "first, then read tasks with get_task and finish in-progress work. Create the stage's canonical artifact "
         "(is_canonical=true) when the output is ready, then broadcast_artifact to advance to the next stage."},
        {"counts unknown, nameless stage",
         with(input("ready", false), [](auto& i) { i.effort_active = i.stage_active = true; }),
         "Stage '(current)' is active with no open tasks. Check stage_advanceable, then broadcast the stage's "
         "canonical artifact with broadcast_artifact to advance. Creating a canonical artifact alone does NOT advance "
         "the effort."},
        {"nameless effort without stage", with(input("ready", false), [](auto& i) { i.effort_active = true; }),
         "Effort '(current)' is active but no stage is selected. Call set_active_effort with active_context.effort_id "
         "to resolve the stage in one step — it auto-detects the active stage, registers a session, and returns that "
         "stage's tasks. (Only reach for list_effort_stages + set_active_stage to enter a specific, non-active "
         "stage.)"},
        {"pick a workspace", with(input("select_workspace", false), [](auto& i) { i.workspaces_available = true; }),
         "Signed in. Pick the workspace (your organization) to work in by calling switch_workspace with one of the ids "
         "in available_workspaces."},
        {"no workspace", input("select_workspace", false),
         "Signed in, but no active workspace. Call list_workspaces, then switch_workspace with the org you want to "
         "work in."},
        {"another step on a first run", input("approve_device", true),
         "Current step: approve_device. Call get_context to inspect active state."},
        {"a stage without an effort is no effort",
         with(input("ready", true),
              [](auto& i) {
                  // A stage without effort_active gets the brand-new welcome, identical to "first
                  // run, brand new", so stage members are read only under an active effort.
                  i.stage_active = true;
                  i.stage_name = "Design";
                  i.stage_pending_task_count = 4;
              }),
         "First run, brand-new user. Open with a short welcome and introduce ONE concept — the effort: \"👋 Welcome to "
         "Vantrel. As you work, Vantrel captures the decisions and outputs behind what you ship — an auditable trail, "
         "automatically. Let's set that up on something real. An effort is one live run of a flow. What are you "
         "working on right now? (Or say skip to look around on your own.)\" Gather their intent, say what you'll do, "
         "then call find_or_create_effort (it picks or creates the right flow)."},
        {"a label is inserted as it is",
         with(input("ready", false),
              [](auto& i) {
                  // Braces and quotes come out unchanged: nothing in the name is treated as a
                  // placeholder or escaped.
                  i.effort_active = true;
                  i.effort_name = "{a} 'b'";
              }),
         "Effort '{a} 'b'' is active but no stage is selected. Call set_active_effort with active_context.effort_id to "
         "resolve the stage in one step — it auto-detects the active stage, registers a session, and returns that "
         "stage's tasks. (Only reach for list_effort_stages + set_active_stage to enter a specific, non-active "
         "stage.)"},
    };
    // A single failing case does not stop the rest, since EXPECT_EQ records and continues.
    for (const auto& c : cases) EXPECT_EQ(status_guidance_text(c.in), c.text) << c.what;
}

// The lengths the texts are known by, as a check of their transcription.
TEST(StatusGuidance, FixedTextsHaveTheirKnownLengths) {
    // The same helper as in the test above, repeated because each TEST body is its own scope.
    auto with = [](StatusGuidanceInput in, auto change) {
        change(in);
        return in;
    };
    // These are the ten texts that insert no values, so each has one fixed length. size() counts
    // bytes, not characters, so the em dashes and the emoji each count more than once.
    const std::pair<StatusGuidanceInput, std::size_t> cases[] = {
        {with(input("select_workspace", true), [](auto& i) { i.workspaces_available = true; }), 262},
        {input("select_workspace", true), 226},
        {input("login", true), 256},
        {with(input("ready", true), [](auto& i) { i.has_recent_efforts = true; }), 427},
        {input("ready", true), 499},
        {input("login", false), 157},
        {with(input("ready", false), [](auto& i) { i.has_recent_efforts = true; }), 156},
        {input("ready", false), 162},
        {with(input("select_workspace", false), [](auto& i) { i.workspaces_available = true; }), 133},
        {input("select_workspace", false), 113},
    };
    // next_step labels a failure, so the first-run and returning forms of one step share a label,
    // and the length in the message tells them apart.
    for (const auto& [in, bytes] : cases) EXPECT_EQ(status_guidance_text(in).size(), bytes) << in.next_step;
}

// Zero and any negative count come out as "unknown". Positive counts are written as UTC with a
// trailing Z. For example, 86399 is 23 hours, 59 minutes and 59 seconds after the epoch's start,
// the last second of 1970-01-01. 2000-02-29 and 2024-02-29 check leap days. 2100-03-01 checks that
// 2100 has no 29 February. Years past 9999 are written with as many digits as they need, up to the
// year the largest int64 reaches.
TEST(UnixTimestamps, AreWrittenAsUtcOrUnknown) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "unknown"},
        {-1, "unknown"},
        {1, "1970-01-01T00:00:01Z"},
        {86399, "1970-01-01T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1709251199, "2024-02-29T23:59:59Z"},
        {4107542400, "2100-03-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {253402300800, "10000-01-01T00:00:00Z"},
        {9223372036854775807, "292277026596-12-04T15:30:07Z"},
    };
    // The seconds value labels each failure.
    for (const auto& [seconds, text] : cases) EXPECT_EQ(format_unix_timestamp(seconds), text) << seconds;
}

}  // namespace
}  // namespace vantrel::tools
