#pragma once
// Folders of the user's data, readable by their owner only.
#include <filesystem>
#include <system_error>

namespace kestrava::platform {

// Creates `folder` and any missing parents, each readable by the owner only; an existing folder
// is left as it is.
inline bool make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  if (folder.has_parent_path() && folder.parent_path() != folder && !make_private_folder(folder.parent_path())) {
    return false;
  }
  if (!std::filesystem::create_directory(folder, error) && !std::filesystem::is_directory(folder, error)) return false;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  return std::filesystem::is_directory(folder, error);
}

}  // namespace kestrava::platform
