#pragma once
// A stand-in for the Vantrel backend on 127.0.0.1 (an ephemeral port): it records every request
// and answers from the handlers a test sets. Requests no handler matches get 404.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::testing {

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query, still percent-encoded
    std::string path;    // target up to "?"
    std::string query;   // after "?", still encoded; empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of header `name` (any letter case); nullopt when absent.
    std::optional<std::string> header(const std::string& name) const;
    bool has_header(const std::string& name) const { return header(name).has_value(); }
};

struct FakeReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Wait this long before answering.
    std::chrono::milliseconds delay{0};
    // Announce the whole body but send only its first `send_only` bytes, then close (nullopt: all).
    std::optional<std::size_t> send_only;
    // Send the first part of the body, then keep the connection open without sending more.
    bool stall_body = false;
    // Answer nothing until release_held() (or the backend's end), then answer as the rest says.
    bool held = false;
    // Send the body in chunks (Transfer-Encoding: chunked) instead of with its length.
    bool chunked = false;
    // As `chunked`, but the body is sent over and over, without end, until the client goes away.
    bool endless = false;

    static FakeReply json(std::string body, int status = 200);
    static FakeReply text(std::string body, int status, std::string content_type = "text/plain");
};

class FakeBackend {
public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    FakeBackend();
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base_url() const;
    int port() const;

    // Answers requests whose method matches and whose path (encoded, without query) matches the
    // regular expression `path_pattern` wholly. Later handlers win over earlier ones.
    void on(const std::string& method, const std::string& path_pattern, Handler handler);
    void on(const std::string& method, const std::string& path_pattern, FakeReply reply);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // Connections accepted so far.
    std::size_t connection_count() const;
    // Requests being held now (FakeReply::held); waits until `count` are, false when `limit`
    // passes first.
    std::size_t held_count() const;
    bool wait_for_held(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Lets every held request, and every later one, be answered.
    void release_held();
    // Waits until `count` requests have arrived; false when `limit` passes first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits until the heads of `count` replies have been written; false when `limit` passes first.
    bool wait_for_replies(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits until `count` replies have ended: written whole, or cut off because the client went
    // away; false when `limit` passes first.
    bool wait_for_replies_ended(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Bytes of replies (heads, bodies and chunk framing) the sockets took so far, read or not.
    std::size_t bytes_sent() const;
    RecordedRequest last_request() const;
    // The last request under /api/ (a realtime channel's attempts left out).
    RecordedRequest last_api_request() const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::testing
