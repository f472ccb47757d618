// Moves and resizes the window titled by the first argument from outside, as a drag would, to the
// position and size given next (left top width height), then prints the outer rectangle that
// Windows settled on: "left,top widthxheight". Exit status 1 when there is no such window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

// The entry point under -municode, which no header declares.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) return 2;
  HWND window = FindWindowW(nullptr, argv[1]);
  if (!window) return 1;
  SetWindowPos(window, nullptr, _wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]),
               SWP_NOZORDER | SWP_NOACTIVATE);
  RECT frame;
  GetWindowRect(window, &frame);
  std::printf("%ld,%ld %ldx%ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
  return 0;
}
