#pragma once
// Byte ranges of a representation: parsing the Range header and building multipart answers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava::server {

struct ByteRange {
  std::uint64_t first;
  std::uint64_t length;
};

struct RangeRequest {
  enum class Outcome { whole, partial, unsatisfiable } outcome = Outcome::whole;
  std::vector<ByteRange> ranges;  // the satisfiable ranges, in the order asked, for `partial`
};

// Evaluates a Range header value against a representation of `size` bytes. A header that is not
// a valid bytes range set, or that asks for more than the whole representation in total, is
// ignored (the whole representation is sent).
RangeRequest parse_ranges(std::string_view header, std::uint64_t size);

// "bytes first-last/size".
std::string content_range(const ByteRange& range, std::uint64_t size);

// The body of a multipart/byteranges answer and the boundary that separates its parts.
struct Multipart {
  std::string boundary;
  std::string body;
};
Multipart multipart(std::string_view data, std::string_view type, const std::vector<ByteRange>& ranges);

}  // namespace kestrava::server
