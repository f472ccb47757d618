#pragma once
// What the GTK backend's parts share: the toolkit's state and the web view's cache folder, kept by
// the system services.
#include <filesystem>

namespace kestrava::platform::gtk {

// Whether GTK could connect to a display.
bool toolkit_started();

// The folder for what the web view only caches (its HTTP cache and the like); empty when the
// system names no cache folder.
std::filesystem::path web_view_cache();

}  // namespace kestrava::platform::gtk
