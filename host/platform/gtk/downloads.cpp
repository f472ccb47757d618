#include "platform/gtk/downloads.hpp"

#include <glib.h>

#include <cstdlib>
#include <string>

namespace kestrava::platform::gtk {

std::filesystem::path download_folder() {
  const char* named = std::getenv("XDG_DOWNLOAD_DIR");
  if (named && *named == '/') return named;
  if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return configured;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view suggested) {
  // The suggestion comes from the page: never let it lead out of the folder.
  std::string name(suggested.substr(suggested.find_last_of('/') + 1));
  if (name.empty() || name == "." || name == "..") name = "download";

  std::filesystem::path candidate = folder / name;
  const std::filesystem::path stem = candidate.stem();
  const std::filesystem::path extension = candidate.extension();
  std::error_code error;
  for (int copy = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, error)); ++copy) {
    candidate = folder / (stem.string() + " (" + std::to_string(copy) + ")" + extension.string());
  }
  return candidate;
}

}  // namespace kestrava::platform::gtk
