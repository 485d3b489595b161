#pragma once
// The one client of the backend's HTTP API, built once at start-up.

#include <cstdint>
#include <string>

namespace vantrel::api {

struct ApiClient {
    std::string base_url;
    std::uint64_t timeout_seconds = 30;
    std::string anon_id;
};

// Throws vantrel::Error when the HTTP client cannot be built.
ApiClient new_api_client(std::string base_url, std::uint64_t timeout_seconds, std::string anon_id);

}  // namespace vantrel::api
