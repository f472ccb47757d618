#pragma once
// Finding the installed web view runtime and starting it without a separate loader library.
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/win32/webview2.hpp"

namespace kestrava::platform::win32 {

// The installed runtime's version, or nothing when none is installed: no registration with a
// version (other than "0.0.0.0") and a version folder that holds the runtime's library.
std::wstring installed_runtime_version();

// Starts creating the browser environment with its profile in `data_folder`; `completed` is
// invoked later from the message loop. A failure to find or load the runtime library (that of
// the registration installed_runtime_version() reads), or to find its entry point, is returned at
// once.
HRESULT create_environment(const std::filesystem::path& data_folder, webview2::EnvironmentCompleted* completed);

}  // namespace kestrava::platform::win32
