#pragma once
// Request targets: splitting, percent-decoding and normalising the path.
#include <optional>
#include <string>
#include <string_view>

namespace kestrava::server {

struct Target {
  std::optional<std::string> authority;  // set for an absolute-form target ("http://host/path")
  std::optional<std::string> path;       // percent-decoded, beginning with "/"; none if undecodable
  std::string query;                     // raw, without the "?"
};

// Splits a request target into authority, decoded path and query.
Target parse_target(std::string_view target);

// Removes repeated slashes and "." and ".." segments, never rising above the root; the result
// begins with "/" and has no trailing "/" except for the root itself.
std::string normalise(std::string_view path);

// The last segment of a path ("" for the root), ignoring trailing slashes.
std::string_view last_segment(std::string_view path);

// Escapes text for use as one segment of a URL path: everything but unreserved characters.
std::string escape_segment(std::string_view segment);

// Escapes text for HTML content and attribute values.
std::string escape_html(std::string_view text);

}  // namespace kestrava::server
