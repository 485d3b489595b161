#pragma once
// A plain HTTP/1.1 client for tests: one connection per request, the request written exactly as
// asked (so tests can send odd headers), the answer's body de-chunked. Streamed answers (event
// streams) can be read as they arrive.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    unsigned status = 0;
    Headers headers;
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
};

struct HttpCall {
    HttpCall(std::string m = "GET", std::string t = "/", Headers h = {}, std::string b = {}, bool host = true)
        : method(std::move(m)), target(std::move(t)), headers(std::move(h)), body(std::move(b)), default_host(host) {}

    std::string method;
    std::string target;
    Headers headers;  // sent as given
    std::string body;
    bool default_host;  // add "Host: 127.0.0.1:<port>" unless `headers` has one
};

// Sends `call` to 127.0.0.1:`port` and reads the whole answer (status 0 when the connection
// failed or nothing came within `limit`).
HttpReply http(std::uint16_t port, const HttpCall& call, std::chrono::milliseconds limit = std::chrono::seconds(20));

// An answer read while it arrives.
class HttpStream {
public:
    HttpStream(std::uint16_t port, const HttpCall& call, std::chrono::milliseconds limit = std::chrono::seconds(20));
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    unsigned status() const;
    std::optional<std::string> header(const std::string& name) const;
    const Headers& headers() const;
    // Reads until the body received so far contains `text` (true), or the body ends or `limit`
    // passes (false).
    bool read_until(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Reads until the server ends the body or closes; false when `limit` passes first.
    bool read_to_end(std::chrono::milliseconds limit = std::chrono::seconds(20));
    const std::string& body() const;
    bool ended() const;
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::testing
