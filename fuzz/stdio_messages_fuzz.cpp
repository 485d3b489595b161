// libFuzzer target for MCP over standard input and output: the bytes are everything a client
// writes to the program (lines of any length, partial and blank ones, any bytes at all), read by
// the line transport and dispatched to the real server core, which calls the program's own tools.
// Each input starts from a state of its own: signed in, a workspace and a context active, and a
// backend that refuses every connection, so that tool calls get through the decoding of their
// arguments and the checks of their bodies up to their first request. Anything but a crash, a
// sanitizer report or a hang is fine, as long as every line the program writes back is one
// JSON-RPC message: an object with "jsonrpc":"2.0".

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "mcp/stdio_transport.hpp"
#include "server/instances.hpp"
#include "server/vantrel_server.hpp"
#include "server_state.hpp"

namespace {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;  // the service stopped reading (the handshake failed)
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string read_all(int fd) {
    std::string out;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return out;
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

void check_output(std::string_view output) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t nl = output.find('\n', start);
        if (nl == std::string_view::npos) {
            std::fprintf(stderr, "output ends without a newline\n");
            std::abort();
        }
        auto line = output.substr(start, nl - start);
        auto message = nlohmann::json::parse(line, nullptr, false);
        if (!message.is_object() || message.value("jsonrpc", "") != "2.0") {
            std::fprintf(stderr, "output line is not a JSON-RPC message: %.*s\n", static_cast<int>(line.size()), line.data());
            std::abort();
        }
        start = nl + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    const state::SharedState state = fuzz::signed_in_state();

    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    std::string output;
    std::thread drain([&] { output = read_all(out[0]); });
    {
        mcp::StdioService service(server::make_request_handler(server::make_stdio_server_instance(state)),
                                  fuzz::worker_pool(), mcp::StdioOptions{in[0], out[1]});
        service.start();
        std::thread feed([&] {
            write_all(in[1], std::string_view(reinterpret_cast<const char*>(data), size));
            ::close(in[1]);
        });
        try {
            service.wait();
        } catch (const Error&) {
        }
        ::close(in[0]);  // a feeder blocked on a service that stopped reading gets EPIPE
        feed.join();
    }
    ::close(out[1]);
    drain.join();
    ::close(out[0]);
    check_output(output);
    return 0;
}
