#include "platform/gtk/data_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "platform/record_store.hpp"

namespace kestrava::platform::gtk {
namespace {

namespace fs = std::filesystem;

fs::path beside(const fs::path& folder, const char* ending) {
  auto path = folder;
  path += ending;
  return path;
}

bool there(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Makes a rename or a new entry in `folder` last through a power cut; false when it may not.
bool sync_folder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

void copy_file_through(const fs::path& from, const fs::path& to, std::error_code& error) {
  fs::copy_file(from, to, error);
  if (error) return;
  const int fd = open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) error.assign(errno, std::generic_category());
  if (fd >= 0) close(fd);
}

void copy_folder(const fs::path& from, const fs::path& to, std::error_code& error) {
  fs::create_directory(to, error);
  if (error) return;
  for (auto entry = fs::directory_iterator(from, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    const auto target = to / entry->path().filename();
    const auto type = entry->symlink_status(error).type();
    if (error) return;
    if (type == fs::file_type::directory) {
      copy_folder(entry->path(), target, error);
    } else if (type == fs::file_type::regular) {
      copy_file_through(entry->path(), target, error);
    } else if (type == fs::file_type::symlink) {
      fs::copy_symlink(entry->path(), target, error);
    }
    if (error) return;
  }
  if (error) return;
  const auto status = fs::status(from, error);
  if (error) return;
  fs::permissions(to, status.permissions(), error);
  if (!error && !sync_folder(to)) error.assign(errno, std::generic_category());
}

bool same_bytes(const fs::path& first, const fs::path& second) {
  std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
  if (!a || !b) return false;
  std::array<char, 1 << 16> left{}, right{};
  for (;;) {
    a.read(left.data(), left.size());
    b.read(right.data(), right.size());
    if (a.gcount() != b.gcount() || !std::equal(left.begin(), left.begin() + a.gcount(), right.begin())) return false;
    if (a.eof() || b.eof()) return a.eof() && b.eof();
    if (!a || !b) return false;
  }
}

// A store's shared-memory index, which SQLite rebuilds from the journal and which even reading the
// store may write: it is copied but not compared.
bool transient(const fs::path& file) { return file.filename().string().ends_with("-shm"); }

std::size_t entries(const fs::path& folder, std::error_code& error) {
  std::size_t count = 0;
  for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::recursive_directory_iterator();
       entry.increment(error)) {
    if (!transient(entry->path())) ++count;
  }
  return count;
}

// Whether `copy` holds what `original` holds: the same entries, the same bytes in each file.
bool same_tree(const fs::path& original, const fs::path& copy) {
  std::error_code error;
  std::size_t count = 0;
  for (auto entry = fs::recursive_directory_iterator(original, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (transient(entry->path())) continue;
    const auto other = copy / entry->path().lexically_relative(original);
    const auto type = entry->symlink_status(error).type();
    if (error || fs::symlink_status(other, error).type() != type) return false;
    if (type == fs::file_type::regular && !same_bytes(entry->path(), other)) return false;
    if (type == fs::file_type::symlink && fs::read_symlink(entry->path(), error) != fs::read_symlink(other, error)) {
      return false;
    }
    ++count;
  }
  return !error && entries(copy, error) == count && !error;
}

// A copy is trusted only when it holds every byte of the original and its store reads back as the
// original's does (a good record as good).
bool checked_copy(const fs::path& original, const fs::path& copy) {
  return same_tree(original, copy) && store_state(store_location(copy)) == store_state(store_location(original));
}

// The old folder's last step: renamed first, so that a removal cut short leaves nothing that looks
// like a record.
void remove_aside(const fs::path& aside, const fs::path& removing) {
  std::error_code error;
  fs::rename(aside, removing, error);
  if (error) return;
  sync_folder(removing.parent_path());
  fs::remove_all(removing, error);
}

}  // namespace

FileMoves system_moves() {
  return {
      [](const fs::path& from, const fs::path& to, std::error_code& error) { fs::rename(from, to, error); },
      copy_folder,
  };
}

CarryOver carry_over(const fs::path& old_folder, const fs::path& new_folder, const FileMoves& moves) {
  CarryOver result;
  result.folder = result.wanted = new_folder;
  const auto kept_old = [&](const fs::path& folder, std::string reason) {
    result.outcome = CarryOver::Outcome::kept_old;
    result.folder = result.old = folder;
    result.reason = std::move(reason);
    return result;
  };
  // The old folder once its checked copy stands ready; the staging name of the copy.
  const auto aside = beside(old_folder, ".carried-over");
  const auto removing = beside(old_folder, ".removing");
  const auto incoming = beside(new_folder, ".incoming");
  std::error_code error;
  fs::remove_all(removing, error);

  // A move cut short after its copy was checked: finished when the copy is whole, else undone.
  if (there(aside)) {
    if (!there(new_folder) && there(incoming) && checked_copy(aside, incoming)) {
      moves.rename(incoming, new_folder, error);
      if (!error) sync_folder(new_folder.parent_path());
    }
    if (is_folder(new_folder) && same_tree(aside, new_folder)) {
      // The old folder goes only once the new one's place is on disk; else at a later start.
      if (sync_folder(new_folder.parent_path())) remove_aside(aside, removing);
      result.outcome = CarryOver::Outcome::moved;
    } else if (!there(new_folder) && !there(old_folder)) {
      error.clear();
      moves.rename(aside, old_folder, error);
      if (error) return kept_old(aside, error.message());
    } else if (is_folder(new_folder)) {
      // The new place holds something else: neither is thrown away.
      result.outcome = CarryOver::Outcome::both;
      result.old = aside;
      return result;
    }
    // Else an old folder was made again meanwhile: it is carried over below, and the one aside is
    // named to the user at the next start.
  }
  fs::remove_all(incoming, error);

  if (!is_folder(old_folder)) {
    if (!there(old_folder)) fs::remove(old_folder.parent_path(), error);  // only when empty
    return result;
  }
  if (is_folder(new_folder)) {
    // A folder left empty (made by hand, or by a start that failed) holds nothing to keep.
    if (!fs::is_empty(new_folder, error) || error || !fs::remove(new_folder, error)) {
      result.outcome = CarryOver::Outcome::both;
      result.old = old_folder;
      return result;
    }
  }

  error.clear();
  moves.rename(old_folder, new_folder, error);
  if (!error) {
    sync_folder(new_folder.parent_path());
    sync_folder(old_folder.parent_path());
  } else if (error == std::errc::cross_device_link) {
    // Another file system: copied beside the new place, checked, then put in place in two renames.
    error.clear();
    moves.copy(old_folder, incoming, error);
    if (error || !checked_copy(old_folder, incoming)) {
      const auto reason = error ? error.message() : "the copy did not read back the same";
      fs::remove_all(incoming, error);
      return kept_old(old_folder, reason);
    }
    moves.rename(old_folder, aside, error);
    if (error) {
      const auto reason = error.message();
      fs::remove_all(incoming, error);
      return kept_old(old_folder, reason);
    }
    sync_folder(aside.parent_path());
    moves.rename(incoming, new_folder, error);
    if (error) {
      const auto reason = error.message();
      error.clear();
      moves.rename(aside, old_folder, error);
      if (error) return kept_old(aside, reason);  // the next start finishes or undoes it
      fs::remove_all(incoming, error);
      return kept_old(old_folder, reason);
    }
    if (sync_folder(new_folder.parent_path())) remove_aside(aside, removing);
  } else {
    return kept_old(old_folder, error.message());
  }
  fs::remove(old_folder.parent_path(), error);  // only when empty
  result.outcome = CarryOver::Outcome::moved;
  return result;
}

std::string carry_over_text(const CarryOver& carried) {
  if (carried.outcome == CarryOver::Outcome::kept_old) {
    return "Kestrava could not move your places, tours and memories from " + carried.old.string() + " to " +
           carried.wanted.string() + " (" + carried.reason + "), so it goes on using " + carried.old.string() +
           " for now and tries again at the next start. Cleaning tools may empty that folder: export your data to keep "
           "a copy of it.";
  }
  if (carried.outcome == CarryOver::Outcome::both) {
    return "Kestrava keeps your places, tours and memories in " + carried.folder.string() +
           ". An older copy from an earlier version is still in " + carried.old.string() +
           "; Kestrava no longer uses it and has left it as it was. Remove that folder once you know you need nothing "
           "from it.";
  }
  return {};
}

}  // namespace kestrava::platform::gtk
