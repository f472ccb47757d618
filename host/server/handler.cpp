#include "server/handler.hpp"

#include <optional>

#include "server/content_types.hpp"
#include "server/field_value.hpp"
#include "server/paths.hpp"
#include "server/ranges.hpp"
#include "server/tree.hpp"

#ifndef KESTRAVA_GEMINI_ORIGIN
#error "KESTRAVA_GEMINI_ORIGIN must name the Gemini API origin that the page connects to"
#endif

namespace kestrava::server {
namespace {

using http::field;
using http::status;

void set_length(Answer& a, std::size_t length) { a.header.set(field::content_length, std::to_string(length)); }

Answer with_status(status code, bool head) {
  Answer a;
  a.header.version(11);
  a.header.result(code);
  a.head = head;
  return a;
}

// The plain error form: the text and a line feed. `site_headers` adds the security headers that an
// admitted request keeps on an error (all five but Cache-Control).
Answer plain(status code, std::string_view text, bool head, bool site_headers) {
  Answer a = with_status(code, head);
  a.header.set(field::content_type, "text/plain; charset=utf-8");
  a.header.set("X-Content-Type-Options", "nosniff");
  if (site_headers) {
    a.header.set("Referrer-Policy", "no-referrer");
    a.header.set("X-Frame-Options", "DENY");
    a.header.set("Content-Security-Policy", content_security_policy());
  }
  a.text = std::string(text) + "\n";
  set_length(a, a.text.size());
  return a;
}

void set_security_headers(Answer& a) {
  a.header.set("X-Content-Type-Options", "nosniff");
  a.header.set("Referrer-Policy", "no-referrer");
  a.header.set("X-Frame-Options", "DENY");
  a.header.set(field::cache_control, "no-store");
  a.header.set("Content-Security-Policy", content_security_policy());
}

Answer redirect(std::string location, const std::string& query, bool head) {
  Answer a = with_status(status::moved_permanently, head);
  set_security_headers(a);
  if (!query.empty()) location += "?" + query;
  a.header.set(field::location, location);
  set_length(a, 0);
  return a;
}

Answer content(status code, std::string_view type, bool head) {
  Answer a = with_status(code, head);
  set_security_headers(a);
  a.header.set(field::content_type, type);
  return a;
}

// The outcome of the conditional headers for a resource that has neither an entity tag nor a
// modification time: If-Match holds only for "*", If-None-Match fails only for "*", and the two
// date conditions are ignored.
enum class Precondition { pass, failed, not_modified };

Precondition preconditions(const http::request_header<>& request) {
  auto values = [&](field f, bool& any, bool& star) {
    for (auto [it, end] = request.equal_range(f); it != end; ++it) {
      const auto value = trim_blanks(it->value());
      if (value.empty()) continue;
      any = true;
      star = star || value == "*";
    }
  };
  bool any = false, star = false;
  values(field::if_match, any, star);
  if (any && !star) return Precondition::failed;
  any = star = false;
  values(field::if_none_match, any, star);
  if (any && star) return Precondition::not_modified;
  return Precondition::pass;
}

// Answers a precondition that stops the request, or nothing when it goes on.
std::optional<Answer> check_preconditions(const http::request_header<>& request, bool head) {
  switch (preconditions(request)) {
    case Precondition::failed: {
      Answer a = plain(status::precondition_failed, "412 Precondition Failed", head, true);
      a.header.set(field::cache_control, "no-store");
      return a;
    }
    case Precondition::not_modified: {
      Answer a = with_status(status::not_modified, head);
      set_security_headers(a);
      return a;
    }
    case Precondition::pass: break;
  }
  return std::nullopt;
}

Answer listing(const http::request_header<>& request, const Entry& folder, bool head) {
  if (auto stop = check_preconditions(request, head)) return std::move(*stop);
  Answer a = content(status::ok, "text/html; charset=utf-8", head);
  a.text = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& name : folder.children) {
    const bool is_folder = name.ends_with('/');
    std::string href = escape_segment(is_folder ? std::string_view(name).substr(0, name.size() - 1) : name);
    if (is_folder) href += '/';
    a.text += "<a href=\"" + escape_html(href) + "\">" + escape_html(name) + "</a>\n";
  }
  a.text += "</pre>\n";
  set_length(a, a.text.size());
  return a;
}

Answer file(const http::request_header<>& request, std::string_view name, std::string_view data, bool head) {
  if (auto stop = check_preconditions(request, head)) return std::move(*stop);
  const std::string type = content_type(name, data);
  Answer a = content(status::ok, type, head);
  a.header.set(field::accept_ranges, "bytes");

  // A HEAD request gets the header lines its GET would get, ranges included. An If-Range validator
  // can never match a resource without validators, so a Range that comes with one is ignored.
  const auto range = request.find(field::range);
  if (range != request.end() && request.find(field::if_range) == request.end()) {
    const RangeRequest ranges = parse_ranges(range->value(), data.size());
    if (ranges.outcome == RangeRequest::Outcome::unsatisfiable) {
      Answer refused = plain(status::range_not_satisfiable, "416 Range Not Satisfiable", head, true);
      refused.header.set(field::cache_control, "no-store");
      refused.header.set(field::content_range, "bytes */" + std::to_string(data.size()));
      return refused;
    }
    if (ranges.outcome == RangeRequest::Outcome::partial) {
      a.header.result(status::partial_content);
      if (ranges.ranges.size() == 1) {
        const ByteRange& only = ranges.ranges.front();
        a.header.set(field::content_range, content_range(only, data.size()));
        a.data = data.substr(only.first, only.length);
        set_length(a, a.data.size());
      } else {
        Multipart parts = multipart(data, type, ranges.ranges);
        a.header.set(field::content_type, "multipart/byteranges; boundary=" + parts.boundary);
        a.text = std::move(parts.body);
        set_length(a, a.text.size());
      }
      return a;
    }
  }
  a.data = data;
  set_length(a, data.size());
  return a;
}

Answer tree_answer(const http::request_header<>& request, const std::string& path, const std::string& query,
                   bool head) {
  if (path.ends_with("/index.html")) return redirect("./", query, head);

  const std::string normal = normalise(path);
  const Entry& entry = lookup(normal);
  if (entry.kind == Entry::Kind::missing) return plain(status::not_found, "404 page not found", head, true);

  if (entry.kind == Entry::Kind::folder && !path.ends_with('/')) {
    return redirect(escape_segment(last_segment(path)) + "/", query, head);
  }
  if (entry.kind == Entry::Kind::file && path.ends_with('/')) {
    return redirect("../" + escape_segment(last_segment(path)), query, head);
  }
  if (entry.kind == Entry::Kind::file) return file(request, normal, entry.data, head);

  const std::string index_path = (normal == "/" ? "" : normal) + "/index.html";
  const Entry& index = lookup(index_path);
  if (index.kind == Entry::Kind::file) return file(request, index_path, index.data, head);
  return listing(request, entry, head);
}

}  // namespace

const std::string& content_security_policy() {
  static const std::string policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob:; media-src 'self' blob:; connect-src 'self' " KESTRAVA_GEMINI_ORIGIN "; "
      "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'";
  return policy;
}

Answer refusal(status code, std::string_view text) { return plain(code, text, false, false); }

bool decided_by_target(const http::request_header<>& request, std::string_view expected_host) {
  if (request.method() != http::verb::get && request.method() != http::verb::head) return false;
  bool host = false;
  for (const auto& line : request) {
    switch (line.name()) {
      case field::host:
        if (host || line.value() != expected_host) return false;
        host = true;
        break;
      case field::if_match:
      case field::if_none_match:
      case field::range:
      case field::if_range:
        return false;
      default:
        break;
    }
  }
  return host;
}

Answer answer(const http::request_header<>& request, std::string_view expected_host) {
  const std::string_view method = request.method_string();
  const bool head = method == "HEAD";
  const Target target = parse_target(request.target());

  // An absolute-form target names the host itself and overrides the Host header.
  std::string_view host;
  if (target.authority) {
    host = *target.authority;
  } else {
    const auto hosts = request.count(field::host);
    if (hosts > 1 || (hosts == 0 && request.version() >= 11)) {
      return plain(status::bad_request, "400 Bad Request", head, false);
    }
    if (hosts == 1) host = request[field::host];
  }
  if (host != expected_host) return plain(status::forbidden, "Invalid host", head, false);
  if (method != "GET" && !head) return plain(status::method_not_allowed, "Read only", false, false);

  if (!target.path) {
    Answer a = plain(status::bad_request, "400 Bad Request", head, true);
    a.header.set(field::cache_control, "no-store");
    return a;
  }
  const std::string& path = *target.path;
  if (path == "/health") {
    Answer a = content(status::ok, "text/plain", head);
    a.data = health_text;
    set_length(a, health_text.size());
    return a;
  }
  return tree_answer(request, path, target.query, head);
}

}  // namespace kestrava::server
