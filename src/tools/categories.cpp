// The category tools: input records, published definitions and bodies. None of these bodies
// opens a span; the category is the shared `CategoryType`, published under "$defs".

#include "tools/categories.hpp"

#include <string>

#include "serde/describe.hpp"
#include "serde/shared_records.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- list_my_categories ---------------------------------------------------------------------

namespace tools {
namespace {
// An empty record: the published schema carries only its name, so the tool takes no arguments.
struct ListMyCategoriesInput {};
inline auto describe(serde::of<ListMyCategoriesInput>) {
    return serde::record<ListMyCategoriesInput>(
        "ListMyCategoriesInput");
}

// The input parameter is unnamed and never read; the answer is whatever not_available_yet gives
// for this call.
ToolResult do_list_my_categories(ToolCall& call, const ListMyCategoriesInput&) { return not_available_yet(call); }
}  // namespace

// With spanned false there are no span_fields or ids to set; module still groups this tool with
// the other category tools.
ToolEntry list_my_categories_tool() {
    // The description is the only thing telling a caller how this tool differs from
    // list_categories, so keep the two texts consistent when either changes.
    return tool<ListMyCategoriesInput>(
        "list_my_categories",
        R"(List the flow you're using for each category — your personal fork if you have one, else the workspace default. This is the primary "what flow will my next effort run?" view. Each row's display_label is shown verbatim; link_inputs lists labels you must resolve when starting an effort in that category.)",
        do_list_my_categories, {.module = "categories", .spanned = false});
}

// ---- list_categories ------------------------------------------------------------------------

namespace {
// This has the same empty shape as ListMyCategoriesInput but is kept as its own record, so each
// tool publishes a schema under its own name.
struct ListCategoriesInput {};
inline auto describe(serde::of<ListCategoriesInput>) {
    return serde::record<ListCategoriesInput>(
        "ListCategoriesInput");
}

// Like every body in this file, it hands the call to not_available_yet and returns that result.
ToolResult do_list_categories(ToolCall& call, const ListCategoriesInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry list_categories_tool() {
    return tool<ListCategoriesInput>(
        "list_categories",
        R"(List the workspace's default flow for each category (the shared flows everyone starts from). Use list_my_categories instead to see your own resolved flows (which reflect any personal forks).)",
        do_list_categories, {.module = "categories", .spanned = false});
}

// ---- list_user_category_flows ---------------------------------------------------------------

namespace {
// No arguments: the input offers no filter by user or by category.
struct ListUserCategoryFlowsInput {};
inline auto describe(serde::of<ListUserCategoryFlowsInput>) {
    return serde::record<ListUserCategoryFlowsInput>(
        "ListUserCategoryFlowsInput");
}

// The call is the only value this body uses.
ToolResult do_list_user_category_flows(ToolCall& call, const ListUserCategoryFlowsInput&) {
    return not_available_yet(call);
}
}  // namespace

ToolEntry list_user_category_flows_tool() {
    return tool<ListUserCategoryFlowsInput>(
        "list_user_category_flows",
        R"(Browse every teammate's personal (forked) flow per category, so you can adopt a colleague's customizations. Returns one row per (user, category) fork; workspace defaults are not repeated here (see list_categories). To adopt one, call fork_category_from with that user's id.)",
        do_list_user_category_flows, {.module = "categories", .spanned = false});
}

// ---- fork_category --------------------------------------------------------------------------

namespace {
// category_type is the shared CategoryType, so the accepted values are set by that type, not by
// the five listed in the doc text.
struct ForkCategoryInput {
    api::CategoryType category_type;
};
inline auto describe(serde::of<ForkCategoryInput>) {
    return serde::record<ForkCategoryInput>(
        "ForkCategoryInput",
        serde::field("category_type", &ForkCategoryInput::category_type)
            .doc(R"(The category to fork (feature, bugfix, improvement, spike, or prototype).)"));
}

// The parameter is unnamed, so category_type is not read here.
ToolResult do_fork_category(ToolCall& call, const ForkCategoryInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry fork_category_tool() {
    return tool<ForkCategoryInput>(
        "fork_category",
        R"(Create your own personal flow for a category, copied from the workspace default, so you can customize its stages. This is how you "make a flow": fork, then edit its versions with create_draft_flow_version / publish_draft_flow_version. 409 if you've already forked this category.)",
        do_fork_category, {.module = "categories", .spanned = false});
}

// ---- fork_category_from ---------------------------------------------------------------------

namespace {
// Two required fields. user_id is a plain string, and no comparison with the caller's own id is
// made in this file.
struct ForkCategoryFromInput {
    api::CategoryType category_type;
    std::string user_id;
};
inline auto describe(serde::of<ForkCategoryFromInput>) {
    return serde::record<ForkCategoryFromInput>(
        "ForkCategoryFromInput",
        serde::field("category_type", &ForkCategoryFromInput::category_type)
            .doc(R"(The category to fork (feature, bugfix, improvement, spike, or prototype).)"),
        serde::field("user_id", &ForkCategoryFromInput::user_id)
            .doc(R"(The teammate whose personal flow to copy (from list_user_category_flows).)"));
}

// Neither field is read; the result comes from not_available_yet alone.
ToolResult do_fork_category_from(ToolCall& call, const ForkCategoryFromInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry fork_category_from_tool() {
    return tool<ForkCategoryFromInput>(
        "fork_category_from",
        R"(Create your own personal flow for a category, copied from another user's personal flow (adopt their customizations). Get the user_id from list_user_category_flows. 400 if user_id is yourself; 409 if you've already forked this category.)",
        do_fork_category_from, {.module = "categories", .spanned = false});
}

// ---- unfork_category ------------------------------------------------------------------------

namespace {
// This has the same single field as ForkCategoryInput, with its own doc text for the unfork case.
struct UnforkCategoryInput {
    api::CategoryType category_type;
};
inline auto describe(serde::of<UnforkCategoryInput>) {
    return serde::record<UnforkCategoryInput>(
        "UnforkCategoryInput",
        serde::field("category_type", &UnforkCategoryInput::category_type)
            .doc(R"(The category to unfork (drop your personal flow, revert to the default).)"));
}

// The input is unread, as with the other category bodies.
ToolResult do_unfork_category(ToolCall& call, const UnforkCategoryInput&) { return not_available_yet(call); }
}  // namespace

// Registered like the fork tools, under module categories with no span.
ToolEntry unfork_category_tool() {
    return tool<UnforkCategoryInput>(
        "unfork_category",
        R"(Drop your personal flow for a category and revert to the workspace default. Idempotent if you have no fork. If any effort (active, completed, OR cancelled) still references your flow, this is BLOCKED and returns the blocking efforts — relay that list to the user and do NOT retry; completed/cancelled efforts block permanently.)",
        do_unfork_category, {.module = "categories", .spanned = false});
}

// ---- promote_user_flow_to_workspace ---------------------------------------------------------

namespace {
// This has the same two fields as ForkCategoryFromInput but is a separate record, so the two
// schemas carry different names and doc texts.
struct PromoteUserFlowInput {
    api::CategoryType category_type;
    std::string user_id;
};
inline auto describe(serde::of<PromoteUserFlowInput>) {
    return serde::record<PromoteUserFlowInput>(
        "PromoteUserFlowInput",
        serde::field("category_type", &PromoteUserFlowInput::category_type)
            .doc(R"(The category whose workspace flow to update.)"),
        serde::field("user_id", &PromoteUserFlowInput::user_id)
            .doc(R"(The user whose flow content to adopt as the workspace default.)"));
}

// Both fields are unread; only the call goes to not_available_yet.
ToolResult do_promote_user_flow_to_workspace(ToolCall& call, const PromoteUserFlowInput&) {
    return not_available_yet(call);
}
}  // namespace

// Registered without span_fields or ids even though it takes user_id, because spanned is false.
ToolEntry promote_user_flow_to_workspace_tool() {
    return tool<PromoteUserFlowInput>(
        "promote_user_flow_to_workspace",
        R"(Workspace-owner only: adopt a user's flow as the workspace default for a category by adding a new published version to the workspace flow with that user's content. The workspace flow's identity is preserved; existing efforts keep their pinned version. 403 if you're not the workspace owner; 409 if the workspace flow has an open draft.)",
        do_promote_user_flow_to_workspace, {.module = "categories", .spanned = false});
}
}  // namespace tools

}  // namespace vantrel
