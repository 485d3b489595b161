/*
 * Builds backend HTTP requests and turns their answers into body text or a thrown ClientError.
 * Each call starts from make_request, may attach a JSON, form or multipart body, and sends through
 * the ApiClient's shared HttpClient. Except for send_device_flow_request, each then passes the
 * answer to check_response, directly or via checked_body. Path ids go through path(), which
 * validates each with check_ids and percent-encodes it into a {} slot; query strings and
 * device-flow forms use form_urlencode instead.
 */
#include "api/client.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "platform/unicode_text.hpp"

namespace vantrel::api {
namespace {

constexpr std::string_view kApiTarget = "vantrel_tool::api";

// base_url and path are joined as plain text, so path must start with '/' and arrive already
// encoded; an Auth without a token or workspace adds neither header.
HttpRequest make_request(const ApiClient& client, std::string_view method, std::string_view path, const Auth& auth) {
    HttpRequest request;
    request.method = std::string(method);
    request.url = client.base_url + std::string(path);
    if (auth.token) request.headers.emplace_back("Authorization", "Bearer " + *auth.token);
    if (auth.workspace_id) request.headers.emplace_back("X-Workspace-ID", *auth.workspace_id);
    return request;
}

// Only transport failures are caught here, becoming ClientError via request_failure; status
// answers return normally for check_response.
HttpResponse send(const ApiClient& client, const HttpRequest& request) {
    try {
        return client.http_client->send(request);
    } catch (const HttpFailure& failure) {
        throw request_failure(failure);
    }
}

// check_response runs first, so a non-2xx answer throws api_error even if body reading failed;
// body_failed alone raises network_error only on a 2xx answer.
std::string checked_body(const HttpResponse& response) {
    check_response(response);
    if (response.body_failed) throw ClientError::network_error("request or response body error for url (" + response.url + ")");
    return response.body;
}

void set_json_body(HttpRequest& request, const std::string& json) {
    request.body = json;
    request.headers.emplace_back("Content-Type", "application/json");
}

}  // namespace

// An anon id that is empty after trim_unicode is dropped silently; one failing
// is_sendable_header_value only logs a warning, and the client is built either way.
ApiClient new_api_client(std::string base_url, std::uint64_t timeout_seconds, std::string anon_id) {
    Headers defaults;
    std::string trimmed = platform::trim_unicode(anon_id);
    if (!trimmed.empty()) {
        if (is_sendable_header_value(trimmed)) {
            defaults.emplace_back("X-Vantrel-Anon-Id", trimmed);
        } else {
            log::warn(kApiTarget, "ignoring non-header-safe VANTREL_ANON_ID; backend anon-id join disabled this run",
                      {{"error", "failed to parse header value"}});
        }
    }
    // Held behind a shared_ptr to const, so copies of the returned ApiClient share one HttpClient
    // with the same timeout and default headers.
    auto http = std::make_shared<const HttpClient>(timeout_seconds, std::move(defaults));
    return ApiClient{std::move(base_url), std::move(http)};
}

InvalidId::InvalidId(std::string_view field) : text_(fmt::format("invalid {}: must be a non-empty id", field)) {}

// Keeps only A-Z, a-z, 0-9 and -._~; every other byte, '/' included, becomes upper-case %XX, so
// "a/b c" gives "a%2Fb%20c" and an id can never add a path segment.
std::string percent_encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        auto b = static_cast<unsigned char>(ch);
        bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

void check_ids(std::initializer_list<Segment> segments) {
    for (const Segment& segment : segments) {
        // Checked on raw values: "." and ".." contain only unreserved bytes, so percent_encode
        // would leave them as dot segments.
        if (segment.value.empty() || segment.value == "." || segment.value == "..") throw InvalidId(segment.field);
    }
}

// Only the exact pair "{}" is a slot, filled by position; "/api/categories/mine/{}/fork" with
// segment "feature" gives "/api/categories/mine/feature/fork", and unused segments are ignored.
std::string path(std::string_view pattern, std::initializer_list<Segment> segments) {
    std::string out;
    const Segment* next = segments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            if (next == segments.end()) throw ClientError::internal("path pattern has more slots than ids");
            check_ids({*next});
            out += percent_encode(next->value);
            ++next;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string form_urlencode(const Query& fields) {
    // application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank is "+",
    // every other byte is %XX.
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto append = [](std::string& out, std::string_view text) {
        for (char ch : text) {
            auto b = static_cast<unsigned char>(ch);
            bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' ||
                        b == '-' || b == '.' || b == '_';
            if (keep) {
                out += ch;
            } else if (b == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
            }
        }
    };
    std::string out;
    // Pairs are joined with '&' in Query order, and an empty Query gives ""; unlike in
    // percent_encode, '~' becomes %7E. {{"a","x y"},{"b","1/2"}} gives "a=x+y&b=1%2F2".
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        append(out, name);
        out += '=';
        append(out, value);
    }
    return out;
}

ClientError request_failure(const HttpFailure& failure) {
    return failure.stopped ? ClientError::stopped(failure.description) : ClientError::network_error(failure.description);
}

void check_response(const HttpResponse& response) {
    // 401 is tested before the 2xx range and yields token_expired, whatever the body or error-code
    // header say.
    if (response.status == 401) throw ClientError::token_expired();
    if (response.status >= 200 && response.status <= 299) return;
    std::optional<std::string> code = response.header("x-vantrel-error-code");
    if (code && !is_readable_header_value(*code)) code.reset();
    std::string message = response.body_failed
                              ? status_text(response.status)
                              : decode_body_text(response.body, response.header("content-type").value_or(""));
    throw ClientError::api_error(response.status, std::move(message), std::move(code));
}

std::string api_request_text(const ApiClient& client, std::string_view method, std::string_view path,
                             const Auth& auth, const std::optional<std::string>& json_body, const Query& query) {
    HttpRequest request = make_request(client, method, path, auth);
    if (!query.empty()) {
        std::string encoded = form_urlencode(query);
        // A '#fragment' is cut and re-appended after the query, and '?' or '&' is added as needed:
        // "B/x?a=1#f" with {{"b","2"}} gives "B/x?a=1&b=2#f".
        auto hash = request.url.find('#');
        std::string fragment = hash == std::string::npos ? "" : request.url.substr(hash);
        if (hash != std::string::npos) request.url.erase(hash);
        bool has_query = request.url.find('?') != std::string::npos;
        if (!has_query) request.url += '?';
        else if (request.url.back() != '?' && request.url.back() != '&') request.url += '&';
        request.url += encoded + fragment;
    }
    if (json_body) set_json_body(request, *json_body);
    return checked_body(send(client, request));
}

std::string api_post_credential_text(const ApiClient& client, std::string_view path, const std::string& json_body) {
    HttpRequest request = make_request(client, "POST", path, Auth{});
    set_json_body(request, json_body);
    // Sent without Auth and, unlike the other calls here, with redirects set to
    // RedirectRule::SameOrigin.
    request.redirects = RedirectRule::SameOrigin;
    return checked_body(send(client, request));
}

void api_post(const ApiClient& client, std::string_view path, const Auth& auth, const std::string& json_body) {
    HttpRequest request = make_request(client, "POST", path, auth);
    set_json_body(request, json_body);
    // With read_body false and no return value, success is only the absence of a throw from
    // check_response; api_patch and api_delete do the same.
    request.read_body = false;
    check_response(send(client, request));
}

void api_patch(const ApiClient& client, std::string_view path, const Auth& auth, const std::string& json_body) {
    HttpRequest request = make_request(client, "PATCH", path, auth);
    set_json_body(request, json_body);
    request.read_body = false;
    check_response(send(client, request));
}

void api_delete(const ApiClient& client, std::string_view path, const Auth& auth) {
    HttpRequest request = make_request(client, "DELETE", path, auth);
    request.read_body = false;
    check_response(send(client, request));
}

std::string api_post_multipart_text(const ApiClient& client, std::string_view path, const Auth& auth,
                                    const MultipartForm& form) {
    HttpRequest request = make_request(client, "POST", path, auth);
    request.multipart = form;
    return checked_body(send(client, request));
}

// Returns the HttpResponse unchecked, so non-2xx answers reach the caller instead of throwing
// (ErrBody describes the device-token endpoint's 400 body); transport failures still throw through
// send.
HttpResponse send_device_flow_request(const ApiClient& client, std::string_view path, const Query& fields,
                                      RedirectRule redirects) {
    HttpRequest request = make_request(client, "POST", path, Auth{});
    request.redirects = redirects;
    request.body = form_urlencode(fields);
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return send(client, request);
}

}  // namespace vantrel::api
