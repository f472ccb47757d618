// Reads the open message box captioned "Kestrava Windows" from outside, as the tests cannot see
// into it otherwise: prints its text, then its visible buttons, whether it shows an icon and
// whether it has an owner window. Exit status 1 when there is no such box.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/text.hpp"

namespace {

struct Box {
  std::wstring text;
  std::wstring buttons;
  bool icon = false;
};

BOOL CALLBACK visit(HWND child, LPARAM state) {
  auto& box = *reinterpret_cast<Box*>(state);
  wchar_t type[64] = L"";
  wchar_t text[2048] = L"";
  GetClassNameW(child, type, 64);
  GetWindowTextW(child, text, 2048);
  if (!IsWindowVisible(child)) return TRUE;
  if (lstrcmpiW(type, L"Static") == 0) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      box.icon = true;
    } else if (text[0]) {
      box.text = text;
    }
  } else if (lstrcmpiW(type, L"Button") == 0) {
    if (!box.buttons.empty()) box.buttons += L",";
    box.buttons += text;
  }
  return TRUE;
}

}  // namespace

int main() {
  HWND window = FindWindowW(L"#32770", L"Kestrava Windows");
  if (!window) return 1;
  Box box;
  EnumChildWindows(window, visit, reinterpret_cast<LPARAM>(&box));
  const bool owned = GetWindow(window, GW_OWNER) != nullptr;
  std::printf("%s\nbuttons=%s icon=%s owner=%s\n", kestrava::platform::win32::narrow(box.text).c_str(),
              kestrava::platform::win32::narrow(box.buttons).c_str(), box.icon ? "yes" : "no", owned ? "yes" : "none");
  return 0;
}
