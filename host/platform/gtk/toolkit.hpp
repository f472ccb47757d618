#pragma once
// What the GTK backend's parts share.

namespace kestrava::platform::gtk {

// Whether GTK could connect to a display.
bool toolkit_started();

}  // namespace kestrava::platform::gtk
