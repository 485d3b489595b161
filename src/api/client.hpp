#pragma once
// The one client of the backend's HTTP API and its request helpers. Callers hand over the access
// token and the workspace id; the helpers hold no state, never retry, never refresh and never log.
// Every failure is thrown as ClientError.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/client_error.hpp"
#include "api/http.hpp"
#include "serde/decode.hpp"
#include "serde/write.hpp"

namespace vantrel::api {

struct ApiClient {
    std::string base_url;
    std::shared_ptr<const HttpClient> http_client;
};

// Throws vantrel::Error when the HTTP client cannot be built.
ApiClient new_api_client(std::string base_url, std::uint64_t timeout_seconds, std::string anon_id);

// The token and workspace a call sends; either may be absent.
struct Auth {
    std::optional<std::string> token;
    std::optional<std::string> workspace_id;
};

// --- Paths built from outside values --------------------------------------------------------

// An id written into a path as one segment. An id that is empty, "." or ".." is refused with
// InvalidId before any request is made.
struct Segment {
    std::string_view field;  // the argument's name, for the error text
    std::string_view value;
};

// Thrown for an id that cannot stand as a path segment: "invalid {field}: must be a non-empty id".
class InvalidId : public std::exception {
public:
    explicit InvalidId(std::string_view field);
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Percent-encodes `value` so it is one path segment or one query value: unreserved characters
// (letters, digits, "-", ".", "_", "~") stay, every other byte becomes %XX.
std::string percent_encode(std::string_view value);

// Fills each "{}" of `pattern` with the next segment, encoded. Throws InvalidId.
std::string path(std::string_view pattern, std::initializer_list<Segment> segments);

// Refuses, before any request is made, an id that `path` would refuse. Throws InvalidId.
void check_ids(std::initializer_list<Segment> segments);

using Query = std::vector<std::pair<std::string, std::string>>;
// "name=value&..." form-urlencoded: letters, digits and "*-._" as they are, blanks as "+",
// everything else percent-encoded.
std::string form_urlencode(const Query& fields);

// --- Request helpers -------------------------------------------------------------------------

// Sends `method` to base_url + path with the optional JSON body and returns the body text of a
// 2xx answer. `path` may carry its own query; `query` pairs are appended after it.
std::string api_request_text(const ApiClient& client, std::string_view method, std::string_view path,
                             const Auth& auth, const std::optional<std::string>& json_body = std::nullopt,
                             const Query& query = {});

// POST/PATCH with a JSON body, and DELETE: the answer's body is not read.
void api_post(const ApiClient& client, std::string_view path, const Auth& auth, const std::string& json_body);
void api_patch(const ApiClient& client, std::string_view path, const Auth& auth, const std::string& json_body);
void api_delete(const ApiClient& client, std::string_view path, const Auth& auth);

// POST of a multipart form; returns the body text of a 2xx answer.
std::string api_post_multipart_text(const ApiClient& client, std::string_view path, const Auth& auth,
                                    const MultipartForm& form);

// POST of a JSON body that carries a credential (a refresh token), without token or workspace:
// the body text of a 2xx answer, judged as api_request_text judges it. A redirect never takes it to
// another origin.
std::string api_post_credential_text(const ApiClient& client, std::string_view path, const std::string& json_body);

// POST of form-urlencoded fields without token or workspace; the answer whatever its status.
// Fields that carry a credential (a device code) are sent with RedirectRule::SameOrigin.
HttpResponse send_device_flow_request(const ApiClient& client, std::string_view path, const Query& fields,
                                      RedirectRule redirects = RedirectRule::AnyOrigin);

// The NetworkError of a request that got no answer (stopped() when a cancel stopped it).
ClientError request_failure(const HttpFailure& failure);

// Judges an answer: 401 is TokenExpired; 2xx passes; anything else is ApiError with the status,
// the body text and the x-vantrel-error-code header.
void check_response(const HttpResponse& response);

// --- Typed forms: the 2xx body decoded into the record (or list) the caller names --------------

// A 2xx body that does not decode into T is NetworkError "error decoding response body".
template <class T>
T decode_reply(std::string_view body) {
    try {
        return serde::from_text<T>(body);
    } catch (const serde::DecodeError&) {
        throw ClientError::network_error("error decoding response body");
    }
}

// The compact JSON text of a request body record.
template <class T>
std::string json_body(const T& record) {
    return serde::to_text(record);
}

template <class T>
T api_request(const ApiClient& client, std::string_view method, std::string_view path, const Auth& auth,
              const std::optional<std::string>& json = std::nullopt) {
    return decode_reply<T>(api_request_text(client, method, path, auth, json));
}

template <class T>
T api_get(const ApiClient& client, std::string_view path, const Auth& auth) {
    return decode_reply<T>(api_request_text(client, "GET", path, auth));
}

template <class T>
T api_get_with_query(const ApiClient& client, std::string_view path, const Auth& auth, const Query& query) {
    return decode_reply<T>(api_request_text(client, "GET", path, auth, std::nullopt, query));
}

template <class T>
T api_post_credential(const ApiClient& client, std::string_view path, const std::string& json) {
    return decode_reply<T>(api_post_credential_text(client, path, json));
}

template <class T>
T api_post_multipart(const ApiClient& client, std::string_view path, const Auth& auth, const MultipartForm& form) {
    return decode_reply<T>(api_post_multipart_text(client, path, auth, form));
}

}  // namespace vantrel::api
