#pragma once
// Where the page's downloads (the exports) are saved.
#include <filesystem>
#include <string_view>

namespace kestrava::platform::gtk {

// The user's download folder: XDG_DOWNLOAD_DIR, the folder named in the user's folder settings,
// or ~/Downloads.
std::filesystem::path download_folder();

// A path in `folder` for a file the page suggested as `suggested`, that names no existing file:
// only the last part of the suggestion is used, and "name (2).ext" and so on avoid overwriting.
std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view suggested);

}  // namespace kestrava::platform::gtk
