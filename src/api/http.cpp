/*
 * Sends HTTP requests through libcurl with a per-client share of connections, DNS entries and TLS
 * sessions, a pool of reset easy handles and a cap on the response body. HttpClient::send builds
 * the header list and body, installs on_header, on_body and on_progress with one Transfer as their
 * shared state, runs the transfer, and then turns the Transfer flags and curl's result into an
 * HttpResponse or an HttpFailure. on_header collects the headers of the last answer and, at the
 * blank line, asks answer_may_go_on whether a redirect may be followed and whether an announced
 * length fits. CancelScope pushes atomic flags onto a thread-local stack that on_progress polls,
 * so a flag set from another thread stops the transfer. decode_body_text turns a body into UTF-8,
 * choosing the encoding from a BOM, then the charset parameter, then UTF-8.
 */
#include "api/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "core/error.hpp"

namespace vantrel::api {
namespace {

// The flags of the cancel scopes open on this thread, outermost first.
thread_local CancelFlags t_cancel_flags;

// Relaxed loads are enough because only each flag's own value is read; one set flag among all open
// scopes cancels.
bool any_cancelled() {
    return std::any_of(t_cancel_flags.begin(), t_cancel_flags.end(),
                       [](const std::atomic<bool>* flag) { return flag->load(std::memory_order_relaxed); });
}

// ASCII-only and independent of the locale; bytes outside A-Z, including those at 0x80 and above,
// come back unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Strips only space, tab, CR and LF from both ends; a value made only of those becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

void ensure_curl_initialised() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    // call_once runs curl_global_init once per process even when clients are built on several
    // threads at once; the stored result makes every later construction throw the same failure.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) throw vantrel::Error(std::string("builder error: ") + curl_easy_strerror(result));
}

// The origin of an absolute URL: scheme, host and port (the scheme's default when none is given).
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
};

// Lowercased, so schemes and hosts compare without regard to case; a part that is missing or
// cannot be read comes back as an empty string.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    for (char& c : out) c = lower(c);
    return out;
}

// The origin of `base`, or of `reference` resolved against `base` when one is given, read as
// libcurl reads a URL it is told to follow; nullopt when either cannot be read.
std::optional<Origin> origin_of(std::string_view base, std::optional<std::string_view> reference) {
    struct UrlDeleter {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    // CURLU_NON_SUPPORT_SCHEME lets the base parse whatever its scheme; the scheme checks are left
    // to the callers.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    if (reference && curl_url_set(url.get(), CURLUPART_URL, std::string(*reference).c_str(),
                                  CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    Origin origin{url_part(url.get(), CURLUPART_SCHEME), url_part(url.get(), CURLUPART_HOST),
                  url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    // A reference with no host, or a scheme libcurl cannot name, yields no origin, which the
    // callers treat as a refusal.
    if (origin.scheme.empty() || origin.host.empty()) return std::nullopt;
    return origin;
}

// The state the three callbacks share for one perform; it lives on send's stack and reaches the
// callbacks through HEADERDATA and WRITEDATA.
struct Transfer {
    CURL* easy = nullptr;
    HttpResponse* response = nullptr;
    bool read_body = true;
    RedirectRule redirects = RedirectRule::AnyOrigin;
    std::size_t max_body = kMaxBodyBytes;
    // Set when on_body refused a body on purpose; send then treats curl's write error as success.
    bool dropped_unread = false;
    // True once the blank line after the headers has been seen; a new status line sets it back to
    // false.
    bool headers_done = false;
    long status = 0;  // of the answer whose headers are arriving
    bool redirect_refused = false;
    bool body_too_large = false;
};

// Reads up to three digits after the first space: "HTTP/1.1 404 Not Found" gives 404 and "HTTP/2
// 200" gives 200, while a non-digit there gives 0.
long status_of(std::string_view status_line) {
    auto space = status_line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    for (std::size_t i = space + 1; i < status_line.size() && i < space + 4; ++i) {
        if (status_line[i] < '0' || status_line[i] > '9') return 0;
        status = status * 10 + (status_line[i] - '0');
    }
    return status;
}

// True when a Content-Length of the headers announces more than `max` bytes.
bool announces_more_than(const HttpResponse& response, std::size_t max) {
    // Every Content-Length header is checked and one that is too large is enough; values with any
    // non-digit are skipped.
    for (const auto& [name, value] : response.headers) {
        if (!iequals(name, "Content-Length") || value.empty()) continue;
        if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::size_t length = 0;
        for (char c : value) {
            const auto digit = static_cast<std::size_t>(c - '0');
            // A number too large for size_t counts as too large instead of wrapping; with a cap of
            // 10, "11" returns true.
            if (length > (std::numeric_limits<std::size_t>::max() - digit) / 10) return true;
            length = length * 10 + digit;
        }
        if (length > max) return true;
    }
    return false;
}

// Judges an answer once its headers are in: a redirect that may not be followed, or a body that
// announces more than may be held, ends the transfer (false).
bool answer_may_go_on(Transfer& t) {
    const long status = t.status;
    // Only the current answer's headers are present, because on_header clears them at each status
    // line.
    std::optional<std::string> location = t.response->header("Location");
    // A 3xx with an empty or missing Location is judged as an ordinary answer below.
    if (status >= 300 && status <= 399 && location && !location->empty()) {
        // libcurl follows it once these headers are in, and never hands its body over.
        char* current = nullptr;
        // The effective URL is the hop now being answered, so a relative Location resolves against
        // it rather than against the first request's URL.
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
        if (!may_follow_redirect(current != nullptr ? current : "", *location, t.redirects)) {
            t.redirect_refused = true;
            return false;
        }
        return true;
    }
    // Interim answers, 204 and 304 carry no body to cap.
    if (status < 200 || status == 204 || status == 304) return true;
    // These bodies are thrown away by on_body when read_body is false, so their announced length
    // does not matter.
    if (!t.read_body && ((status >= 200 && status < 300) || status == 401)) return true;  // dropped unread
    // A body with no Content-Length passes here and is capped chunk by chunk in on_body.
    if (announces_more_than(*t.response, t.max_body)) {
        t.body_too_large = true;
        return false;
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each status line resets the collected headers and the end marker, so that after a redirect
    // or a 1xx the headers belong to the last answer.
    if (line.substr(0, 5) == "HTTP/") {
        // A new answer (after a redirect or an interim 1xx): only the last one counts.
        t->response->headers.clear();
        t->headers_done = false;
        t->status = status_of(line);
        return size * count;
    }
    std::string_view trimmed = trim(line);
    if (trimmed.empty()) {
        // A second blank line after the headers ends the trailers and is not judged again.
        if (t->headers_done) return size * count;  // the end of trailers
        t->headers_done = true;
        // Returning less than the line's length makes libcurl end the transfer; send learns why
        // from the flags answer_may_go_on set.
        return answer_may_go_on(*t) ? size * count : 0;
    }
    auto colon = trimmed.find(':');
    // A line with no colon is not stored; names and values are both trimmed.
    if (colon != std::string_view::npos)
        t->response->headers.emplace_back(std::string(trim(trimmed.substr(0, colon))),
                                          std::string(trim(trimmed.substr(colon + 1))));
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->read_body) {
        long status = 0;
        // Curl's recorded response code decides, the same rule answer_may_go_on applies.
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if ((status >= 200 && status < 300) || status == 401) {
            t->dropped_unread = true;
            // The body is dropped by failing the write, which ends the transfer at its first
            // chunk.
            return CURL_WRITEFUNC_ERROR;
        }
    }
    const std::size_t length = size * count;
    // Subtracting from the cap cannot wrap because the body never grows past it: with a cap of 10,
    // 8 bytes held and a 3-byte chunk, 3 > 2 and the chunk is refused whole.
    if (length > t->max_body - t->response->body.size()) {
        t->body_too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->response->body.append(data, length);
    return length;
}

// A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK; libcurl also calls this while
// no data moves, so a cancel is noticed during a wait.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return any_cancelled() ? 1 : 0; }

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Returns null for any code not listed; status_text puts a fixed placeholder in its place.
const char* reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return nullptr;
    }
}

// The converter output of `bytes` in `charset`, as UTF-8; nullopt when ICU has no such charset.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* from = ucnv_open(charset, &status);
    if (U_FAILURE(status)) return std::nullopt;
    status = U_ZERO_ERROR;
    UConverter* to = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status)) {
        ucnv_close(from);
        return std::nullopt;
    }
    std::string out;
    // Four output bytes per input byte plus 16; if that is still too small, ucnv_convertEx stops
    // at the limit with an overflow error, and the call yields nullopt rather than writing past
    // it.
    out.resize(bytes.size() * 4 + 16);
    char* target = out.data();
    const char* source = bytes.data();
    UChar pivot[1024];
    UChar* pivot_source = pivot;
    UChar* pivot_target = pivot;
    status = U_ZERO_ERROR;
    // Both flags true: the input is taken as complete and the converters start fresh.
    ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), pivot,
                   &pivot_source, &pivot_target, pivot + 1024, true, true, &status);
    // Both converters are closed before the status is looked at, on the failing path too.
    ucnv_close(from);
    ucnv_close(to);
    if (U_FAILURE(status)) return std::nullopt;
    // Shrinks the buffer to the bytes actually written.
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

// The first charset parameter wins; its name matches without regard to case and surrounding quotes
// are removed, so "application/json; Charset=\"utf-8\"" gives "utf-8".
std::optional<std::string> charset_of(std::string_view content_type) {
    std::size_t pos = 0;
    while ((pos = content_type.find(';', pos)) != std::string_view::npos) {
        ++pos;
        // With no later ';', find returns npos and the length npos - pos makes substr take the
        // rest of the string.
        std::string_view param = trim(content_type.substr(pos, content_type.find(';', pos) - pos));
        auto eq = param.find('=');
        if (eq == std::string_view::npos) continue;
        if (!iequals(trim(param.substr(0, eq)), "charset")) continue;
        std::string_view value = trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace

// Case-insensitive, and the first match wins when a name repeats.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

bool may_follow_redirect(std::string_view from, std::string_view location, RedirectRule rule) {
    std::optional<Origin> source = origin_of(from, std::nullopt);
    // Only an unguarded case skips the checks: AnyOrigin with a readable source that is not https,
    // so any redirect from an http URL under AnyOrigin is allowed.
    const bool guarded = rule == RedirectRule::SameOrigin || !source || source->scheme == "https";
    if (!guarded) return true;
    // A source that cannot be read is guarded but yields no target, so the redirect is refused.
    std::optional<Origin> target = source ? origin_of(from, location) : std::nullopt;
    if (!target) return false;
    // From https, a step down to http is refused under either rule.
    if (source->scheme == "https" && target->scheme == "http") return false;
    return rule == RedirectRule::AnyOrigin ||
           (target->scheme == source->scheme && target->host == source->host && target->port == source->port);
}

bool is_sendable_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        auto b = static_cast<unsigned char>(ch);
        // Tab and every byte from 0x20 up except DEL pass, bytes above 0x7F included; CR and LF
        // are refused, so a value cannot end its line early.
        return b == '\t' || (b >= 0x20 && b != 0x7F);
    });
}

bool is_readable_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        auto b = static_cast<unsigned char>(ch);
        // Stricter than the sendable check: only tab and visible ASCII pass.
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

std::string status_text(std::uint16_t status) {
    const char* phrase = reason_phrase(status);
    // 404 gives "404 Not Found", and 599 gives "599 <unknown status code>".
    return fmt::format("{} {}", status, phrase != nullptr ? phrase : "<unknown status code>");
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
    const char* encoding = nullptr;
    // A BOM takes precedence over the declared charset and is removed before conversion.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
        encoding = "UTF-8";
    } else if (body.substr(0, 2) == "\xFF\xFE") {
        body.remove_prefix(2);
        encoding = "UTF-16LE";
    } else if (body.substr(0, 2) == "\xFE\xFF") {
        body.remove_prefix(2);
        encoding = "UTF-16BE";
    }
    std::optional<std::string> declared;
    if (encoding == nullptr) {
        declared = charset_of(content_type);
        // `declared` is kept outside the branch because `encoding` points into its storage until
        // the conversion is done.
        encoding = declared ? declared->c_str() : "UTF-8";
    }
    // Falls back from the chosen encoding to UTF-8 and then to the raw bytes: "charset=nonsense"
    // makes ucnv_open fail and the UTF-8 attempt follows.
    if (auto text = convert_to_utf8(body, encoding)) return *text;
    if (auto text = convert_to_utf8(body, "UTF-8")) return *text;
    return std::string(body);
}

// Records how deep the stack was, so the destructor can cut it back; scopes must end in reverse
// order on the thread that opened them.
CancelScope::CancelScope(const std::atomic<bool>* flag) : outer_count_(t_cancel_flags.size()) {
    // A null flag is skipped, but the scope still restores the depth it recorded.
    if (flag != nullptr) t_cancel_flags.push_back(flag);
}
CancelScope::CancelScope(const CancelFlags& flags) : outer_count_(t_cancel_flags.size()) {
    for (const std::atomic<bool>* flag : flags)
        if (flag != nullptr) t_cancel_flags.push_back(flag);
}
// Drops this scope's flags, and any opened by inner scopes, while keeping the outer ones.
CancelScope::~CancelScope() { t_cancel_flags.resize(outer_count_); }
// A copy of this thread's pointers in stack order, in the form the CancelFlags constructor takes,
// so the same flags can be opened on another thread.
CancelFlags CancelScope::current() { return t_cancel_flags; }
bool CancelScope::cancelled() { return any_cancelled(); }

// Connections kept open for reuse: as many as transfers can run at once, one per thread of the
// runtime's pool for blocking work. (libcurl's default keeps 5, closing the others after one
// request each.)
constexpr long kConnectionsKept = 512;

// One client's shared curl state: one mutex for each kind of shared data, and a pool of idle
// handles behind its own mutex.
struct HttpClient::Impl {
    long timeout_ms;
    std::size_t max_body_bytes = kMaxBodyBytes;
    Headers default_headers;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Transfer handles between two requests, reset: a handle keeps what libcurl builds for its
    // first transfer (its own transfer loop among them) for the next one.
    std::mutex idle_mutex;
    std::vector<CURL*> idle;

    // Takes the most recently returned handle; when curl_easy_init fails it returns null, and send
    // throws.
    CURL* take_handle() {
        {
            std::lock_guard lock(idle_mutex);
            if (!idle.empty()) {
                CURL* easy = idle.back();
                idle.pop_back();
                return easy;
            }
        }
        return curl_easy_init();
    }

    void give_back(CURL* easy) {
        // Resetting first clears the options that pointed at the finished request's Transfer,
        // header list and body.
        curl_easy_reset(easy);
        {
            std::lock_guard lock(idle_mutex);
            // At most kConnectionsKept handles wait in the pool; any beyond that are freed.
            if (idle.size() < static_cast<std::size_t>(kConnectionsKept)) {
                idle.push_back(easy);
                return;
            }
        }
        curl_easy_cleanup(easy);
    }

    // The access kind is ignored, so shared and exclusive requests both take the mutex
    // exclusively.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

HttpClient::HttpClient(std::uint64_t timeout_seconds, Headers default_headers, std::size_t max_body_bytes)
    : impl_(std::make_unique<Impl>()) {
    ensure_curl_initialised();
    // A zero time-out means "no time at all", not curl's "no limit".
    std::uint64_t ms = timeout_seconds > 1'000'000'000ull ? 1'000'000'000'000ull : timeout_seconds * 1000;
    // Zero seconds becomes 1 ms, because curl reads 0 as no limit.
    impl_->timeout_ms = static_cast<long>(std::max<std::uint64_t>(ms, 1));
    impl_->default_headers = std::move(default_headers);
    impl_->max_body_bytes = max_body_bytes;
    impl_->share = curl_share_init();
    if (impl_->share == nullptr) throw vantrel::Error("builder error");
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    // The user data is the heap-held Impl, whose address stays fixed for the share's life.
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    // All handles of this client share connections, the DNS cache and TLS sessions, which is why
    // lock and unlock are set above.
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpClient::~HttpClient() {
    // With no Impl there is nothing to free.
    if (!impl_) return;
    // The idle handles are freed before the share they were used with.
    for (CURL* easy : impl_->idle) curl_easy_cleanup(easy);
    if (impl_->share != nullptr) curl_share_cleanup(impl_->share);
}

HttpResponse HttpClient::send(const HttpRequest& request) const {
    const std::string for_url = " for url (" + request.url + ")";
    struct HandleReturn {
        Impl* impl;
        void operator()(CURL* c) const { impl->give_back(c); }
    };
    // The deleter puts the handle back in the pool on every exit, exceptions included.
    std::unique_ptr<CURL, HandleReturn> easy(impl_->take_handle(), HandleReturn{impl_.get()});
    if (!easy) throw HttpFailure{"builder error"};

    // Header values that may not be sent end the call before anything goes out.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto add_header = [&](const std::string& name, const std::string& value) {
        // "Name;" is curl's form for sending a header with an empty value; "Name:" would remove
        // the header instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr) throw HttpFailure{"builder error"};
        (void)headers.release();
        headers.reset(next);
    };
    auto has_header = [&](std::string_view name) {
        return std::any_of(request.headers.begin(), request.headers.end(),
                           [&](const auto& h) { return iequals(h.first, name); });
    };
    // The request's own headers go first; a default header is added only when the request has no
    // header of that name, compared without regard to case.
    for (const auto& [name, value] : request.headers) {
        if (!is_sendable_header_value(value)) throw HttpFailure{"builder error"};
        add_header(name, value);
    }
    for (const auto& [name, value] : impl_->default_headers)
        if (!has_header(name)) add_header(name, value);
    if (!has_header("Accept")) add_header("Accept", "*/*");
    // "Expect:" with nothing after it stops curl from adding a 100-continue round trip.
    if (curl_slist* next = curl_slist_append(headers.get(), "Expect:")) {
        (void)headers.release();
        headers.reset(next);
    }

    CURL* c = easy.get();
    // The URL is parsed only to refuse one curl cannot read; the handle is then given the original
    // string.
    CURLU* parsed = curl_url();
    CURLUcode url_ok = curl_url_set(parsed, CURLUPART_URL, request.url.c_str(), CURLU_URLENCODE);
    curl_url_cleanup(parsed);
    if (url_ok != CURLUE_OK) throw HttpFailure{"builder error"};

    HttpResponse response;
    response.url = request.url;
    // The fields not given here start at their defaults; the Transfer must outlive
    // curl_easy_perform below.
    Transfer transfer{c, &response, request.read_body, request.redirects, impl_->max_body_bytes};

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_SHARE, impl_->share);
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, kConnectionsKept);
    // Keeps curl from using signals, which is needed when transfers run on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, impl_->timeout_ms);
    // Curl follows up to 10 redirects on its own, and on_header vets each hop through
    // may_follow_redirect before it is followed.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Only http and https are allowed, both for the first request and for redirects.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Progress must be switched on, or curl never calls the cancel check.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (request.multipart) {
        // A multipart body wins when a plain body is set too.
        mime.reset(curl_mime_init(c));
        for (const auto& part : *request.multipart) {
            curl_mimepart* p = curl_mime_addpart(mime.get());
            curl_mime_name(p, part.name.c_str());
            // curl_mime_data copies the bytes, so the part's data only has to live until this call
            // returns.
            curl_mime_data(p, part.data.data(), part.data.size());
            if (part.filename) curl_mime_filename(p, part.filename->c_str());
            if (part.content_type) curl_mime_type(p, part.content_type->c_str());
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    } else if (request.body) {
        // An explicit size sends a body with NUL bytes whole; POSTFIELDS does not copy, so
        // request.body must stay alive through the perform, which the const reference ensures for
        // this call.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    }
    // A GET with a body falls through to the custom-method branch and is sent as GET with that
    // body.
    if (request.method == "GET" && !request.body && !request.multipart) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        // A POST with a body is already a POST through POSTFIELDS or MIMEPOST; only the bodiless
        // case needs setting up.
        if (!request.body && !request.multipart) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
            // An empty POSTFIELDS makes curl send a POST with a zero Content-Length.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
            // A POST without a body carries no content type either.
            if (!has_header("Content-Type")) {
                if (curl_slist* next = curl_slist_append(headers.get(), "Content-Type:")) {
                    (void)headers.release();
                    headers.reset(next);
                }
            }
        }
    } else {
        // PUT, PATCH, DELETE and any other method keep the body settings above and only rename the
        // verb.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    // The outcome is read in order: the size cap and a refused redirect come first, because both
    // end the transfer through a callback error.
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The status is whatever curl recorded for the last answer, 0 when none arrived.
    response.status = static_cast<std::uint16_t>(status);
    if (transfer.body_too_large) throw HttpFailure{"request or response body error" + for_url};
    if (transfer.redirect_refused) throw HttpFailure{"error following redirect" + for_url};
    // A body dropped on purpose surfaces as a write error, yet the response with its status and
    // headers is returned.
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && transfer.dropped_unread)) return response;
    // A cancel from on_progress becomes a failure marked with true.
    if (rc == CURLE_ABORTED_BY_CALLBACK) throw HttpFailure{"request stopped" + for_url, true};
    // No status or incomplete headers means nothing usable arrived: a malformed URL or unsupported
    // scheme is a builder error, and anything else is a send error.
    if (status == 0 || !transfer.headers_done) {
        if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) throw HttpFailure{"builder error" + for_url};
        throw HttpFailure{"error sending request" + for_url};
    }
    // The headers arrived but the body broke, for example on a time-out mid-body; the status and
    // headers are returned with body_failed set.
    response.body_failed = true;
    return response;
}

}  // namespace vantrel::api
