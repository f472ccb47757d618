#pragma once
// What the Windows backend's parts share: the main thread's message loop, kept by the system
// services and driven by the window too, and a look at the file system.
#include <windows.h>

#include <filesystem>

namespace kestrava::platform::win32 {

// Wakes the main thread's message loop, from any thread.
void wake_main_thread();

// Whether `path` names a file (not a folder).
bool is_file(const std::filesystem::path& path);

// Handles one message taken from the main thread's queue.
void dispatch(const MSG& message);

// The window has been destroyed: ends run(), now or as soon as it is called. Outside run() no
// quit message is queued, since one would also end the next message box at once.
void end_loop_with_window();

}  // namespace kestrava::platform::win32
