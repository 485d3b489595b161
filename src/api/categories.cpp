/*
 * Turns a CategoryType into its wire word and sends the category flow calls. Fork, fork-from,
 * promote-from and unfork place that word, plus a user id where the path has one, into {} slots
 * through path(), which validates and percent-encodes each.
 */
#include "api/categories.hpp"

namespace vantrel::api {

// Looks through CategoryType's serde description for the variant whose value equals the enum's
// integer and returns its json_name. A value with no variant returns an empty view, which path()
// then rejects as InvalidId for category_type.
std::string_view category_type_text(CategoryType category) {
    for (const auto& variant : serde::description_of<CategoryType>().variants) {
        if (variant.value == static_cast<std::int64_t>(category)) return variant.json_name;
    }
    return {};
}

std::vector<ResolvedCategoryFlow> list_category_defaults_request(const ApiClient& client, const Auth& auth) {
    return api_get<std::vector<ResolvedCategoryFlow>>(client, "/api/categories/defaults", auth);
}

std::vector<ResolvedCategoryFlow> list_my_categories_request(const ApiClient& client, const Auth& auth) {
    return api_get<std::vector<ResolvedCategoryFlow>>(client, "/api/categories/mine", auth);
}

std::vector<UserCategoryFlowView> list_user_category_flows_request(const ApiClient& client, const Auth& auth) {
    return api_get<std::vector<UserCategoryFlowView>>(client, "/api/categories/users", auth);
}

ResolvedCategoryFlow fork_category_request(const ApiClient& client, const Auth& auth, CategoryType category) {
    return api_request<ResolvedCategoryFlow>(
        client, "POST", path("/api/categories/mine/{}/fork", {{"category_type", category_type_text(category)}}), auth);
}

ResolvedCategoryFlow fork_category_from_request(const ApiClient& client, const Auth& auth, CategoryType category,
                                                std::string_view user_id) {
    // user_id is percent-encoded by path(), so an id containing '/' stays one segment, and an
    // empty or ".." id throws InvalidId before any request is sent.
    return api_request<ResolvedCategoryFlow>(
        client, "POST",
        path("/api/categories/mine/{}/fork-from/{}",
             {{"category_type", category_type_text(category)}, {"user_id", user_id}}),
        auth);
}

ResolvedCategoryFlow promote_user_flow_request(const ApiClient& client, const Auth& auth, CategoryType category,
                                               std::string_view user_id) {
    return api_request<ResolvedCategoryFlow>(
        client, "POST",
        path("/api/categories/defaults/{}/promote-from/{}",
             {{"category_type", category_type_text(category)}, {"user_id", user_id}}),
        auth);
}

void unfork_category_request(const ApiClient& client, const Auth& auth, CategoryType category) {
    api_delete(client, path("/api/categories/mine/{}", {{"category_type", category_type_text(category)}}), auth);
}

}  // namespace vantrel::api
