#pragma once
// The backend's workflow categories: which flow each category resolves to (the workspace
// defaults and the user's own view), teammates' personal flows, the body of a refused unfork, and
// the calls that list, fork, promote and unfork category flows. CategoryType itself is one of the
// shared records (api/shared_records.hpp); its lower-case word is also its path segment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/shared_records.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

// Where a resolved category flow comes from: the user's personal flow or the workspace default.
enum class CategoryFlowSource { User, Workspace };
inline auto describe(serde::of<CategoryFlowSource>) {
    return serde::enumeration<CategoryFlowSource>("CategoryFlowSource",
        {{CategoryFlowSource::User, "user", "User"},
         {CategoryFlowSource::Workspace, "workspace", "Workspace"}});
}

// One link input that must be resolved when an effort of the category is started.
struct CategoryLinkInputPreview {
    std::string label;
    std::string stage_name;
};
inline auto describe(serde::of<CategoryLinkInputPreview>) {
    return serde::record<CategoryLinkInputPreview>("CategoryLinkInputPreview",
        serde::field("label", &CategoryLinkInputPreview::label),
        serde::field("stage_name", &CategoryLinkInputPreview::stage_name));
}

// Which flow one category resolves to.
struct ResolvedCategoryFlow {
    CategoryType category_type = CategoryType::Feature;
    std::string flow_id;
    std::optional<std::string> owner_user_id;
    std::optional<std::int64_t> latest_published_version_number;
    CategoryFlowSource source = CategoryFlowSource::User;
    std::string display_label;
    std::vector<CategoryLinkInputPreview> link_inputs;  // absent: empty
};
inline auto describe(serde::of<ResolvedCategoryFlow>) {
    return serde::record<ResolvedCategoryFlow>(
        "ResolvedCategoryFlow",
        serde::field("category_type", &ResolvedCategoryFlow::category_type),
        serde::field("flow_id", &ResolvedCategoryFlow::flow_id),
        serde::field("owner_user_id", &ResolvedCategoryFlow::owner_user_id),
        serde::field("latest_published_version_number", &ResolvedCategoryFlow::latest_published_version_number),
        serde::field("source", &ResolvedCategoryFlow::source),
        serde::field("display_label", &ResolvedCategoryFlow::display_label),
        serde::field("link_inputs", &ResolvedCategoryFlow::link_inputs).defaulted());
}

// One teammate's personal flow for one category.
struct UserCategoryFlowView {
    std::string user_id;
    std::optional<std::string> full_name;
    std::string username;
    std::string email;
    CategoryType category_type = CategoryType::Feature;
    std::string flow_id;
    std::optional<std::int64_t> latest_published_version_number;
    std::string display_label;
};
inline auto describe(serde::of<UserCategoryFlowView>) {
    return serde::record<UserCategoryFlowView>(
        "UserCategoryFlowView",
        serde::field("user_id", &UserCategoryFlowView::user_id),
        serde::field("full_name", &UserCategoryFlowView::full_name),
        serde::field("username", &UserCategoryFlowView::username),
        serde::field("email", &UserCategoryFlowView::email),
        serde::field("category_type", &UserCategoryFlowView::category_type),
        serde::field("flow_id", &UserCategoryFlowView::flow_id),
        serde::field("latest_published_version_number", &UserCategoryFlowView::latest_published_version_number),
        serde::field("display_label", &UserCategoryFlowView::display_label));
}

// One effort that still uses the user's personal flow.
struct BlockingEffort {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> status;
};
inline auto describe(serde::of<BlockingEffort>) {
    return serde::record<BlockingEffort>(
        "BlockingEffort",
        serde::field("id", &BlockingEffort::id),
        serde::field("name", &BlockingEffort::name),
        serde::field("status", &BlockingEffort::status));
}

struct UnforkBlockedDetail {
    std::optional<std::string> message;
    std::vector<BlockingEffort> blocking_efforts;  // absent: empty
};
inline auto describe(serde::of<UnforkBlockedDetail>) {
    return serde::record<UnforkBlockedDetail>(
        "UnforkBlockedDetail",
        serde::field("message", &UnforkBlockedDetail::message),
        serde::field("blocking_efforts", &UnforkBlockedDetail::blocking_efforts).defaulted());
}

// The body of a 409 answer to an unfork; the unfork caller finds it in the ApiError's message.
struct UnforkBlockedBody {
    UnforkBlockedDetail detail;
};
inline auto describe(serde::of<UnforkBlockedBody>) {
    return serde::record<UnforkBlockedBody>(
        "UnforkBlockedBody",
        serde::field("detail", &UnforkBlockedBody::detail));
}

// The wire word of a category type ("feature", "bugfix", ...), as JSON text and path segment.
std::string_view category_type_text(CategoryType category);

// GET /api/categories/defaults: the workspace's default flow per category.
std::vector<ResolvedCategoryFlow> list_category_defaults_request(const ApiClient& client, const Auth& auth);

// GET /api/categories/mine: the flow the user runs per category (a personal fork or the default).
std::vector<ResolvedCategoryFlow> list_my_categories_request(const ApiClient& client, const Auth& auth);

// GET /api/categories/users: every teammate's personal flow per category.
std::vector<UserCategoryFlowView> list_user_category_flows_request(const ApiClient& client, const Auth& auth);

// POST /api/categories/mine/{category}/fork without a body.
ResolvedCategoryFlow fork_category_request(const ApiClient& client, const Auth& auth, CategoryType category);

// POST /api/categories/mine/{category}/fork-from/{user_id} without a body.
ResolvedCategoryFlow fork_category_from_request(const ApiClient& client, const Auth& auth, CategoryType category,
                                                std::string_view user_id);

// POST /api/categories/defaults/{category}/promote-from/{user_id} without a body.
ResolvedCategoryFlow promote_user_flow_request(const ApiClient& client, const Auth& auth, CategoryType category,
                                               std::string_view user_id);

// DELETE /api/categories/mine/{category}. A refusal because efforts still use the personal flow is
// an ApiError with status 409 whose message is the UnforkBlockedBody's text.
void unfork_category_request(const ApiClient& client, const Auth& auth, CategoryType category);

}  // namespace vantrel::api
