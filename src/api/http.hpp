#pragma once
// The HTTP client under the backend client: libcurl with a shared connection pool, a total
// time-out per request, the environment's proxies and no user agent. An answer's body is held up
// to a bound, and a redirect is followed only where it may take the request.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::api {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
    std::string name;
    std::string data;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
};
using MultipartForm = std::vector<MultipartPart>;

// The most of an answer's body a client holds unless it is built with another bound: 64 MiB.
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024 * 1024;

// Where a redirect may take a request. Under either rule a redirect from https to http is refused.
enum class RedirectRule {
    AnyOrigin,
    // For a request that carries a credential (a password, a refresh token, a device code): a
    // redirect to another scheme, host or port is refused, so the credential is never sent there.
    SameOrigin,
};

struct HttpRequest {
    std::string method;
    std::string url;
    Headers headers;
    std::optional<std::string> body;        // sent as is
    std::optional<MultipartForm> multipart;  // instead of `body`
    // When false, a 2xx or 401 answer is dropped after its headers, unread.
    bool read_body = true;
    RedirectRule redirects = RedirectRule::AnyOrigin;
};

struct HttpResponse {
    std::uint16_t status = 0;
    Headers headers;  // of the final answer, names as received
    std::string body;
    // The body of the answer could not be read to its end (connection lost, time-out).
    bool body_failed = false;
    std::string url;  // the request URL

    // The first value of the header `name` (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
};

// Thrown by HttpClient::send when no answer arrived, or none that may be held or followed: its text
// is the client's description ("builder error", "error sending request for url (...)", "error
// following redirect for url (...)", "request or response body error for url (...)").
struct HttpFailure {
    std::string description;
    // A cancel in force (CancelScope) stopped the transfer.
    bool stopped = false;
};

class HttpClient {
public:
    // Throws vantrel::Error when the client cannot be set up. An answer whose body is longer than
    // `max_body_bytes` (by its Content-Length, or counted as it arrives) ends its transfer at once.
    HttpClient(std::uint64_t timeout_seconds, Headers default_headers, std::size_t max_body_bytes = kMaxBodyBytes);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and waits for the answer; throws HttpFailure when none arrived, when a
    // cancel stopped the transfer (`stopped`, whatever of the answer was in), when a redirect was
    // refused, or when the answer's body passed the bound.
    HttpResponse send(const HttpRequest& request) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether a redirect of a request for `from` (an absolute URL) to `location` (an answer's Location,
// absolute or relative to `from`) may be followed under `rule`. Origins are compared by scheme,
// host and port, the scheme's default port standing for an absent one. A guarded redirect (from
// https, or under SameOrigin) whose Location cannot be read as a URL is refused.
bool may_follow_redirect(std::string_view from, std::string_view location, RedirectRule rule);

// True when every byte is a tab, or at least 0x20 and not 0x7F (what may be sent in a header).
bool is_sendable_header_value(std::string_view value);
// True when every byte is a tab or a visible ASCII character or a blank (what counts when read).
bool is_readable_header_value(std::string_view value);

// The body decoded to UTF-8 by its byte-order mark, else the charset of `content_type`, else
// UTF-8; malformed sequences become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// "502 Bad Gateway", or "599 <unknown status code>".
std::string status_text(std::uint16_t status);

// The flags that stop a thread's transfers: the first of them to turn true stops them.
using CancelFlags = std::vector<const std::atomic<bool>*>;

// While alive, transfers on this thread also stop as soon as `*flag` turns true: the flags of the
// scopes around it keep stopping them too. A null flag adds nothing.
class CancelScope {
public:
    explicit CancelScope(const std::atomic<bool>* flag);
    // Puts `flags` in force on this thread as well: work handed over from another thread keeps
    // the cancellation of the thread that handed it over.
    explicit CancelScope(const CancelFlags& flags);
    ~CancelScope();
    // The flags in force on this thread, outermost first.
    static CancelFlags current();
    // True once a flag in force on this thread has turned true.
    static bool cancelled();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    std::size_t outer_count_;
};

}  // namespace vantrel::api
