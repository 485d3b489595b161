// The category tools: input records, published definitions and bodies. None of these bodies
// opens a span; the category is the shared `CategoryType`, published under "$defs".

#include "tools/flows/categories.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/categories.hpp"
#include "api/shared_records.hpp"
#include "serde/decode.hpp"
#include "serde/describe.hpp"
#include "serde/write.hpp"
#include "state/app_state.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/tool.hpp"

namespace vantrel {

// ---- what the category tools answer --------------------------------------------------------

namespace tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ErrorForm;
using toolkit::ToolCall;
using toolkit::ToolOptions;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::tool;

namespace {

// The printed form of one category flow; `link_inputs` holds the labels, left out when there are none.
struct CategoryFlowEntry {
    // Defaults to Feature only so that a default-constructed entry holds a valid enum value. Every
    // entry built in this file overwrites it from the API view.
    api::CategoryType category_type = api::CategoryType::Feature;
    std::string flow_id;
    api::CategoryFlowSource source = api::CategoryFlowSource::User;
    std::string display_label;
    // Absent when the flow has no published version yet. skip_if_absent then drops the key, so
    // readers test for the key rather than for a null.
    std::optional<std::int64_t> latest_published_version_number;
    // Set only when the view has at least one link input. Two previews labelled "A" and "B" print
    // as ["A","B"], while none leaves std::nullopt and no key at all.
    std::optional<std::vector<std::string>> link_inputs;
};
// Fields print in the order listed here, and only the two optional fields are marked
// skip_if_absent.
inline auto describe(serde::of<CategoryFlowEntry>) {
    return serde::record<CategoryFlowEntry>(
        "CategoryFlowEntry",
        serde::field("category_type", &CategoryFlowEntry::category_type),
        serde::field("flow_id", &CategoryFlowEntry::flow_id),
        serde::field("source", &CategoryFlowEntry::source),
        serde::field("display_label", &CategoryFlowEntry::display_label),
        serde::field("latest_published_version_number", &CategoryFlowEntry::latest_published_version_number)
            .skip_if_absent(),
        serde::field("link_inputs", &CategoryFlowEntry::link_inputs).skip_if_absent());
}

// Wraps the entries under a "categories" key, so list_my_categories and list_categories print an
// object, not a bare array.
struct CategoryListing {
    std::vector<CategoryFlowEntry> categories;
};
inline auto describe(serde::of<CategoryListing>) {
    return serde::record<CategoryListing>(
        "CategoryListing",
        serde::field("categories", &CategoryListing::categories));
}

// The printed form of one teammate's personal flow (never its e-mail).
struct UserCategoryFlowRow {
    std::string user_id;
    std::string username;
    // Optional and skipped when absent. username and user_id are always printed.
    std::optional<std::string> full_name;
    // Holds a placeholder default, as in CategoryFlowEntry. do_list_user_category_flows always
    // overwrites it.
    api::CategoryType category_type = api::CategoryType::Feature;
    std::string flow_id;
    std::string display_label;
    std::optional<std::int64_t> latest_published_version_number;
};
inline auto describe(serde::of<UserCategoryFlowRow>) {
    return serde::record<UserCategoryFlowRow>(
        "UserCategoryFlowRow",
        serde::field("user_id", &UserCategoryFlowRow::user_id),
        serde::field("username", &UserCategoryFlowRow::username),
        serde::field("full_name", &UserCategoryFlowRow::full_name).skip_if_absent(),
        serde::field("category_type", &UserCategoryFlowRow::category_type),
        serde::field("flow_id", &UserCategoryFlowRow::flow_id),
        serde::field("display_label", &UserCategoryFlowRow::display_label),
        serde::field("latest_published_version_number", &UserCategoryFlowRow::latest_published_version_number)
            .skip_if_absent());
}

// Wraps the rows under "user_flows" for the same reason CategoryListing wraps its entries.
struct UserCategoryFlowListing {
    std::vector<UserCategoryFlowRow> user_flows;
};
inline auto describe(serde::of<UserCategoryFlowListing>) {
    return serde::record<UserCategoryFlowListing>("UserCategoryFlowListing",
        serde::field("user_flows", &UserCategoryFlowListing::user_flows));
}

// Reply for a successful unfork. outcome is always the text "unforked" and tip is kUnforkedTip.
struct Unforked {
    std::string outcome;
    api::CategoryType category_type = api::CategoryType::Feature;
    std::string tip;
};
inline auto describe(serde::of<Unforked>) {
    return serde::record<Unforked>("Unforked",
        serde::field("outcome", &Unforked::outcome),
        serde::field("category_type", &Unforked::category_type),
        serde::field("tip", &Unforked::tip));
}

// One effort that blocks an unfork. id is always printed, while name and status are left out when
// the backend gives none.
struct BlockingEffortView {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> status;
};
inline auto describe(serde::of<BlockingEffortView>) {
    return serde::record<BlockingEffortView>(
        "BlockingEffortView",
        serde::field("id", &BlockingEffortView::id),
        serde::field("name", &BlockingEffortView::name).skip_if_absent(),
        serde::field("status", &BlockingEffortView::status).skip_if_absent());
}

// Reply when an unfork is refused because efforts still use the flow. outcome is "blocked".
// blocking_efforts has no skip_if_absent, so an empty list still prints as [].
struct UnforkBlocked {
    std::string outcome;
    api::CategoryType category_type = api::CategoryType::Feature;
    std::optional<std::string> message;
    std::vector<BlockingEffortView> blocking_efforts;
    std::string instruction;
};
inline auto describe(serde::of<UnforkBlocked>) {
    return serde::record<UnforkBlocked>(
        "UnforkBlocked",
        serde::field("outcome", &UnforkBlocked::outcome),
        serde::field("category_type", &UnforkBlocked::category_type),
        serde::field("message", &UnforkBlocked::message).skip_if_absent(),
        serde::field("blocking_efforts", &UnforkBlocked::blocking_efforts),
        serde::field("instruction", &UnforkBlocked::instruction));
}

// clang-format off

// clang-format on

// No span; every failure, bad arguments included, is the compact {"error":"…"}.
ToolOptions category_tool_options(std::vector<std::string_view> ids = {}) {
    // Every category tool shares these options. Only fork_category_from and
    // promote_user_flow_to_workspace pass a non-empty `ids`, naming their user_id field.
    return {.module = "categories",
            .spanned = false,
            .errors = ErrorForm::Compact,
            .argument_failure_as_text = true,
            .ids = std::move(ids)};
}

// Takes the view by value so its strings can be moved into the entry. Each link-input preview is
// reduced to its label, and the rest of the preview is not printed.
CategoryFlowEntry category_flow_entry_from_view(api::ResolvedCategoryFlow flow) {
    CategoryFlowEntry entry{flow.category_type,
                            std::move(flow.flow_id),
                            flow.source,
                            std::move(flow.display_label),
                            flow.latest_published_version_number,
                            std::nullopt};
    // The optional is filled only for a non-empty list, so "no link inputs" prints as a missing
    // key, never as [].
    if (!flow.link_inputs.empty()) {
        entry.link_inputs.emplace();
        for (auto& preview : flow.link_inputs) entry.link_inputs->push_back(std::move(preview.label));
    }
    return entry;
}

// Keeps the order the request returned. An empty request result gives {"categories": []}.
CategoryListing collect_category_flow_entries(std::vector<api::ResolvedCategoryFlow> flows) {
    CategoryListing listing;
    for (auto& flow : flows) listing.categories.push_back(category_flow_entry_from_view(std::move(flow)));
    return listing;
}

// A category flow followed by the guidance `tip`, in one flat object.
ToolResult category_flow_result(api::ResolvedCategoryFlow flow, std::string_view tip) {
    // ordered_json keeps insertion order, so the entry's fields print first and "tip" prints last,
    // in one flat object instead of nested records.
    nlohmann::ordered_json out;
    serde::to_value(out, category_flow_entry_from_view(std::move(flow)));
    // Added after to_value, so tip always follows the entry's fields.
    out["tip"] = tip;
    return pretty(out);
}

// ---- list_my_categories ---------------------------------------------------------------------

struct ListMyCategoriesInput {};
inline auto describe(serde::of<ListMyCategoriesInput>) {
    return serde::record<ListMyCategoriesInput>(
        "ListMyCategoriesInput");
}

// Builds the backend auth from the call's state on every call. The request's result then goes
// straight into collect_category_flow_entries and pretty.
ToolResult do_list_my_categories(ToolCall& call, const ListMyCategoriesInput&) {
    const api::Auth auth = backend_auth(call.state());
    return pretty(collect_category_flow_entries(api::list_my_categories_request(call.state().api_client, auth)));
}
}  // namespace

// Defines list_my_categories, which resolves each category to the personal fork if there is one,
// else the workspace default.
ToolEntry list_my_categories_tool() {
    return tool<ListMyCategoriesInput>(
        "list_my_categories",
        R"(List the flow you're using for each category — your personal fork if you have one, else the workspace default. This is the primary "what flow will my next effort run?" view. Each row's display_label is shown verbatim; link_inputs lists labels you must resolve when starting an effort in that category.)",
        do_list_my_categories, category_tool_options());
}

// ---- list_categories ------------------------------------------------------------------------

namespace {
struct ListCategoriesInput {};
inline auto describe(serde::of<ListCategoriesInput>) {
    return serde::record<ListCategoriesInput>(
        "ListCategoriesInput");
}

// Same path as do_list_my_categories, but it calls the workspace-defaults request, so personal
// forks never appear.
ToolResult do_list_categories(ToolCall& call, const ListCategoriesInput&) {
    const api::Auth auth = backend_auth(call.state());
    return pretty(collect_category_flow_entries(api::list_category_defaults_request(call.state().api_client, auth)));
}
}  // namespace

ToolEntry list_categories_tool() {
    return tool<ListCategoriesInput>(
        "list_categories",
        R"(List the workspace's default flow for each category (the shared flows everyone starts from). Use list_my_categories instead to see your own resolved flows (which reflect any personal forks).)",
        do_list_categories, category_tool_options());
}

// ---- list_user_category_flows ---------------------------------------------------------------

namespace {
struct ListUserCategoryFlowsInput {};
inline auto describe(serde::of<ListUserCategoryFlowsInput>) {
    return serde::record<ListUserCategoryFlowsInput>(
        "ListUserCategoryFlowsInput");
}

// Copies exactly seven fields from each view into UserCategoryFlowRow. Anything else the view
// carries is not printed.
ToolResult do_list_user_category_flows(ToolCall& call, const ListUserCategoryFlowsInput&) {
    const api::Auth auth = backend_auth(call.state());
    UserCategoryFlowListing listing;
    for (auto& view : api::list_user_category_flows_request(call.state().api_client, auth)) {
        listing.user_flows.push_back({std::move(view.user_id), std::move(view.username), std::move(view.full_name),
                                      view.category_type, std::move(view.flow_id), std::move(view.display_label),
                                      view.latest_published_version_number});
    }
    return pretty(listing);
}
}  // namespace

// Defines list_user_category_flows. Its rows supply the user_id that fork_category_from and
// promote_user_flow_to_workspace expect.
ToolEntry list_user_category_flows_tool() {
    return tool<ListUserCategoryFlowsInput>(
        "list_user_category_flows",
        R"(Browse every teammate's personal (forked) flow per category, so you can adopt a colleague's customizations. Returns one row per (user, category) fork; workspace defaults are not repeated here (see list_categories). To adopt one, call fork_category_from with that user's id.)",
        do_list_user_category_flows, category_tool_options());
}

// ---- fork_category --------------------------------------------------------------------------

namespace {
struct ForkCategoryInput {
    // Unlike the printed records, this has no default initializer. The value always comes from the
    // decoded arguments.
    api::CategoryType category_type;
};
inline auto describe(serde::of<ForkCategoryInput>) {
    return serde::record<ForkCategoryInput>(
        "ForkCategoryInput",
        serde::field("category_type", &ForkCategoryInput::category_type)
            .doc(R"(The category to fork (feature, bugfix, improvement, spike, or prototype).)"));
}

// Used when the new fork already has a published version. kForkedUnpublishedTip covers the other
// case.
constexpr std::string_view kForkedTip =
    "Forked. Edit your copy with create_draft_flow_version, then publish_draft_flow_version.";
constexpr std::string_view kForkedUnpublishedTip =
    "Forked. This personal flow has no published version yet — edit it with create_draft_flow_version and "
    "publish_draft_flow_version before starting an effort in this category.";
ToolResult do_fork_category(ToolCall& call, const ForkCategoryInput& input) {
    const api::Auth auth = backend_auth(call.state());
    api::ResolvedCategoryFlow flow = api::fork_category_request(call.state().api_client, auth, input.category_type);
    // Picks the tip from whether a published version number came back. If it is std::nullopt, the
    // reply uses kForkedUnpublishedTip and tells the caller to publish before starting an effort.
    const bool published = flow.latest_published_version_number.has_value();
    return category_flow_result(std::move(flow), published ? kForkedTip : kForkedUnpublishedTip);
}
}  // namespace

// Defines fork_category. Errors such as the 409 for an existing fork are not caught in the body,
// so they reach the tool layer and become the compact error form.
ToolEntry fork_category_tool() {
    return tool<ForkCategoryInput>(
        "fork_category",
        R"(Create your own personal flow for a category, copied from the workspace default, so you can customize its stages. This is how you "make a flow": fork, then edit its versions with create_draft_flow_version / publish_draft_flow_version. 409 if you've already forked this category.)",
        do_fork_category, category_tool_options());
}

// ---- fork_category_from ---------------------------------------------------------------------

namespace {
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

constexpr std::string_view kForkedFromTip =
    "Forked from the source user. Edit with create_draft_flow_version if you want to diverge further.";
constexpr std::string_view kForkedFromUnpublishedTip =
    "Forked from the source user. No published version yet — publish before starting an effort in this category.";
// Same path as do_fork_category, with the source user's id added to the request and its own pair
// of tips chosen by the same published check.
ToolResult do_fork_category_from(ToolCall& call, const ForkCategoryFromInput& input) {
    const api::Auth auth = backend_auth(call.state());
    api::ResolvedCategoryFlow flow =
        api::fork_category_from_request(call.state().api_client, auth, input.category_type, input.user_id);
    const bool published = flow.latest_published_version_number.has_value();
    return category_flow_result(std::move(flow), published ? kForkedFromTip : kForkedFromUnpublishedTip);
}
}  // namespace

// Defines fork_category_from. Its options pass {"user_id"} as ids, and the 400 and 409 refusals
// pass through uncaught.
ToolEntry fork_category_from_tool() {
    return tool<ForkCategoryFromInput>(
        "fork_category_from",
        R"(Create your own personal flow for a category, copied from another user's personal flow (adopt their customizations). Get the user_id from list_user_category_flows. 400 if user_id is yourself; 409 if you've already forked this category.)",
        do_fork_category_from, category_tool_options({"user_id"}));
}

// ---- unfork_category ------------------------------------------------------------------------

namespace {
struct UnforkCategoryInput {
    api::CategoryType category_type;
};
inline auto describe(serde::of<UnforkCategoryInput>) {
    return serde::record<UnforkCategoryInput>(
        "UnforkCategoryInput",
        serde::field("category_type", &UnforkCategoryInput::category_type)
            .doc(R"(The category to unfork (drop your personal flow, revert to the default).)"));
}

// Printed as the tip of a successful unfork. Its text states that new efforts fall back to the
// workspace default.
constexpr std::string_view kUnforkedTip =
    "Personal flow dropped. New efforts in this category now use the workspace default.";
// Sent as `instruction` in the blocked reply. It tells the caller to relay the efforts rather than
// retry, because completed and cancelled efforts block permanently.
constexpr std::string_view kUnforkBlockedInstruction =
    "Cannot unfork: these efforts still reference your personal flow. Tell the user which efforts block it. "
    "Completed and cancelled efforts hold the reference permanently — there is no way to unfork while they exist.";

// The efforts that keep the personal flow in use, when the refusal says so: a 409 whose body is the
// blocked form. Any other refusal is an ordinary error.
std::optional<api::UnforkBlockedDetail> blocked_by_efforts(const api::ClientError& error) {
    // Only an ApiError with status 409 can mean "blocked". Any other error, for example a 404 or a
    // non-API error kind, returns std::nullopt and the caller rethrows it.
    if (error.kind() != api::ClientError::Kind::ApiError || error.status() != 409) return std::nullopt;
    // The error message is decoded as UnforkBlockedBody. A 409 whose message is not that form
    // fails to decode and is treated as an ordinary error.
    try {
        return serde::from_text<api::UnforkBlockedBody>(error.message()).detail;
    } catch (const serde::DecodeError&) {
        return std::nullopt;
    }
}

ToolResult do_unfork_category(ToolCall& call, const UnforkCategoryInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // The request's return value is not used. Reaching the success reply only requires that the
    // call does not throw.
    try {
        api::unfork_category_request(call.state().api_client, auth, input.category_type);
    } catch (const api::ClientError& error) {
        auto detail = blocked_by_efforts(error);
        // A bare rethrow keeps the original ClientError and its type, so errors that are not the
        // blocked form reach the tool layer unchanged.
        if (!detail) throw;
        // Builds the blocked reply. message is moved out of the decoded detail, blocking_efforts
        // starts empty, and instruction is the fixed text.
        UnforkBlocked blocked{"blocked", input.category_type, std::move(detail->message), {},
                              std::string(kUnforkBlockedInstruction)};
        // Copies the id, name and status of each blocking effort in the backend's order.
        for (auto& effort : detail->blocking_efforts)
            blocked.blocking_efforts.push_back({std::move(effort.id), std::move(effort.name), std::move(effort.status)});
        return pretty(blocked);
    }
    // The success reply. It is also what comes back when there was no fork to drop, which the tool
    // text calls idempotent.
    return pretty(Unforked{"unforked", input.category_type, std::string(kUnforkedTip)});
}
}  // namespace

// Defines unfork_category. Its text tells the caller not to retry a blocked result, matching
// kUnforkBlockedInstruction.
ToolEntry unfork_category_tool() {
    return tool<UnforkCategoryInput>(
        "unfork_category",
        R"(Drop your personal flow for a category and revert to the workspace default. Idempotent if you have no fork. If any effort (active, completed, OR cancelled) still references your flow, this is BLOCKED and returns the blocking efforts — relay that list to the user and do NOT retry; completed/cancelled efforts block permanently.)",
        do_unfork_category, category_tool_options());
}

// ---- promote_user_flow_to_workspace ---------------------------------------------------------

namespace {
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

constexpr std::string_view kPromotedTip =
    "Workspace default updated. New efforts pick up the promoted version only for users who have NOT forked this "
    "category — anyone with a personal fork still resolves to their own fork first (unfork to adopt the new "
    "default).";
// Unlike the fork bodies, this uses one fixed tip with no published check. The request's result
// goes straight into category_flow_result.
ToolResult do_promote_user_flow_to_workspace(ToolCall& call, const PromoteUserFlowInput& input) {
    const api::Auth auth = backend_auth(call.state());
    return category_flow_result(
        api::promote_user_flow_request(call.state().api_client, auth, input.category_type, input.user_id), kPromotedTip);
}
}  // namespace

// Defines promote_user_flow_to_workspace, with ids {"user_id"} like fork_category_from. The 403
// and 409 refusals named in its text are not caught in the body.
ToolEntry promote_user_flow_to_workspace_tool() {
    return tool<PromoteUserFlowInput>(
        "promote_user_flow_to_workspace",
        R"(Workspace-owner only: adopt a user's flow as the workspace default for a category by adding a new published version to the workspace flow with that user's content. The workspace flow's identity is preserved; existing efforts keep their pinned version. 403 if you're not the workspace owner; 409 if the workspace flow has an open draft.)",
        do_promote_user_flow_to_workspace, category_tool_options({"user_id"}));
}
}  // namespace tools

}  // namespace vantrel
