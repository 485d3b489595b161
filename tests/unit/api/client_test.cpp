// The backend client against the fake backend: request bytes, status mapping, failures.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/client.hpp"
#include "api/shared_records.hpp"
#include "api/tasks.hpp"
#include "core/error.hpp"
#include "support/api_calls.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"

namespace vantrel::api {
namespace {

using testing::client_error_of;

using testing::FakeBackend;
using testing::FakeReply;

// The anon value is handed to the client as given. An empty one sends no anon-id header, as the
// first AnonymousIdHeaderRules case shows. The timeout is in whatever unit new_api_client takes;
// the slow-reply test pairs 1 with a 3000 ms delay.
ApiClient client_for(const FakeBackend& backend, std::uint64_t timeout = 5, std::string anon = "") {
    return new_api_client(backend.base_url(), timeout, std::move(anon));
}

// One reply is registered per method for any path. PATCH and DELETE answer 204 with an empty body,
// which the helpers must accept.
TEST(ApiHelpers, EachHelperSendsItsMethodHeadersAndBody) {
    FakeBackend backend;
    backend.on("GET", ".*", FakeReply::json(R"({"ok":true})"));
    backend.on("POST", ".*", FakeReply::json(R"({"ok":true})", 201));
    backend.on("PATCH", ".*", FakeReply::json("", 204));
    backend.on("DELETE", ".*", FakeReply::json("", 204));
    ApiClient client = client_for(backend);
    Auth both{"tok", "ws-1"};

    // A GET with both Auth fields sends a bearer token and the workspace header, accepts any type,
    // and sends no User-Agent, no Content-Type and no body.
    EXPECT_EQ(api_request_text(client, "GET", "/api/x", both), R"({"ok":true})");
    auto get = backend.last_request();
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.target, "/api/x");
    EXPECT_EQ(get.header("Authorization"), "Bearer tok");
    EXPECT_EQ(get.header("X-Workspace-ID"), "ws-1");
    EXPECT_EQ(get.header("Accept"), "*/*");
    EXPECT_FALSE(get.has_header("User-Agent"));
    EXPECT_FALSE(get.has_header("Content-Type"));
    EXPECT_EQ(get.body, "");

    // The extra pairs are appended after the target's own query with '&'. They are form-encoded: a
    // space becomes '+', and '&', '~', '/' and '=' are percent-encoded, while '*', '-', '.' and
    // '_' stay. An empty value gives "c=". An empty Auth sends neither header.
    api_request_text(client, "GET", "/api/q?a=1", Auth{}, std::nullopt, {{"b", "x y&z"}, {"c", ""}, {"d", "*~-._/="}});
    auto query = backend.last_request();
    EXPECT_EQ(query.target, "/api/q?a=1&b=x+y%26z&c=&d=*%7E-._%2F%3D");
    EXPECT_FALSE(query.has_header("Authorization"));
    EXPECT_FALSE(query.has_header("X-Workspace-ID"));

    // An empty list of extra pairs adds no '?' to the target.
    api_request_text(client, "GET", "/api/q", Auth{}, std::nullopt, {});
    EXPECT_EQ(backend.last_request().target, "/api/q");

    // A JSON body gets its content type, and no Expect header is sent even when there is a body.
    api_post(client, "/api/p", both, R"({"a":1})");
    auto post = backend.last_request();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, R"({"a":1})");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_FALSE(post.has_header("Expect"));

    api_patch(client, "/api/p/1", Auth{"tok", ""}, R"({"b":2})");
    auto patch = backend.last_request();
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_EQ(patch.body, R"({"b":2})");
    EXPECT_EQ(patch.header("X-Workspace-ID"), "");  // an empty workspace id is still sent

    api_delete(client, "/api/p/1", both);
    EXPECT_EQ(backend.last_request().method, "DELETE");
    EXPECT_EQ(backend.last_request().body, "");

    // A POST through the plain helper with no body sends an empty body.
    api_request_text(client, "POST", "/api/bodyless", both);
    EXPECT_EQ(backend.last_request().method, "POST");
    EXPECT_EQ(backend.last_request().body, "");

    // Each part is a name, its content, an optional file name and an optional content type. The
    // test checks only the boundary prefix and that the file name and content appear, not the
    // exact layout.
    std::string upload = api_post_multipart_text(client, "/api/upload", both,
                                                 {{"file", "hello", std::string("a.md"), std::string("text/markdown")},
                                                  {"name", "doc", std::nullopt, std::nullopt}});
    auto multi = backend.last_request();
    EXPECT_EQ(upload, R"({"ok":true})");
    ASSERT_TRUE(multi.header("Content-Type").has_value());
    EXPECT_EQ(multi.header("Content-Type")->rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_NE(multi.body.find("filename=\"a.md\""), std::string::npos);
    EXPECT_NE(multi.body.find("hello"), std::string::npos);

    // The device-flow form is url-encoded, with ':' as %3A and a space as '+'. It sends no
    // Authorization header, and it returns the raw response, whose 201 status is kept.
    HttpResponse device = send_device_flow_request(client, "/auth/oidc/token", {{"grant_type", "urn:x"}, {"code", "a b"}});
    auto form = backend.last_request();
    EXPECT_EQ(device.status, 201);
    EXPECT_EQ(form.body, "grant_type=urn%3Ax&code=a+b");
    EXPECT_EQ(form.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(form.has_header("Authorization"));
}

// The anon id is trimmed of ASCII and Unicode spaces. If nothing is left, no header is sent.
// Non-ASCII UTF-8 is kept. A control character inside the id drops the header and logs one
// warning.
TEST(ApiHelpers, AnonymousIdHeaderRules) {
    struct Case {
        std::string anon;
        std::optional<std::string> sent;
        bool warned;
    };
    const Case cases[] = {
        {"", std::nullopt, false},
        {" \t ", std::nullopt, false},
        {"\n abc \r\n", "abc", false},
        {"\xC2\xA0" "id\xE3\x80\x80", "id", false},  // no-break space and ideographic space trimmed
        {"caf\xC3\xA9", "caf\xC3\xA9", false},
        {"a\nb", std::nullopt, true},
        {"a\x7F" "b", std::nullopt, true},
    };
    for (const auto& c : cases) {
        FakeBackend backend;
        backend.on("GET", ".*", FakeReply::json("{}"));
        // The capture starts before the client is built, so a warning from either building or
        // sending the request is seen.
        testing::LogCapture logs;
        ApiClient client = client_for(backend, 5, c.anon);
        api_request_text(client, "GET", "/x", Auth{});
        EXPECT_EQ(backend.last_request().header("X-Vantrel-Anon-Id"), c.sent) << c.anon;
        // Asserted rather than expected, so that indexing the first line below only happens when
        // the count is right.
        ASSERT_EQ(logs.lines().size(), c.warned ? 1u : 0u) << c.anon;
        if (c.warned) {
            EXPECT_TRUE(logs.lines()[0].ends_with(
                " WARN vantrel_tool::api: ignoring non-header-safe VANTREL_ANON_ID; backend anon-id join disabled this "
                "run error=failed to parse header value"))
                << logs.lines()[0];
        }
    }
}

// Each case checks the error text, and for API errors also the code taken from the error-code
// header.
TEST(ApiHelpers, StatusMapping) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string text;
        std::optional<std::string> code;
    };
    auto with_header = [](FakeReply r, std::string k, std::string v) {
        r.headers.emplace_back(std::move(k), std::move(v));
        return r;
    };
    // A 401 gives the fixed token-expired sentence and ignores any code. The header name is
    // matched regardless of case. An empty code is kept as an empty string, but unreadable bytes
    // drop it. The body is decoded by its BOM first, then by its charset, with an unknown charset
    // read as UTF-8 and bad bytes replaced. A 300 without a Location is an error too.
    const Case cases[] = {
        {"401 before anything", with_header(FakeReply::json(R"({"e":1})", 401), "x-vantrel-error-code", "x"),
         "Token expired — run vantrel_login to re-authenticate", std::nullopt},
        {"500 with code", with_header(FakeReply::json(R"({"detail":"boom"})", 500), "x-vantrel-error-code", "stage_not_active"),
         R"(API error 500: {"detail":"boom"})", "stage_not_active"},
        {"empty code kept", with_header(FakeReply::json("x", 409), "X-Vantrel-Error-Code", ""), "API error 409: x",
         std::string()},
        {"unreadable code dropped", with_header(FakeReply::json("x", 409), "x-vantrel-error-code", "a\x80z"),
         "API error 409: x", std::nullopt},
        {"empty body", FakeReply::json("", 404), "API error 404: ", std::nullopt},
        {"latin-1 body", FakeReply::text("caf\xE9", 400, "text/plain; charset=iso-8859-1"), "API error 400: caf\xC3\xA9",
         std::nullopt},
        {"invalid utf-8 body", FakeReply::text("a\xFFz", 400, "text/plain"), "API error 400: a\xEF\xBF\xBDz", std::nullopt},
        {"BOM beats charset", FakeReply::text("\xEF\xBB\xBFok", 400, "text/plain; charset=iso-8859-1"), "API error 400: ok",
         std::nullopt},
        {"UTF-16LE BOM", FakeReply::text(std::string("\xFF\xFEh\0i\0", 6), 400, "text/plain"), "API error 400: hi",
         std::nullopt},
        {"unknown charset is UTF-8", FakeReply::text("\xC3\xA9", 400, "text/plain; charset=x-unknown-thing"),
         "API error 400: \xC3\xA9", std::nullopt},
        {"300 is an error", FakeReply::json("m", 300), "API error 300: m", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeBackend backend;
        backend.on("GET", ".*", c.reply);
        ApiClient client = client_for(backend);
        ClientError e = client_error_of([&] { api_request_text(client, "GET", "/x", Auth{}); });
        EXPECT_EQ(e.text(), c.text) << c.name;
        // Only API errors carry a code; the 401 case is TokenExpired and is skipped here.
        if (e.kind() == ClientError::Kind::ApiError) {
            EXPECT_EQ(e.code(), c.code) << c.name;
        }
    }
}

TEST(ApiHelpers, ErrorBodyCutShortGivesTheReasonPhrase) {
    FakeBackend backend;
    FakeReply reply = FakeReply::text(std::string(1000, 'x'), 503);
    // Only 10 of the 1000 announced bytes are sent. Because the body cannot be read whole, the
    // error text falls back to the status reason phrase.
    reply.send_only = 10;
    backend.on("GET", ".*", reply);
    ClientError e = client_error_of([&] { api_request_text(client_for(backend), "GET", "/x", Auth{}); });
    EXPECT_EQ(e.text(), "API error 503: 503 Service Unavailable");
    // A code without a known phrase is written with "<unknown status code>".
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    EXPECT_EQ(status_text(502), "502 Bad Gateway");
}

TEST(ApiHelpers, RedirectIsJudgedAtItsEnd) {
    FakeBackend backend;
    FakeReply moved = FakeReply::json("", 302);
    moved.headers.emplace_back("Location", "/final");
    backend.on("GET", "/start", moved);
    backend.on("GET", "/final", FakeReply::json(R"([1])"));
    // The 302 is followed and not judged itself. The result is the body of the final 200.
    EXPECT_EQ(api_request_text(client_for(backend), "GET", "/start", Auth{}), "[1]");
}

TEST(ApiHelpers, NothingReadableIsANetworkErrorNamingTheUrl) {
    // A port that refuses connections: bind one, then close it.
    std::string refused_url;
    {
        // The backend closes when this scope ends, so its URL then points to a port that refuses
        // connections.
        FakeBackend gone;
        refused_url = gone.base_url();
    }
    ApiClient refused = new_api_client(refused_url, 5, "");
    EXPECT_EQ(client_error_of([&] { api_request_text(refused, "GET", "/api/x", Auth{}); }).text(),
              "Network error: error sending request for url (" + refused_url + "/api/x)");

    FakeBackend slow;
    FakeReply late = FakeReply::json("{}");
    late.delay = std::chrono::milliseconds(3000);
    slow.on("GET", ".*", late);
    // A 3000 ms delay against a time-out of 1 fails with the same network text as a refused
    // connection, naming the full URL.
    EXPECT_EQ(client_error_of([&] { api_request_text(client_for(slow, 1), "GET", "/slow", Auth{}); }).text(),
              "Network error: error sending request for url (" + slow.base_url() + "/slow)");

    FakeBackend stalled;
    FakeReply endless = FakeReply::json(std::string(100, ' '));
    endless.stall_body = true;
    stalled.on("GET", ".*", endless);
    // A body that never finishes ends as a network error that names the URL. Only the kind and the
    // URL are pinned, not the wording.
    ClientError e = client_error_of([&] { api_request_text(client_for(stalled, 1), "GET", "/endless", Auth{}); });
    EXPECT_EQ(e.kind(), ClientError::Kind::NetworkError);
    EXPECT_NE(e.text().find(stalled.base_url() + "/endless"), std::string::npos) << e.text();
}

TEST(ApiHelpers, UnsendableValuesFailBeforeAnythingIsSent) {
    FakeBackend backend;
    backend.on("GET", ".*", FakeReply::json("{}"));
    ApiClient client = client_for(backend);
    // A token containing a newline cannot be a header value, so building the request fails.
    EXPECT_EQ(client_error_of([&] { api_request_text(client, "GET", "/x", Auth{"to\nken", std::nullopt}); }).text(),
              "Network error: builder error");
    ApiClient bad_base = new_api_client("not a url", 5, "");
    EXPECT_EQ(client_error_of([&] { api_request_text(bad_base, "GET", "/x", Auth{}); }).kind(), ClientError::Kind::NetworkError);
    // Neither failure reached this backend. The malformed base URL never points at it anyway.
    EXPECT_EQ(backend.request_count(), 0u);
}

TEST(ApiHelpers, BodiesOfDiscardingHelpersAreNotNeeded) {
    FakeBackend backend;
    FakeReply endless = FakeReply::json(std::string(100, ' '), 200);
    endless.stall_body = true;
    backend.on("DELETE", ".*", endless);
    // The answer's body never ends, but api_delete does not wait for it.
    api_delete(client_for(backend, 2), "/x", Auth{});
}

TEST(ApiHelpers, LargeReplyIsReadWhole) {
    FakeBackend backend;
    // This is 50 MiB of 'a'. The JSON reply adds two quotes, which is why the expected size is two
    // bytes larger.
    std::string big(50u * 1024 * 1024, 'a');
    backend.on("GET", ".*", FakeReply::json("\"" + big + "\""));
    EXPECT_EQ(api_request_text(client_for(backend, 30), "GET", "/big", Auth{}).size(), big.size() + 2);
}

TEST(ApiHelpers, HostileRepliesAreDecodeFailures) {
    FakeBackend backend;
    ApiClient client = client_for(backend);
    // The replies are deep nesting alone and inside a field, a string holding a NUL byte (hence
    // the explicit length of 12), a byte that is not UTF-8, and a number with 400 extra digits.
    const std::string cases[] = {
        std::string(10000, '[') + std::string(10000, ']'),
        "{\"id\":" + std::string(10000, '[') + std::string(10000, ']') + "}",
        std::string("{\"id\":\"a\0b\"}", 12),
        "{\"id\":\"\xFF\"}",
        "{\"id\":1" + std::string(400, '0') + "}",
    };
    for (const auto& body : cases) {
        // The /hostile route is registered again each time round with the next body.
        backend.on("GET", "/hostile", FakeReply::json(body));
        ClientError e = client_error_of([&] { api_get<CandidateSummary>(client, "/hostile", Auth{}); });
        // Every hostile body ends as the same decoding error, and only the first 40 bytes label a
        // failure.
        EXPECT_EQ(e.text(), "Network error: error decoding response body") << body.substr(0, 40);
    }
}

TEST(ApiHelpers, ACancelledCallStopsItsTransfer) {
    FakeBackend backend;
    FakeReply slow = FakeReply::json("{}");
    slow.delay = std::chrono::milliseconds(5000);
    backend.on("GET", ".*", slow);
    ApiClient client = client_for(backend, 30);
    std::atomic<bool> cancelled{false};
    // The flag is raised 200 ms into a call whose answer is delayed 5000 ms.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancelled = true;
    });
    auto started = std::chrono::steady_clock::now();
    // The scope is set up before the call it must cover, and it watches the same flag the
    // canceller thread raises.
    CancelScope scope(&cancelled);
    ClientError e = client_error_of([&] { api_request_text(client, "GET", "/slow", Auth{}); });
    canceller.join();
    EXPECT_EQ(e.kind(), ClientError::Kind::NetworkError);
    // Generous: the call ends long before the backend would have answered.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
}

// A transfer stopped by a cancel is a stopped request whatever of the answer was in: a refusal
// whose status is in but whose body is still coming is no API error, whose message only the
// body can give.
TEST(ApiHelpers, ATransferCancelledAfterItsStatusIsAStoppedRequest) {
    FakeBackend backend;
    FakeReply half = FakeReply::text("no such effort", 404);
    half.stall_body = true;
    backend.on("GET", ".*", half);
    ApiClient client = client_for(backend, 30);
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        // The canceller waits until the backend has begun its reply, so the 404 status is out
        // before the flag is raised.
        EXPECT_TRUE(backend.wait_for_replies(1));
        cancelled = true;
    });
    CancelScope scope(&cancelled);
    ClientError e = client_error_of([&] { api_request_text(client, "GET", "/half", Auth{}); });
    canceller.join();
    // The status is in, but the result is a stopped request naming the URL, not an API error, and
    // stopped() reports it.
    EXPECT_EQ(e.text(), "Network error: request stopped for url (" + backend.base_url() + "/half)");
    EXPECT_TRUE(e.stopped());
}

// An answer's body is held up to the bound and no further, whether its length is announced or the
// body just keeps coming: the call fails as a body error, and the backend could not hand over
// more than the sockets between the two ends take.
TEST(ApiBodyBound, AnAnswerPastTheDefaultBoundFailsOnceItIsKnown) {
    struct Case {
        const char* name;
        FakeReply reply;
        // An upper bound on what the backend managed to send before the client gave up.
        std::size_t sent_below;  // what the backend could send before the client went away
    };
    auto endless = [](std::string body) {
        FakeReply r = FakeReply::json(std::move(body));
        r.endless = true;
        return r;
    };
    const Case cases[] = {
        // Refused from its head: not even the whole announced body is taken.
        {"announced", FakeReply::json(std::string(kMaxBodyBytes + 1, ' ')), kMaxBodyBytes},
        // Read until one byte past the bound; the rest is what the sockets' buffers took.
        {"without end", endless(std::string(64 * 1024, ' ')), 2 * kMaxBodyBytes},
    };
    for (const auto& c : cases) {
        FakeBackend backend;
        backend.on("GET", "/api/tasks/t1", c.reply);
        // The time-out (the program's default) only ends a client that reads without bound.
        ApiClient client = client_for(backend, 30);
        // The task fetch asks for /api/tasks/t1 with the given token and workspace.
        ClientError e = client_error_of([&] { fetch_task(client, Auth{"tok", "ws-1"}, "t1"); });
        EXPECT_EQ(e.text(), "Network error: request or response body error for url (" + backend.base_url() +
                                "/api/tasks/t1)")
            << c.name;
        // The test waits until the backend's reply has ended, so the byte count read below is
        // final.
        ASSERT_TRUE(backend.wait_for_replies_ended(1)) << c.name;
        EXPECT_LT(backend.bytes_sent(), c.sent_below) << c.name;
    }
}

// The bound is the HTTP client's own: each answer is judged where its body would be held, and an
// answer at the bound is held whole.
TEST(ApiBodyBound, EveryAnswerWhoseBodyIsHeldIsBounded) {
    // A small bound of 64 KiB, passed as the client's third argument, so the edge cases stay
    // cheap.
    constexpr std::size_t kBound = 64 * 1024;
    struct Case {
        const char* name;
        FakeReply reply;
        // Whether the request asks for the body at all.
        bool read_body;
        std::optional<std::size_t> held;  // the body's length; nullopt: a body error
    };
    auto chunked = [](FakeReply r, bool endless = false) {
        r.chunked = true;
        r.endless = endless;
        return r;
    };
    FakeReply big_redirect = FakeReply::text(std::string(kBound + 1, 'r'), 302);
    big_redirect.headers.emplace_back("Location", "/small");
    const std::string at_bound(kBound, 'a');
    const std::string past_bound(kBound + 1, 'a');
    // Both an announced length and a chunked body at exactly the bound are held whole, and one
    // byte past it fails. An endless chunked body fails. The bodies of 500 refusals are bounded
    // even when read_body is false. An unread success body gives zero bytes and no error. A big
    // redirect body is never held, and the 2 bytes come from /small.
    const Case cases[] = {
        {"announced, at the bound", FakeReply::json(at_bound), true, kBound},
        {"counted, at the bound", chunked(FakeReply::json(at_bound)), true, kBound},
        {"announced, past it", FakeReply::json(past_bound), true, std::nullopt},
        {"counted, past it", chunked(FakeReply::json(past_bound)), true, std::nullopt},
        {"without end", chunked(FakeReply::json("abc"), true), true, std::nullopt},
        {"refusal's text, announced", FakeReply::text(past_bound, 500), false, std::nullopt},
        {"refusal's text, counted", chunked(FakeReply::text(past_bound, 500)), false, std::nullopt},
        {"success dropped unread", FakeReply::json(past_bound), false, 0},
        {"redirect's own body", big_redirect, true, 2},
    };
    for (const auto& c : cases) {
        FakeBackend backend;
        backend.on("GET", "/x", c.reply);
        backend.on("GET", "/small", FakeReply::json("[]"));
        HttpClient client(10, {}, kBound);
        HttpRequest request;
        request.method = "GET";
        request.url = backend.base_url() + "/x";
        request.read_body = c.read_body;
        // A success must be one the case expects, with the expected length and no body failure. A
        // thrown failure must be a body error that was not caused by a cancel.
        try {
            HttpResponse response = client.send(request);
            ASSERT_TRUE(c.held.has_value()) << c.name << ": answered " << response.status;
            EXPECT_EQ(response.body.size(), *c.held) << c.name;
            EXPECT_FALSE(response.body_failed) << c.name;
        } catch (const HttpFailure& failure) {
            EXPECT_FALSE(c.held.has_value()) << c.name;
            EXPECT_EQ(failure.description, "request or response body error for url (" + request.url + ")") << c.name;
            EXPECT_FALSE(failure.stopped) << c.name;
        }
    }
}

TEST(ApiRedirects, WhereARedirectMayGo) {
    struct Case {
        const char* from;
        const char* location;
        RedirectRule rule;
        bool followed;
    };
    constexpr RedirectRule kAny = RedirectRule::AnyOrigin;
    constexpr RedirectRule kSame = RedirectRule::SameOrigin;
    const Case cases[] = {
        {"https://a.example/x", "http://a.example/y", kAny, false},
        {"https://a.example/x", "HTTP://b.example/y", kAny, false},
        {"https://a.example/x", "https://b.example/y", kAny, true},
        {"https://a.example/x", "/y", kAny, true},
        {"https://a.example/x", "//b.example/y", kAny, true},
        {"https://a.example/x", "http://[oops", kAny, false},
        {"http://a.example/x", "https://b.example/y", kAny, true},
        {"http://a.example/x", "http://b.example:8080/y", kAny, true},
        {"http://a.example/x", "http://[oops", kAny, true},  // not followed either; nothing to guard
        {"http://a.example/x", "/y?z=1", kSame, true},
        {"http://a.example/x/", "y", kSame, true},
        {"http://a.example/x", "HTTP://A.EXAMPLE:80/y", kSame, true},
        {"https://a.example/x", "https://a.example:443/y", kSame, true},
        {"http://a.example:8080/x", "http://a.example:8081/y", kSame, false},
        {"http://a.example:8080/x", "http://a.example/y", kSame, false},
        {"http://a.example/x", "https://a.example/y", kSame, false},
        {"https://a.example/x", "http://a.example/y", kSame, false},
        {"http://a.example/x", "http://b.example/y", kSame, false},
        {"http://a.example/x", "//b.example/y", kSame, false},
        {"http://a.example/x", "http://a.example.evil/y", kSame, false},
        {"http://a.example/x", "http://a.example@b.example/y", kSame, false},
        {"http://127.0.0.1:8080/x", "http://localhost:8080/y", kSame, false},
        {"http://a.example/x", "ftp://a.example/y", kSame, false},
        {"http://a.example/x", "http://[oops", kSame, false},
    };
    // The label shows the rule only for SameOrigin cases.
    for (const auto& c : cases)
        EXPECT_EQ(may_follow_redirect(c.from, c.location, c.rule), c.followed)
            << c.from << " -> " << c.location << (c.rule == kSame ? " (same origin)" : "");
}

// A request that carries a credential is never sent again to another origin (another port here);
// other requests, and redirects within the origin, are followed as they always were.
TEST(ApiRedirects, ACredentialIsNeverSentToAnotherOrigin) {
    struct Case {
        const char* name;
        RedirectRule rule;
        int status;
        std::string location;  // "{here}" and "{there}" stand for the two backends' URLs
        // If the field is nullptr, the redirect must be refused.
        const char* answered_by;  // "here", "there", or nullptr: refused
    };
    constexpr RedirectRule kAny = RedirectRule::AnyOrigin;
    constexpr RedirectRule kSame = RedirectRule::SameOrigin;
    const Case cases[] = {
        {"other origin, any request", kAny, 307, "{there}/next", "there"},
        {"other origin, 307", kSame, 307, "{there}/next", nullptr},
        {"other origin, 308", kSame, 308, "{there}/next", nullptr},
        {"other origin, 302", kSame, 302, "{there}/next", nullptr},
        {"other host name, same port", kSame, 307, "http://localhost:{here-port}/next", nullptr},
        {"same origin, absolute", kSame, 307, "{here}/auth/next", "here"},
        {"same origin, relative", kSame, 308, "next", "here"},
    };
    for (const auto& c : cases) {
        FakeBackend here;
        FakeBackend there;
        // Each placeholder is replaced at its first occurrence only, which is enough because each
        // location holds at most one of them.
        auto fill = [&](std::string text) {
            for (auto [key, value] : {std::pair<std::string, std::string>{"{here}", here.base_url()},
                                      {"{there}", there.base_url()},
                                      {"{here-port}", std::to_string(here.port())}})
                if (auto at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
            return text;
        };
        FakeReply moved = FakeReply::json("", c.status);
        moved.headers.emplace_back("Location", fill(c.location));
        here.on("POST", "/auth/start", moved);
        here.on("POST", "/auth/next", FakeReply::json(R"("here")"));
        here.on("GET", "/auth/next", FakeReply::json(R"("here")"));
        there.on("POST", "/next", FakeReply::json(R"("there")"));
        there.on("GET", "/next", FakeReply::json(R"("there")"));

        // No body bound is given here.
        HttpClient client(5, {});
        HttpRequest request;
        request.method = "POST";
        request.url = here.base_url() + "/auth/start";
        request.body = "secret=s3cret";
        // The redirect rule is set per request. The body is what a different origin must not
        // receive.
        request.redirects = c.rule;
        try {
            HttpResponse response = client.send(request);
            ASSERT_NE(c.answered_by, nullptr) << c.name << ": answered " << response.body;
            const std::string answerer = c.answered_by;
            EXPECT_EQ(response.body, "\"" + answerer + "\"") << c.name;
            // 307 and 308 send the body again, wherever they lead.
            EXPECT_EQ((answerer == "here" ? here : there).last_request().body, "secret=s3cret") << c.name;
        } catch (const HttpFailure& failure) {
            EXPECT_EQ(c.answered_by, nullptr) << c.name << ": " << failure.description;
            EXPECT_EQ(failure.description, "error following redirect for url (" + request.url + ")") << c.name;
            // A refused redirect never connects to the other backend, and the first backend saw
            // only the starting request.
            EXPECT_EQ(there.connection_count(), 0u) << c.name;
            EXPECT_EQ(here.request_count(), 1u) << c.name;
        }
    }
}

TEST(ApiPaths, OutsideIdsStayOneSegment) {
    FakeBackend backend;
    backend.on("GET", ".*", FakeReply::json("{}"));
    ApiClient client = client_for(backend);
    // A '%' is itself encoded as %25. Ids that are already unreserved, including "...", pass
    // unchanged. UTF-8 bytes are encoded one by one in uppercase hex.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b", "a%2Fb"}, {"a?b", "a%3Fb"}, {"a#b", "a%23b"}, {"50%", "50%25"}, {"a b", "a%20b"},
        {"3f2a9c1e-0b1d-4c7e-9a55-2f0e8d6c1b7a", "3f2a9c1e-0b1d-4c7e-9a55-2f0e8d6c1b7a"}, {"...", "..."},
        {"caf\xC3\xA9", "caf%C3%A9"},
    };
    for (const auto& [id, encoded] : cases) {
        // The placeholder is filled by the id named effort_id.
        api_request_text(client, "GET", path("/api/efforts/{}/stages", {{"effort_id", id}}), Auth{});
        EXPECT_EQ(backend.last_request().path, "/api/efforts/" + encoded + "/stages") << id;
    }
    std::size_t before = backend.request_count();
    // path() itself throws, so a refused id never produces a request; the unchanged count confirms
    // it.
    for (const char* bad : {"", ".", ".."}) {
        try {
            path("/api/efforts/{}", {{"effort_id", bad}});
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const InvalidId& e) {
            EXPECT_STREQ(e.what(), "invalid effort_id: must be a non-empty id");
        }
    }
    EXPECT_EQ(backend.request_count(), before);
}

TEST(ClientErrorTexts, FixedSentencesAndDebugForm) {
    EXPECT_EQ(ClientError::not_authenticated().text(), "Not authenticated — run vantrel_login first");
    EXPECT_EQ(ClientError::token_expired().text(), "Token expired — run vantrel_login to re-authenticate");
    EXPECT_EQ(ClientError::db_error("Query returned no rows").text(), "Database error: Query returned no rows");
    EXPECT_EQ(ClientError::network_error("error decoding response body").text(),
              "Network error: error decoding response body");
    EXPECT_EQ(ClientError::internal("x").text(), "Internal error: x");
    EXPECT_EQ(api_error_with_status(401, "Invalid credentials").text(), "API error 401: Invalid credentials");
    // The debug form prints status, message and code, with the code shown as Some(...).
    EXPECT_EQ(ClientError::api_error(409, "busy", "conflict").debug(),
              R"(ApiError { status: 409, message: "busy", code: Some("conflict") })");
    // A device authorization failure adds a fixed prefix in front of the wrapped error's text.
    EXPECT_EQ(device_authorization_error(ClientError::token_expired()).message(),
              "device authorization failed: Token expired — run vantrel_login to re-authenticate");
}

}  // namespace
}  // namespace vantrel::api
