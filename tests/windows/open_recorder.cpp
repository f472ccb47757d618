// Stands in for rundll32.exe on the test's PATH: records the command line it was started with in
// %KESTRAVA_DOUBLE_DIR%\opened.log and opens nothing.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/text.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t folder[1024];
  const DWORD length = GetEnvironmentVariableW(L"KESTRAVA_DOUBLE_DIR", folder, 1024);
  if (length == 0 || length >= 1024) return 1;
  std::ofstream log(std::filesystem::path(std::wstring(folder, length) + L"\\opened.log"), std::ios::app | std::ios::binary);
  log << kestrava::platform::win32::narrow(GetCommandLineW()) << '\n';
  return 0;
}
