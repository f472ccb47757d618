// Requests against the real server over a socket: status, header lines and body for each rule of
// the checks, the health text, the file tree, ranges, conditions and malformed input.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client.hpp"
#include "server/handler.hpp"
#include "server/server.hpp"
#include "server/site.hpp"

namespace kestrava::server {
namespace {

using testing::Client;
using testing::Reply;
using namespace std::string_literals;

std::string site_file(std::string_view path) {
  for (const auto& f : site::files()) {
    if (f.path == path) return std::string(f.data);
  }
  ADD_FAILURE() << "no embedded file " << path;
  return {};
}

// An expected header line: its exact value, or nullopt when the answer must not carry it.
using HeaderCheck = std::pair<std::string, std::optional<std::string>>;
using HeaderChecks = std::vector<HeaderCheck>;

HeaderChecks operator+(HeaderChecks a, const HeaderChecks& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const HeaderChecks admitted = {
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy", content_security_policy()},
};
// Errors of the file tree keep the security headers but not Cache-Control.
const HeaderChecks tree_error = {
    {"Content-Type", "text/plain; charset=utf-8"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy", content_security_policy()},
    {"Cache-Control", std::nullopt},
    {"Last-Modified", std::nullopt},
    {"ETag", std::nullopt},
};
// Refusals of the host and method checks carry nosniff alone.
const HeaderChecks refused = {
    {"Content-Type", "text/plain; charset=utf-8"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", std::nullopt},
    {"X-Frame-Options", std::nullopt},
    {"Cache-Control", std::nullopt},
    {"Content-Security-Policy", std::nullopt},
    {"Allow", std::nullopt},
};

HeaderChecks file_of_type(std::string type) {
  return admitted + HeaderChecks{{"Content-Type", type}, {"Accept-Ranges", "bytes"}, {"Last-Modified", std::nullopt}};
}

HeaderChecks redirect_to(std::string location) {
  return admitted + HeaderChecks{{"Location", location}, {"Content-Length", "0"}};
}

struct Case {
  std::string name;
  std::string request;  // "{host}" stands for the admitted host
  unsigned status;
  std::optional<std::string> body;  // exact body, when checked
  HeaderChecks headers;
};

class Requests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Server;
    ASSERT_EQ(server_->listen(0), "");
    server_->start();
    host_ = "127.0.0.1:" + std::to_string(server_->port());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static std::string with_host(std::string text) {
    for (auto at = text.find("{host}"); at != std::string::npos; at = text.find("{host}")) {
      text.replace(at, 6, host_);
    }
    return text;
  }

  static std::optional<Reply> exchange(const std::string& raw) {
    Client client(server_->port());
    client.send(with_host(raw));
    return client.receive(raw.starts_with("HEAD "));
  }

  static void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto reply = exchange(c.request);
      ASSERT_TRUE(reply) << "no answer";
      EXPECT_EQ(reply->status(), c.status);
      if (c.body) {
        EXPECT_EQ(reply->body(), *c.body);
      }
      for (const auto& [name, value] : c.headers) {
        const auto expected = value ? std::optional<std::string>(with_host(*value)) : std::nullopt;
        EXPECT_EQ(reply->header(name), expected) << "header " << name;
      }
    }
  }

  static std::string get(std::string target, std::string extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: {host}\r\n" + extra + "\r\n";
  }

  static inline Server* server_ = nullptr;
  static inline std::string host_;
};

TEST_F(Requests, HostAndMethodChecks) {
  run({
      {"other host name", "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(server_->port()) + "\r\n\r\n", 403,
       "Invalid host\n", refused},
      {"address without port", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403, "Invalid host\n", refused},
      {"other port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403, "Invalid host\n", refused},
      {"host check before method check", "POST / HTTP/1.1\r\nHost: evil\r\nContent-Length: 0\r\n\r\n", 403,
       "Invalid host\n", refused},
      {"absolute form names another host", "GET http://evil/ HTTP/1.1\r\nHost: {host}\r\n\r\n", 403,
       "Invalid host\n", refused},
      {"absolute form naming the server", "GET http://{host}/health HTTP/1.1\r\nHost: {host}\r\n\r\n", 200,
       std::string(health_text), admitted},
      {"missing host in HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400, "400 Bad Request\n", refused},
      {"two hosts", "GET / HTTP/1.1\r\nHost: {host}\r\nHost: {host}\r\n\r\n", 400, "400 Bad Request\n", refused},
      {"missing host in HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 403, "Invalid host\n", refused},
      {"POST", "POST / HTTP/1.1\r\nHost: {host}\r\nContent-Length: 2\r\n\r\nhi", 405, "Read only\n", refused},
      {"PUT", "PUT /app.js HTTP/1.1\r\nHost: {host}\r\nContent-Length: 0\r\n\r\n", 405, "Read only\n", refused},
      {"OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: {host}\r\n\r\n", 405, "Read only\n", refused},
      {"DELETE", "DELETE /health HTTP/1.1\r\nHost: {host}\r\n\r\n", 405, "Read only\n", refused},
      {"lower-case get", "get / HTTP/1.1\r\nHost: {host}\r\n\r\n", 405, "Read only\n", refused},
  });
}

TEST_F(Requests, HealthText) {
  const HeaderChecks health = admitted + HeaderChecks{{"Content-Type", "text/plain"}, {"Content-Length", "22"}};
  run({
      {"GET", get("/health"), 200, "Kestrava Windows 0.1.0", health},
      {"query ignored", get("/health?x=1"), 200, "Kestrava Windows 0.1.0", health},
      {"escaped", get("/%68ealth"), 200, "Kestrava Windows 0.1.0", health},
      {"HEAD", "HEAD /health HTTP/1.1\r\nHost: {host}\r\n\r\n", 200, "", health},
      {"trailing slash", get("/health/"), 404, "404 page not found\n", tree_error},
      {"other case", get("/Health"), 404, "404 page not found\n", tree_error},
  });
}

TEST_F(Requests, FilesFoldersAndRedirects) {
  const std::string listing =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
      "<a href=\"coast.jpg\">coast.jpg</a>\n<a href=\"guide.jpg\">guide.jpg</a>\n</pre>\n";
  run({
      {"root serves index.html", get("/"), 200, site_file("index.html"), file_of_type("text/html; charset=utf-8")},
      {"HEAD of the root", "HEAD / HTTP/1.1\r\nHost: {host}\r\n\r\n", 200, "",
       file_of_type("text/html; charset=utf-8") +
           HeaderChecks{{"Content-Length", std::to_string(site_file("index.html").size())}}},
      {"style sheet", get("/style.css"), 200, site_file("style.css"), file_of_type("text/css; charset=utf-8")},
      {"connector", get("/desktop-bridge.js"), 200, site_file("desktop-bridge.js"),
       file_of_type("text/javascript; charset=utf-8")},
      {"application", get("/app.js"), 200, site_file("app.js"), file_of_type("text/javascript; charset=utf-8")},
      {"notices", get("/THIRD_PARTY_NOTICES.txt"), 200, site_file("THIRD_PARTY_NOTICES.txt"),
       file_of_type("text/plain; charset=utf-8")},
      {"picture", get("/assets/guide.jpg"), 200, site_file("assets/guide.jpg"), file_of_type("image/jpeg")},
      {"folder listing", get("/assets/"), 200, listing,
       admitted + HeaderChecks{{"Content-Type", "text/html; charset=utf-8"}, {"Accept-Ranges", std::nullopt}}},
      {"index.html", get("/index.html"), 301, "", redirect_to("./")},
      {"index.html keeps the query", get("/index.html?a=1&b"), 301, "", redirect_to("./?a=1&b")},
      {"index.html of a folder", get("/assets/index.html"), 301, "", redirect_to("./")},
      {"folder without slash", get("/assets"), 301, "", redirect_to("assets/")},
      {"folder without slash keeps the query", get("/assets?x=1"), 301, "", redirect_to("assets/?x=1")},
      {"file with slash", get("/app.js/"), 301, "", redirect_to("../app.js")},
      {"missing", get("/missing.js"), 404, "404 page not found\n", tree_error},
      {"HEAD of missing", "HEAD /missing.js HTTP/1.1\r\nHost: {host}\r\n\r\n", 404, "",
       tree_error + HeaderChecks{{"Content-Length", "19"}}},
      {"repeated slashes", get("//assets//guide.jpg"), 200, site_file("assets/guide.jpg"), {}},
      {"dot segments", get("/assets/./../app.js"), 200, site_file("app.js"), {}},
      {"body on GET is read and ignored", get("/health", "Content-Length: 5\r\n") + "hello", 200,
       std::string(health_text), {}},
      {"chunked body on GET", get("/health", "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n", 200,
       std::string(health_text), {}},
  });
}

TEST_F(Requests, PathsNeverLeaveTheRoot) {
  run({
      {"dot-dot above the root", get("/../../../etc/passwd"), 404, "404 page not found\n", tree_error},
      {"escaped dot-dot", get("/%2e%2e/%2e%2e/app.js"), 200, site_file("app.js"), {}},
      {"escaped slashes", get("/..%2f..%2f..%2fetc%2fpasswd"), 404, "404 page not found\n", tree_error},
      {"backslashes are not separators", get("/..\\..\\app.js"), 404, "404 page not found\n", tree_error},
      {"escaped backslashes", get("/assets/..%5c..%5capp.js"), 404, "404 page not found\n", tree_error},
      {"escaped NUL", get("/app.js%00.txt"), 404, "404 page not found\n", tree_error},
      {"bad escape", get("/%zz"), 400, "400 Bad Request\n", {}},
      {"cut escape", get("/app.js%2"), 400, "400 Bad Request\n", {}},
      {"target without slash", "GET app.js HTTP/1.1\r\nHost: {host}\r\n\r\n", 200, site_file("app.js"), {}},
      {"escaped names in redirects", get("/assets/..%2fassets"), 301, "", redirect_to("assets/")},
  });
}

TEST_F(Requests, ByteRanges) {
  const std::string app = site_file("app.js");
  const std::string size = std::to_string(app.size());
  const HeaderChecks partial = admitted + HeaderChecks{{"Accept-Ranges", "bytes"}};
  run({
      {"first bytes", get("/app.js", "Range: bytes=0-9\r\n"), 206, app.substr(0, 10),
       partial + HeaderChecks{{"Content-Range", "bytes 0-9/" + size}, {"Content-Length", "10"},
                              {"Content-Type", "text/javascript; charset=utf-8"}}},
      {"suffix", get("/app.js", "Range: bytes=-5\r\n"), 206, app.substr(app.size() - 5),
       partial + HeaderChecks{{"Content-Range", "bytes " + std::to_string(app.size() - 5) + "-" +
                                                    std::to_string(app.size() - 1) + "/" + size}}},
      {"open end", get("/app.js", "Range: bytes=100-\r\n"), 206, app.substr(100), {}},
      {"end past the size", get("/app.js", "Range: bytes=10-99999999\r\n"), 206, app.substr(10), {}},
      {"unit in capitals", get("/app.js", "Range: BYTES=0-0\r\n"), 206, app.substr(0, 1), {}},
      {"start past the end", get("/app.js", "Range: bytes=" + size + "-\r\n"), 416, std::nullopt,
       admitted + HeaderChecks{{"Content-Range", "bytes */" + size}}},
      {"unsatisfiable set", get("/app.js", "Range: bytes=99999999-, 99999998-\r\n"), 416, std::nullopt,
       HeaderChecks{{"Content-Range", "bytes */" + size}}},
      {"satisfiable part of a set", get("/app.js", "Range: bytes=99999999-, 0-1\r\n"), 206, app.substr(0, 2), {}},
      {"not a range", get("/app.js", "Range: bytes=abc\r\n"), 200, app, {}},
      {"reversed", get("/app.js", "Range: bytes=9-1\r\n"), 200, app, {}},
      {"other unit", get("/app.js", "Range: pages=1-2\r\n"), 200, app, {}},
      {"more than the whole", get("/app.js", "Range: bytes=0-,0-,0-\r\n"), 200, app, {}},
      {"If-Range never matches", get("/app.js", "Range: bytes=0-9\r\nIf-Range: \"x\"\r\n"), 200, app, {}},
      {"If-Range with a date", get("/app.js", "Range: bytes=0-9\r\nIf-Range: Sat, 29 Oct 1994 19:43:31 GMT\r\n"),
       200, app, {}},
      {"HEAD of the first bytes", "HEAD /app.js HTTP/1.1\r\nHost: {host}\r\nRange: bytes=0-9\r\n\r\n", 206, "",
       partial + HeaderChecks{{"Content-Range", "bytes 0-9/" + size}, {"Content-Length", "10"}}},
      {"HEAD past the end", "HEAD /app.js HTTP/1.1\r\nHost: {host}\r\nRange: bytes=" + size + "-\r\n\r\n", 416, "",
       admitted + HeaderChecks{{"Content-Range", "bytes */" + size}, {"Content-Length", "26"}}},
      {"health ignores ranges", get("/health", "Range: bytes=0-1\r\n"), 200, std::string(health_text), {}},
  });
}

TEST_F(Requests, MultipleRangesMakeAMultipartAnswer) {
  const std::string app = site_file("app.js");
  const auto reply = exchange(get("/app.js", "Range: bytes=0-4, -3\r\n"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status(), 206u);
  const std::string type = reply->header("Content-Type").value_or("");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  const std::string boundary = type.substr(prefix.size());
  const std::string size = std::to_string(app.size());
  const std::string last = std::to_string(app.size() - 3) + "-" + std::to_string(app.size() - 1);
  EXPECT_EQ(reply->body(), "--" + boundary + "\r\nContent-Type: text/javascript; charset=utf-8\r\nContent-Range: bytes 0-4/" +
                               size + "\r\n\r\n" + app.substr(0, 5) + "\r\n--" + boundary +
                               "\r\nContent-Type: text/javascript; charset=utf-8\r\nContent-Range: bytes " + last + "/" +
                               size + "\r\n\r\n" + app.substr(app.size() - 3) + "\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(reply->header("Content-Length"), std::to_string(reply->body().size()));
}

// HEAD gets the status and header lines of the same GET, for every kind of range, and no body: the
// GET that follows on the same connection must be read intact.
TEST_F(Requests, HeadAnswersAsTheGetWould) {
  const std::string app = site_file("app.js");
  const std::string size = std::to_string(app.size());
  const std::string ranges[] = {
      "bytes=0-9", "bytes=-5", "bytes=100-", "bytes=0-4, -3", "bytes=1-1,3-3,5-5",
      "bytes=" + size + "-", "bytes=99999999-, 99999998-", "bytes=abc", "bytes=0-,0-,0-",
  };
  // A multipart answer's boundary is drawn afresh for each answer.
  auto comparable = [](const Reply& reply) {
    std::map<std::string, std::string> lines;
    for (const auto& line : reply.message) {
      std::string value(line.value());
      if (value.starts_with("multipart/byteranges; boundary=")) value = "multipart/byteranges; boundary=*";
      if (line.name_string() != "Date") lines[std::string(line.name_string())] = value;
    }
    return lines;
  };
  for (const auto& range : ranges) {
    SCOPED_TRACE(range);
    for (const std::string& extra : {"Range: " + range + "\r\n", "Range: " + range + "\r\nIf-Range: \"x\"\r\n"}) {
      Client client(server_->port());
      client.send(with_host(get("/app.js", extra) + "HEAD /app.js HTTP/1.1\r\nHost: {host}\r\n" + extra + "\r\n" +
                            get("/app.js", extra)));
      const auto before = client.receive();
      const auto head = client.receive(true);
      const auto after = client.receive();
      ASSERT_TRUE(before && head && after);
      EXPECT_EQ(head->status(), before->status());
      EXPECT_EQ(comparable(*head), comparable(*before));
      EXPECT_EQ(head->body(), "");
      EXPECT_EQ(after->status(), before->status());
      EXPECT_EQ(after->body().size(), before->body().size());
    }
  }
}

TEST_F(Requests, ConditionalRequests) {
  const std::string app = site_file("app.js");
  run({
      {"If-None-Match any", get("/app.js", "If-None-Match: *\r\n"), 304, "",
       admitted + HeaderChecks{{"Content-Type", std::nullopt}, {"Content-Length", std::nullopt}}},
      {"If-None-Match a tag", get("/app.js", "If-None-Match: \"abc\"\r\n"), 200, app, {}},
      {"If-Match a tag", get("/app.js", "If-Match: \"abc\"\r\n"), 412, "412 Precondition Failed\n", admitted},
      {"If-Match any", get("/app.js", "If-Match: *\r\n"), 200, app, {}},
      {"If-Match before a range", get("/app.js", "If-Match: \"abc\"\r\nRange: bytes=0-1\r\n"), 412, std::nullopt, {}},
      {"If-Modified-Since", get("/app.js", "If-Modified-Since: Sat, 29 Oct 2050 19:43:31 GMT\r\n"), 200, app, {}},
      {"If-Unmodified-Since", get("/app.js", "If-Unmodified-Since: Sat, 29 Oct 1994 19:43:31 GMT\r\n"), 200, app,
       {}},
      {"listing too", get("/assets/", "If-None-Match: *\r\n"), 304, "", {}},
  });
}

// A connection keeps its last answer to be given again: each request on a connection that has asked
// for the same target in other ways must be answered exactly as when it comes alone.
TEST_F(Requests, AnswersOnAKeptAliveConnectionMatchTheSameRequestsAlone) {
  const std::string requests[] = {
      get("/app.js"),
      get("/app.js", "Range: bytes=0-9\r\n"),
      get("/app.js"),
      get("/app.js", "Range: bytes=0-9\r\nIf-Range: \"x\"\r\n"),
      get("/app.js", "If-None-Match: *\r\n"),
      get("/app.js", "If-Match: \"x\"\r\n"),
      "HEAD /app.js HTTP/1.1\r\nHost: {host}\r\n\r\n",
      get("/app.js"),
      "GET /app.js HTTP/1.1\r\nHost: localhost\r\n\r\n",
      "GET /app.js HTTP/1.1\r\nHost: {host}\r\nHost: {host}\r\n\r\n",
      "GET http://{host}/app.js HTTP/1.1\r\nHost: {host}\r\n\r\n",
      get("/app.js?v=2"),
      get("/app.js"),
      get("/assets"),
      get("/assets"),
      get("/missing.js"),
      get("/missing.js"),
      get("/health"),
      "GET /health HTTP/1.0\r\nHost: {host}\r\nConnection: keep-alive\r\n\r\n",
      get("/health"),
      get("/health", "Connection: close\r\n"),
  };
  // Status and header lines in order, but Date.
  auto head = [](const Reply& reply) {
    std::string out = std::to_string(reply.status()) + "\n";
    for (const auto& line : reply.message) {
      if (line.name_string() != "Date") out += std::string(line.name_string()) + ": " + std::string(line.value()) + "\n";
    }
    return out;
  };
  Client busy(server_->port());
  for (const auto& request : requests) busy.send(with_host(request));
  for (const auto& request : requests) {
    SCOPED_TRACE(request);
    const auto kept = busy.receive(request.starts_with("HEAD "));
    const auto alone = exchange(request);
    ASSERT_TRUE(kept && alone);
    EXPECT_EQ(head(*kept), head(*alone));
    EXPECT_TRUE(kept->body() == alone->body()) << kept->body().size() << " bytes, alone " << alone->body().size();
  }
  EXPECT_TRUE(busy.closed_by_server());
}

TEST_F(Requests, MalformedRequests) {
  run({
      {"garbage request line", "HELLO\r\n\r\n", 400, "400 Bad Request\n", refused},
      {"missing version", "GET /\r\nHost: {host}\r\n\r\n", 400, "400 Bad Request\n", {}},
      {"header line without colon", "GET / HTTP/1.1\r\nHost: {host}\r\nNoColonHere\r\n\r\n", 400,
       "400 Bad Request\n", {}},
      {"NUL in a header", "GET / HTTP/1.1\r\nHost: {host}\r\nX: a\0b\r\n\r\n"s, 400,
       "400 Bad Request\n", {}},
      {"NUL in the target", "GET /a\0b HTTP/1.1\r\nHost: {host}\r\n\r\n"s, 400,
       "400 Bad Request\n", {}},
      {"header of 100 KB", get("/", "X-Big: " + std::string(100 * 1024, 'a') + "\r\n"), 431,
       "431 Request Header Fields Too Large\n", {{"Connection", "close"}}},
      {"other version", "GET / HTTP/2.0\r\nHost: {host}\r\n\r\n", 400, "400 Bad Request\n", {}},
  });
}

}  // namespace
}  // namespace kestrava::server
