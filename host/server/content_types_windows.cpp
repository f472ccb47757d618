// On Windows the content types registered for file extensions (the "Content Type" value of the
// extension's key under HKEY_CLASSES_ROOT) come first.
#include <windows.h>

#include "server/content_types.hpp"

namespace kestrava::server {

std::optional<std::string> registered_type(std::string_view ext) {
  // Extensions are plain ASCII (".js"); anything else has no registration worth trusting.
  std::wstring key;
  for (const char c : ext) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    key += static_cast<wchar_t>(c);
  }
  if (key.size() < 2 || key.front() != L'.') return std::nullopt;

  wchar_t value[256];
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Content Type", RRF_RT_REG_SZ, nullptr, value, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string type;
  for (const wchar_t* c = value; *c; ++c) {
    // A content type is ASCII; a registration with other characters is ignored.
    if (*c >= 0x80) return std::nullopt;
    type += static_cast<char>(*c);
  }
  if (type.empty()) return std::nullopt;
  return type;
}

}  // namespace kestrava::server
