#pragma once
// A plain blocking HTTP client for the server tests: raw bytes out, parsed answers back.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava::server::testing {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

struct Reply {
  http::response<http::string_body> message;
  unsigned status() const { return message.result_int(); }
  std::string body() const { return message.body(); }
  // A header's value, or nothing when the answer lacks it.
  std::optional<std::string> header(std::string_view name) const {
    const auto it = message.find(name);
    if (it == message.end()) return std::nullopt;
    return std::string(it->value());
  }
};

class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  }

  void send(std::string_view bytes) { net::write(socket_, net::buffer(bytes)); }

  // Reads one answer; `head` when it answers a HEAD request (a length but no body).
  std::optional<Reply> receive(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(head);
    boost::system::error_code ec;
    http::read(socket_, buffer_, parser, ec);
    if (ec) return std::nullopt;
    return Reply{parser.release()};
  }

  // True once the server has closed the connection (end of stream or reset).
  bool closed_by_server() {
    char byte;
    boost::system::error_code ec;
    socket_.read_some(net::buffer(&byte, 1), ec);
    return ec == net::error::eof || ec == net::error::connection_reset;
  }

  // Makes a receive that waits longer than `limit` for bytes fail instead of hanging the test.
  void limit_waits(std::chrono::milliseconds limit) {
#ifdef _WIN32
    const DWORD value = static_cast<DWORD>(limit.count());
#else
    const timeval value{.tv_sec = static_cast<time_t>(limit.count() / 1000),
                        .tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
#endif
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
                 sizeof value);
  }

  tcp::socket& socket() { return socket_; }

 private:
  net::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// "GET /path HTTP/1.1" with the given host and extra header lines (each ending in CRLF).
inline std::string request(std::string_view method, std::string_view target, std::string_view host,
                           std::string_view extra = "") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" +
         std::string(extra) + "\r\n";
}

}  // namespace kestrava::server::testing
