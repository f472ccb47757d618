#pragma once
// Moving the web view's profile, with the user's record, from where earlier versions kept it (the
// cache folder, which cleaners empty) to the data folder, before the web view opens it.
//
// Within one file system the folder is renamed. Across file systems it is copied to a staging
// folder beside the new place, checked, and only then put in place; the old folder is first
// renamed aside and removed last. At every moment one folder holds the whole record and is the one
// in use, so a move cut short (power lost, a full disk) is finished or undone at the next start.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace kestrava::platform::gtk {

struct CarryOver {
  enum class Outcome {
    nothing,   // no old folder: the new place is used
    moved,     // the old folder was renamed or copied into the new place, or a move cut short finished
    both,      // the new place was in use already: it stays in use and the old folder is left as it is
    kept_old,  // the move failed: the old folder is used as it is, and the move is tried again next time
  };
  Outcome outcome = Outcome::nothing;
  std::filesystem::path folder;  // the data folder to use
  std::filesystem::path old;     // the folder left behind (both, kept_old)
  std::filesystem::path wanted;  // the new place
  std::string reason;            // why the move failed (kept_old)
};

// The file operations the move needs; tests replace them to act out other file systems and faults.
struct FileMoves {
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code&)> rename;
  // Copies the folder `from` to `to` (not there yet), each file written through to the disk.
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code&)> copy;
};
FileMoves system_moves();

// Moves the profile folder `old_folder` to `new_folder`, or finishes a move cut short. The parent of
// `new_folder` must exist. Removes the old folder's parent when the move leaves it empty.
CarryOver carry_over(const std::filesystem::path& old_folder, const std::filesystem::path& new_folder,
                     const FileMoves& moves = system_moves());

// What the user should hear about a move; empty when nothing needs saying.
std::string carry_over_text(const CarryOver& carried);

}  // namespace kestrava::platform::gtk
