#pragma once
// UTF-8 inside the host, UTF-16 at the Windows API.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace kestrava::platform::win32 {

inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// The system's description of an error code, without the trailing line end; empty when it has none.
inline std::string system_description(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return narrow(text);
}

inline std::string system_error_text(DWORD code) {
  const std::string text = system_description(code);
  return text.empty() ? "Windows error " + std::to_string(code) : text;
}

// A COM error code as "description, 0x80004005" (the description's full stop left out), or the
// code alone when the system has no words for it.
inline std::string hresult_text(HRESULT result) {
  char code[11];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  std::string text = system_description(static_cast<DWORD>(result));
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text.empty() ? code : text + ", " + code;
}

}  // namespace kestrava::platform::win32
