#include "server/content_types.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrava::server {
namespace {

struct Known {
  std::string_view ext;
  std::string_view type;
};

constexpr std::array table{
    Known{".html", "text/html; charset=utf-8"},
    Known{".css", "text/css; charset=utf-8"},
    Known{".js", "text/javascript; charset=utf-8"},
    Known{".jpg", "image/jpeg"},
    Known{".txt", "text/plain; charset=utf-8"},
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string extension(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : lower(name.substr(dot));
}

// A registered type is used as it stands except that text gets an explicit charset, and a script
// is never downgraded to plain text (with nosniff the page would refuse to run it).
std::optional<std::string> usable_registered_type(const std::string& ext) {
  auto type = registered_type(ext);
  if (!type || type->empty()) return std::nullopt;
  const std::string lowered = lower(*type);
  if (ext == ".js" && (lowered == "text/plain" || lowered == "text/plain; charset=utf-8")) return std::nullopt;
  if (lowered.starts_with("text/") && lowered.find("charset=") == std::string::npos) *type += "; charset=utf-8";
  return type;
}

// Signatures of the content sniffing algorithm: `mask` (when given) is applied to the data before
// comparing with `pattern`, zero bytes marking bytes that may be anything; `skip_space` allows
// leading white space; HTML tags compare letters in either case and must be followed by a blank
// or ">".
struct Signature {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
  bool skip_space = false;
  bool html_tag = false;
};

using namespace std::string_view_literals;

constexpr Signature tag(std::string_view name) { return {name, "", "text/html; charset=utf-8", true, true}; }

const Signature signatures[] = {
    tag("<!DOCTYPE HTML"), tag("<HTML"), tag("<HEAD"), tag("<SCRIPT"), tag("<IFRAME"), tag("<H1"),
    tag("<DIV"), tag("<FONT"), tag("<TABLE"), tag("<A"), tag("<STYLE"), tag("<TITLE"), tag("<B"),
    tag("<BODY"), tag("<BR"), tag("<P"), tag("<!--"),
    {"<?xml", "", "text/xml; charset=utf-8", true},
    {"%PDF-", "", "application/pdf"},
    {"%!PS-Adobe-", "", "application/postscript"},
    {"\xFE\xFF", "", "text/plain; charset=utf-16be"},
    {"\xFF\xFE", "", "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF", "", "text/plain; charset=utf-8"},
    {"\x00\x00\x01\x00"sv, "", "image/x-icon"},
    {"\x00\x00\x02\x00"sv, "", "image/x-icon"},
    {"BM", "", "image/bmp"},
    {"GIF87a", "", "image/gif"},
    {"GIF89a", "", "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A", "", "image/png"},
    {"\xFF\xD8\xFF", "", "image/jpeg"},
    {"wOFF", "", "font/woff"},
    {"wOF2", "", "font/woff2"},
    {"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3", "", "audio/mpeg"},
    {"OggS\x00"sv, "", "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, "", "audio/midi"},
    {"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
    {"\x1A\x45\xDF\xA3", "", "video/webm"},
    {"\x1F\x8B\x08", "", "application/x-gzip"},
    {"PK\x03\x04", "", "application/zip"},
    {"Rar!\x1A\x07\x00"sv, "", "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, "", "application/x-rar-compressed"},
    {"\x00" "asm"sv, "", "application/wasm"},
};

bool is_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool matches(const Signature& s, std::string_view data) {
  if (s.skip_space) {
    while (!data.empty() && is_space(data.front())) data.remove_prefix(1);
  }
  if (data.size() < s.pattern.size() + (s.html_tag ? 1 : 0)) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    char c = s.mask.empty() ? data[i] : static_cast<char>(data[i] & s.mask[i]);
    if (s.html_tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c != s.pattern[i]) return false;
  }
  if (!s.html_tag) return true;
  const char end = data[s.pattern.size()];
  return end == ' ' || end == '>';
}

// Bytes that never occur in text.
bool is_binary(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string sniff_type(std::string_view data) {
  data = data.substr(0, 512);
  for (const auto& s : signatures) {
    if (matches(s, data)) return std::string(s.type);
  }
  const bool binary = std::any_of(data.begin(), data.end(), [](unsigned char c) { return is_binary(c); });
  return binary ? "application/octet-stream" : "text/plain; charset=utf-8";
}

std::string content_type(std::string_view name, std::string_view data) {
  const std::string ext = extension(name);
  if (!ext.empty()) {
    if (auto type = usable_registered_type(ext)) return *type;
    for (const auto& known : table) {
      if (known.ext == ext) return std::string(known.type);
    }
  }
  return sniff_type(data);
}

}  // namespace kestrava::server
