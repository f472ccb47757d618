#pragma once
// Answers one request: host and method checks, security headers, the health text and the files
// and folders of the embedded tree. Pure: no sockets, no state between requests.
#include <boost/beast/http/message.hpp>
#include <string>
#include <string_view>

namespace kestrava::server {

namespace http = boost::beast::http;

// Its implicit moves may throw only where Boost.Beast's header does, on allocation.
struct Answer {  // NOLINT(bugprone-exception-escape)
  http::response_header<> header;  // status and fields, Content-Length included
  std::string text;                // a body made for this answer (errors, listings, multipart)
  std::string_view data;           // or a slice of an embedded file
  bool head = false;               // a HEAD answer: the header lines only

  std::string_view body() const { return head ? std::string_view() : data.data() ? data : text; }
};

// The health text of GET /health.
inline constexpr std::string_view health_text = "Kestrava Windows 0.1.0";

// The Content-Security-Policy that every admitted answer carries.
const std::string& content_security_policy();

// `expected_host` is the exact Host value admitted, "127.0.0.1:<port>".
Answer answer(const http::request_header<>& request, std::string_view expected_host);

// True when the answer to `request` depends on nothing but its method and target: a GET or HEAD
// with the one admitted Host and no conditional or range header. Such a request always gets the
// same answer, so an answer built for it once may be given again.
bool decided_by_target(const http::request_header<>& request, std::string_view expected_host);

// An answer to a request that could not be read as HTTP (before any check), in the plain error
// form: the status text and a line feed.
Answer refusal(http::status status, std::string_view text);

}  // namespace kestrava::server
