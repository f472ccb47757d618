// Reads the open message box captioned "Kestrava Windows" (or the caption given as the argument)
// from outside, as the tests cannot see into it otherwise: prints its text, then its visible
// buttons, whether it shows an icon and whether it has an owner window. Exit status 1 when there
// is no such box.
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

// A window's class and text.
struct Named {
  std::wstring type;
  std::wstring text;
};

Named named(HWND window) {
  wchar_t type[64] = L"";
  wchar_t text[2048] = L"";
  GetClassNameW(window, type, 64);
  GetWindowTextW(window, text, 2048);
  return {type, text};
}

BOOL CALLBACK visit(HWND child, LPARAM state) {
  auto& box = *reinterpret_cast<Box*>(state);
  if (!IsWindowVisible(child)) return TRUE;
  const auto [type, text] = named(child);
  if (lstrcmpiW(type.c_str(), L"Static") == 0) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      box.icon = true;
    } else if (!text.empty()) {
      box.text = text;
    }
  } else if (lstrcmpiW(type.c_str(), L"Button") == 0) {
    if (!box.buttons.empty()) box.buttons += L",";
    box.buttons += text;
  }
  return TRUE;
}

// A message box is a dialog without dialogs inside, unlike a wizard captioned the same.
struct Search {
  std::wstring caption;
  HWND box = nullptr;
};

BOOL CALLBACK find_box(HWND window, LPARAM state) {
  auto& search = *reinterpret_cast<Search*>(state);
  const auto [type, caption] = named(window);
  if (type != L"#32770" || !IsWindowVisible(window) || search.caption != caption ||
      FindWindowExW(window, nullptr, L"#32770", nullptr)) {
    return TRUE;
  }
  search.box = window;
  return FALSE;
}

}  // namespace

// The entry point under -municode, which no header declares.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  Search search{argc > 1 ? argv[1] : L"Kestrava Windows"};
  EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
  HWND window = search.box;
  if (!window) return 1;
  Box box;
  EnumChildWindows(window, visit, reinterpret_cast<LPARAM>(&box));
  const bool owned = GetWindow(window, GW_OWNER) != nullptr;
  std::printf("%s\nbuttons=%s icon=%s owner=%s\n", kestrava::platform::win32::narrow(box.text).c_str(),
              kestrava::platform::win32::narrow(box.buttons).c_str(), box.icon ? "yes" : "no", owned ? "yes" : "none");
  return 0;
}
