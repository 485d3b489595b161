/*
 * Builds the two-member JSON object that artifact bodies embed as content_ref.
 */
#include "api/bodies.hpp"

#include <nlohmann/json.hpp>

namespace vantrel::api {

nlohmann::json content_ref(const std::string& content, const std::string& format) {
    return nlohmann::json{{"content", content}, {"format", format}};
}

}  // namespace vantrel::api
