#pragma once
// A keep-alive HTTP connection to the program's /mcp endpoint with just enough of a client to
// send a POST and read its answer; shared by the benchmarks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>

class McpHttpConnection {
public:
    explicit McpHttpConnection(std::uint16_t port) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    }
    ~McpHttpConnection() { ::close(fd_); }
    // Returns the answer's headers and body.
    std::pair<std::string, std::string> post(const std::string& body, const std::string& session) {
        std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
        if (!session.empty()) request += "Mcp-Session-Id: " + session + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        for (;;) {
            auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::smatch m;
                std::string head = buffer_.substr(0, end);
                std::size_t length = 0;
                if (std::regex_search(head, m, std::regex("[Cc]ontent-[Ll]ength: (\\d+)"))) length = std::stoul(m[1]);
                if (buffer_.size() >= end + 4 + length) {
                    std::string payload = buffer_.substr(end + 4, length);
                    buffer_.erase(0, end + 4 + length);
                    return {head, payload};
                }
            }
            char chunk[16384];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) throw std::runtime_error("connection closed");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    std::uint16_t port_;
    int fd_;
    std::string buffer_;
};
