// Reads a shortcut (.lnk) as the shell does and prints what it starts, one "name=value" a line:
// target, arguments, folder (the working folder) and icon ("path,index"). Exit status 1 when the
// file is no shortcut the shell can load.
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>

#include "platform/win32/text.hpp"

namespace {

void print(const char* name, const wchar_t* value) {
  std::printf("%s=%s\n", name, kestrava::platform::win32::narrow(value).c_str());
}

}  // namespace

// The entry point under -municode, which no header declares.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
      FAILED(file->Load(argv[1], STGM_READ))) {
    return 1;
  }
  wchar_t text[MAX_PATH * 2] = L"";
  link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
  print("target", text);
  text[0] = 0;
  link->GetArguments(text, MAX_PATH * 2);
  print("arguments", text);
  text[0] = 0;
  link->GetWorkingDirectory(text, MAX_PATH * 2);
  print("folder", text);
  int index = 0;
  text[0] = 0;
  link->GetIconLocation(text, MAX_PATH * 2, &index);
  std::printf("icon=%s,%d\n", kestrava::platform::win32::narrow(text).c_str(), index);
  return 0;
}
