// The server address: the URL forms accepted, the path rule and the Engine.IO request targets.

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "socketio_client/address.hpp"

namespace vantrel::socketio_client {
namespace {

// Each URL yields TLS, host, port, Host header, path and query. The port defaults from the scheme
// (443 for https and wss, 80 for http), and the Host header drops a default port but keeps any
// other. An empty or "/" path becomes /socket.io/, while any other path is kept as given.
TEST(ServerAddress, UrlsParseIntoConnectionPartsAndThePathRuleApplies) {
    struct Case {
        std::string url;
        bool tls;
        std::string host, port, host_header, path, query;
    };
    const Case cases[] = {
        {"https://app.vantrel.com", true, "app.vantrel.com", "443", "app.vantrel.com", "/socket.io/", ""},
        {"https://app.vantrel.com/", true, "app.vantrel.com", "443", "app.vantrel.com", "/socket.io/", ""},
        {"http://127.0.0.1:8080", false, "127.0.0.1", "8080", "127.0.0.1:8080", "/socket.io/", ""},
        {"http://localhost:80/", false, "localhost", "80", "localhost", "/socket.io/", ""},
        {"HTTPS://API.Example.COM:443/base", true, "api.example.com", "443", "api.example.com", "/base", ""},
        {"https://h/api/", true, "h", "443", "h", "/api/", ""},
        {"http://h/socket.io", false, "h", "80", "h", "/socket.io", ""},
        {"http://[::1]:3000/x", false, "::1", "3000", "[::1]:3000", "/x", ""},
        {"wss://h:8443", true, "h", "8443", "h:8443", "/socket.io/", ""},
        {"  http://h/a b\t/c?k=v#frag \n", false, "h", "80", "h", "/a%20b/c", "k=v"},
        {"http:\\\\h\\p", false, "h", "80", "h", "/p", ""},
        {"http://user:pw@h:81", false, "h", "81", "h:81", "/socket.io/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto a = parse_server_address(c.url);
        EXPECT_EQ(a.tls, c.tls);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.host_header, c.host_header);
        EXPECT_EQ(a.path, c.path);
        EXPECT_EQ(a.query, c.query);
    }
}

// Text that is not an accepted URL throws an Error carrying the parser's message. A missing scheme
// reads as relative, and ports above 65535 or with non-digits are invalid.
TEST(ServerAddress, TextThatIsNotAnHttpUrlIsRefusedWithTheParsersMessage) {
    struct Case {
        std::string url, message;
    };
    const Case cases[] = {
        {"", "relative URL without a base"},
        {"app.vantrel.com", "relative URL without a base"},
        {"/socket.io/", "relative URL without a base"},
        {"1http://h", "relative URL without a base"},
        {"ftp://h", "unsupported URL scheme: ftp"},
        {"mailto:x@y", "unsupported URL scheme: mailto"},
        {"http://", "empty host"},
        {"http://:80", "empty host"},
        {"http://h:8x", "invalid port number"},
        {"http://h:65536", "invalid port number"},
        {"http://[::1", "invalid IPv6 address"},
        {"http://[zz]:1", "invalid IPv6 address"},
        {"http://h^st", "invalid domain character"},
        {"http://h\xc3\xa9", "invalid international domain name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            parse_server_address(c.url);
            ADD_FAILURE() << "parsed";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

// A target is the path followed by EIO=4 and the transport, plus sid when one is given. A query
// from the address comes first, and the Engine.IO parameters follow it after '&'.
TEST(ServerAddress, RequestTargetsCarryTheProtocolTheTransportAndTheSession) {
    auto a = parse_server_address("http://h");
    EXPECT_EQ(a.target("polling"), "/socket.io/?EIO=4&transport=polling");
    EXPECT_EQ(a.target("polling", "AbC-_1"), "/socket.io/?EIO=4&transport=polling&sid=AbC-_1");
    EXPECT_EQ(a.target("websocket", "AbC"), "/socket.io/?EIO=4&transport=websocket&sid=AbC");
    auto with_query = parse_server_address("http://h/io?tenant=t1");
    EXPECT_EQ(with_query.target("polling"), "/io?tenant=t1&EIO=4&transport=polling");
}

}  // namespace
}  // namespace vantrel::socketio_client
