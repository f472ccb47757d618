// Random requests through the HTTP parser and the handler, with the answers' invariants checked,
// and a share of them sent to a live server that must go on serving. Built as a libFuzzer target
// with clang (KESTRAVA_LIBFUZZER); otherwise its own main mutates a seed corpus for a bounded time
// (KESTRAVA_FUZZ_SECONDS, default 20).
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/handler.hpp"
#include "server/server.hpp"

namespace {

namespace http = boost::beast::http;
using namespace kestrava::server;

// The Host value every parsed request is answered against, also set on the bare request in
// check_decided_by_target; the seeds and tokens carry the same text, so mutated requests often
// still name it.
constexpr std::string_view host = "127.0.0.1:18763";

// Prints the reason, then the raw input with its byte count, because the input may hold NULs or
// end without a newline; the abort ends the run so the input that caused it is the last one
// reported.
[[noreturn]] void fault(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "fault: %s\ninput (%zu bytes):\n", what.c_str(), input.size());
  std::fwrite(input.data(), 1, input.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Every answer must keep these rules whatever the input was: a status from the fixed set, nosniff,
// a Content-Length equal to the body size (none on a 304), and a Location that stays relative.
void check_answer(const Answer& a, std::string_view input) {
  static const std::set<unsigned> statuses = {200, 206, 301, 304, 400, 403, 404, 405, 412, 416};
  const unsigned status = a.header.result_int();
  if (!statuses.contains(status)) fault("unexpected status " + std::to_string(status), input);
  if (a.header["X-Content-Type-Options"] != "nosniff") fault("answer without nosniff", input);

  const auto length = a.header.find(http::field::content_length);
  if (status == 304) {
    if (length != a.header.end() || !a.body().empty()) fault("304 with a body", input);
  } else {
    // With head set, the expected length is the size the body would have had: that of data when
    // its data() pointer is non-null, otherwise that of text; without head, it is the size of
    // body().
    const std::size_t full = a.head ? (a.data.data() ? a.data.size() : a.text.size()) : a.body().size();
    if (length == a.header.end() || length->value() != std::to_string(full)) fault("wrong Content-Length", input);
  }
  // A redirect stays on this site: relative, no scheme, no second slash, nothing that splits a header.
  const auto location = a.header.find(http::field::location);
  if (location != a.header.end()) {
    const std::string_view value = location->value();
    const auto path = value.substr(0, value.find('?'));
    if (value.starts_with('/') || value.starts_with('\\') || path.find(':') != std::string_view::npos ||
        path.find("//") != std::string_view::npos) {
      fault("redirect that may leave the site: " + std::string(value), input);
    }
    // This check covers the whole value, query included, so a CR or LF anywhere faults.
    for (const unsigned char c : value) {
      if (c < 0x20 || c == 0x7F) fault("control character in Location", input);
    }
  }
}

// Status and each field as one text, in header order, so two answers compare with one string
// comparison and a difference in field order also counts.
std::string status_and_fields(const Answer& a) {
  std::string out = std::to_string(a.header.result_int()) + "\n";
  for (const auto& line : a.header) out += std::string(line.name_string()) + ": " + std::string(line.value()) + "\n";
  return out;
}

// The server gives an answer to a request that its method and target decide alone again to later
// requests for them: it must be the answer to the bare request with that method and target.
void check_decided_by_target(const http::request_header<>& request, const Answer& a, std::string_view input) {
  // For a request that decided_by_target marks, a fresh HTTP/1.1 request with only the same method
  // string, target and Host must get the same status, the same fields and the same body.
  if (!decided_by_target(request, host)) return;
  http::request_header<> bare;
  bare.method_string(request.method_string());
  bare.target(request.target());
  bare.version(11);
  bare.set(http::field::host, host);
  const Answer b = answer(bare, host);
  if (status_and_fields(a) != status_and_fields(b) || a.body() != b.body()) {
    fault("an answer taken as decided by method and target depends on more", input);
  }
}

void check_one(std::string_view input) {
  // The loop feeds the parser until the header is complete; an error or a call that consumes
  // nothing ends the check without a verdict, so inputs with no complete header are skipped.
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  boost::system::error_code ec;
  std::string_view rest = input;
  while (!rest.empty() && !parser.is_header_done()) {
    const auto used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    if (ec || used == 0) return;
    rest.remove_prefix(used);
  }
  // The input ran out before the header ended.
  if (!parser.is_header_done()) return;
  // Only the header goes to answer; any body bytes the parser took are not looked at.
  const Answer a = answer(parser.get().base(), host);
  check_answer(a, input);
  check_decided_by_target(parser.get().base(), a, input);
}

}  // namespace

// libFuzzer's entry point; the driver below calls it too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Returns 0 for every input; faults surface through abort in fault, not through the return value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_one(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

#ifndef KESTRAVA_LIBFUZZER
namespace {

// Starting texts for mutate, also spliced in by its case 5: HEAD, ranges, conditional headers, an
// absolute-form target, percent-encoded dot segments, a body and a chunked POST.
const std::vector<std::string> seeds = {
    "GET / HTTP/1.1\r\nHost: 127.0.0.1:18763\r\n\r\n",
    "HEAD /health HTTP/1.1\r\nHost: 127.0.0.1:18763\r\n\r\n",
    "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:18763\r\nRange: bytes=0-10,-5, 20-\r\n\r\n",
    "GET /assets HTTP/1.1\r\nHost: 127.0.0.1:18763\r\nIf-None-Match: *\r\n\r\n",
    "GET /assets/guide.jpg/?q=1 HTTP/1.0\r\nHost: 127.0.0.1:18763\r\nIf-Match: \"x\"\r\n\r\n",
    "GET http://127.0.0.1:18763/index.html?x HTTP/1.1\r\nHost: 127.0.0.1:18763\r\n\r\n",
    "GET /%2e%2e/a%5cb/../style.css HTTP/1.1\r\nHost: 127.0.0.1:18763\r\nContent-Length: 3\r\n\r\nabc",
    "POST / HTTP/1.1\r\nHost: 127.0.0.1:18763\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
};

// Fragments inserted whole by case 3 of mutate, so encodings, header names, separators and an
// oversized number turn up far more often than random bytes alone would make them.
const std::vector<std::string> tokens = {
    "%2e", "%2E", "%2f", "%5c", "%00", "%", "..", "/", "\\", "\r\n", std::string(1, '\0'), ":", "?", "#",
    "http://", "HEAD", "GET", "Range: bytes=", "If-None-Match: *", "If-Match: *", "If-Range: x",
    "Host: ", "127.0.0.1:18763", ",", "-", "99999999999999999999", " ", "index.html", "assets/",
    "Connection: keep-alive", "Content-Length: 1", "HTTP/1.0", "\t",
};

// Applies one to six edits (pick(6) is 0 to 5); each chooses a position from 0 to the current size
// and one of six kinds of change.
std::string mutate(std::mt19937& random, std::string text) {
  // For n of 0 it returns 0 instead of building a distribution whose upper bound n - 1 would wrap
  // around in size_t.
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const int steps = 1 + static_cast<int>(pick(6));
  for (int i = 0; i < steps; ++i) {
    const std::size_t at = pick(text.size() + 1);
    switch (pick(6)) {
      // Skipped on empty text, which has no byte to overwrite.
      case 0: if (!text.empty()) text[pick(text.size())] = static_cast<char>(random()); break;
      case 1: text.insert(at, 1, static_cast<char>(random())); break;
      // Removes 0 to 7 characters; erase stops at the end, so a position at the very end removes
      // nothing.
      case 2: text.erase(at, pick(8)); break;
      case 3: text.insert(at, tokens[pick(tokens.size())]); break;
      // Copies a slice of up to 31 characters from anywhere in the text to the chosen position;
      // substr stops at the end.
      case 4: text.insert(at, text.substr(pick(text.size() + 1), pick(32))); break;
      // Keeps the text up to the position and appends a seed without its first 0 to 19 bytes,
      // joining parts of two requests.
      case 5: text = text.substr(0, at) + seeds[pick(seeds.size())].substr(pick(20)); break;
    }
  }
  // Inputs are capped at 16 KiB.
  return text.substr(0, 16 * 1024);
}

// Sends raw bytes to the live server, ends the sending side and reads until the server closes.
void send_raw(std::uint16_t port, const std::string& bytes) {
  namespace net = boost::asio;
  net::io_context io;
  net::ip::tcp::socket socket(io);
  // connect throws when the server no longer listens, which ends the program.
  socket.connect({net::ip::make_address_v4("127.0.0.1"), port});
  boost::system::error_code ec;
  net::write(socket, net::buffer(bytes), ec);
  socket.shutdown(net::ip::tcp::socket::shutdown_send, ec);
  // The read data is dropped; the loop ends on the first error, end of stream included, so each
  // raw input is finished on the server before the next one is sent.
  char buffer[4096];
  while (!ec) socket.read_some(net::buffer(buffer), ec);
}

// Sends one health request with Connection: close and reads until the server closes; true only for
// a 200 status line and the expected health body.
bool live_server_answers(std::uint16_t port) {
  namespace net = boost::asio;
  net::io_context io;
  net::ip::tcp::socket socket(io);
  socket.connect({net::ip::make_address_v4("127.0.0.1"), port});
  const std::string request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  net::write(socket, net::buffer(request));
  std::string reply;
  boost::system::error_code ec;
  // Each pass appends read_some's count, including the last one that reports end of stream with no
  // bytes.
  char buffer[4096];
  while (!ec) reply.append(buffer, socket.read_some(net::buffer(buffer), ec));
  return reply.starts_with("HTTP/1.1 200 OK") && reply.ends_with("Kestrava Windows 0.1.0");
}

}  // namespace

// The budget comes from the environment; a value atoi cannot read gives 0 seconds, so no inputs
// are run and only the final check of the live server takes place.
int main() {
  const char* budget_text = std::getenv("KESTRAVA_FUZZ_SECONDS");
  const auto budget = std::chrono::seconds(budget_text ? std::atoi(budget_text) : 20);
  // The seed is printed because the whole sequence of generated inputs follows from it.
  const auto seed = std::random_device{}();
  std::mt19937 random(seed);
  std::printf("seed %u, %lld s\n", seed, static_cast<long long>(budget.count()));

  // Short header and request limits bound how long send_raw waits on a connection whose request
  // never completes.
  Server server(Limits{.header = std::chrono::milliseconds(500), .request = std::chrono::milliseconds(1000)});
  if (const auto error = server.listen(0); !error.empty()) {
    std::fprintf(stderr, "cannot listen: %s\n", error.c_str());
    return 1;
  }
  server.start();

  const auto end = std::chrono::steady_clock::now() + budget;
  std::uint64_t runs = 0;
  for (; std::chrono::steady_clock::now() < end; ++runs) {
    const std::string input = mutate(random, seeds[random() % seeds.size()]);
    check_one(input);
    // Every 64th input, the first included, also goes to the live server; the rest are checked in
    // process only.
    if (runs % 64 == 0) send_raw(server.port(), input);
  }
  // The run fails if the server stopped answering after any of the raw inputs.
  const bool alive = live_server_answers(server.port());
  std::printf("%llu inputs; live server %s\n", static_cast<unsigned long long>(runs), alive ? "still serving" : "DOWN");
  return alive ? 0 : 1;
}
#endif
