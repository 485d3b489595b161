#include "api/client.hpp"

#include <curl/curl.h>

#include <mutex>

#include "app/error.hpp"

namespace vantrel::api {

ApiClient new_api_client(std::string base_url, std::uint64_t timeout_seconds, std::string anon_id) {
    static std::once_flag once;
    static CURLcode init_result = CURLE_OK;
    std::call_once(once, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init_result != CURLE_OK) throw Error(std::string("builder error: ") + curl_easy_strerror(init_result));
    return ApiClient{std::move(base_url), timeout_seconds, std::move(anon_id)};
}

}  // namespace vantrel::api
