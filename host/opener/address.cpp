#include "opener/address.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace kestrava::opener {
namespace {

bool outside_uri_grammar(unsigned char c) {
  return c <= 0x20 || c >= 0x7f ||
         std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

// Links taken from text may hold spaces or non-ASCII letters that browsers accept; escape them
// as a browser would, so that they parse. Surrounding blanks are dropped for the same reason.
std::string escape_loose_characters(std::string_view address) {
  constexpr std::string_view blanks = " \t\r\n\f";
  const auto first = address.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  address = address.substr(first, address.find_last_not_of(blanks) - first + 1);

  constexpr char hex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(address.size());
  for (const unsigned char c : address) {
    if (outside_uri_grammar(c)) {
      escaped += '%';
      escaped += hex[c >> 4];
      escaped += hex[c & 0xf];
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

}  // namespace

std::optional<std::string> https_address(std::string_view address) {
  const std::string escaped = escape_loose_characters(address);
  const auto parsed = boost::urls::parse_uri(escaped);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  url.normalize_scheme();
  // has_userinfo() is true even for an empty "@" before the host.
  if (url.scheme() != "https" || url.encoded_host().empty() || url.has_userinfo()) return std::nullopt;
  return std::string(url.buffer());
}

}  // namespace kestrava::opener
