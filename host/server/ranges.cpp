#include "server/ranges.hpp"

#include <cctype>
#include <charconv>
#include <random>

#include "server/field_value.hpp"

namespace kestrava::server {
namespace {

// A run of digits only (no sign, no blanks); false also on overflow.
bool parse_number(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

RangeRequest parse_ranges(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = trim_blanks(header);
  // The range unit is case-insensitive.
  constexpr std::string_view unit = "bytes=";
  if (header.size() < unit.size()) return whole;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != unit[i]) return whole;
  }
  header.remove_prefix(unit.size());

  RangeRequest result;
  std::uint64_t total = 0;
  bool any_range = false;
  while (!header.empty()) {
    const auto comma = header.find(',');
    const std::string_view range = trim_blanks(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (range.empty()) continue;  // empty list elements are allowed
    any_range = true;
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view first_text = range.substr(0, dash), last_text = range.substr(dash + 1);
    std::uint64_t first = 0, last = 0;
    if (first_text.empty()) {  // suffix range: the last N bytes
      if (!parse_number(last_text, last)) return whole;
      if (last == 0 || size == 0) continue;
      const std::uint64_t length = std::min(last, size);
      result.ranges.push_back({size - length, length});
    } else {
      if (!parse_number(first_text, first)) return whole;
      if (!last_text.empty()) {
        if (!parse_number(last_text, last) || last < first) return whole;
      } else {
        last = UINT64_MAX;
      }
      if (first >= size) continue;
      result.ranges.push_back({first, std::min(last, size - 1) - first + 1});
    }
    total += result.ranges.back().length;
  }
  if (!any_range) return whole;
  if (result.ranges.empty()) {
    // An empty representation has no bytes to send; sending it whole is the only sensible answer.
    if (size == 0) return whole;
    result.outcome = RangeRequest::Outcome::unsatisfiable;
    return result;
  }
  // Overlapping or many small ranges that add up to more than the whole are not worth honouring.
  if (total > size) return whole;
  result.outcome = RangeRequest::Outcome::partial;
  return result;
}

std::string content_range(const ByteRange& range, std::uint64_t size) {
  return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.first + range.length - 1) + "/" +
         std::to_string(size);
}

Multipart multipart(std::string_view data, std::string_view type, const std::vector<ByteRange>& ranges) {
  static constexpr char hex[] = "0123456789abcdef";
  thread_local std::mt19937_64 random{std::random_device{}()};
  Multipart out;
  for (int i = 0; i < 30; ++i) out.boundary += hex[random() & 15];
  for (const auto& range : ranges) {
    out.body += (out.body.empty() ? "--" : "\r\n--") + out.boundary + "\r\nContent-Type: ";
    out.body += type;
    out.body += "\r\nContent-Range: " + content_range(range, data.size()) + "\r\n\r\n";
    out.body += data.substr(range.first, range.length);
  }
  out.body += "\r\n--" + out.boundary + "--\r\n";
  return out;
}

}  // namespace kestrava::server
