#include "platform/record_copies.hpp"

#include <cerrno>
#include <ctime>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): POSIX declares mkstemp here
#include <unistd.h>
#endif

#include "platform/record_store.hpp"

namespace kestrava::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Room for the record at its largest (a few MB) with its journal, and for the web view's own
// files; below it a save may fail, and the web view has been seen to drop its store.
constexpr std::uintmax_t safe_free_space = 64ull << 20;

// Paths are shown to the user in UTF-8 whatever the system's code page.
std::string shown(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The format is checked where it is written: every caller passes a literal, which the attribute
// has the compiler read as strftime's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
[[gnu::format(strftime, 2, 0)]] std::string local_time(system_clock::time_point time, const char* format) {
  const std::time_t seconds = system_clock::to_time_t(time);
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &seconds);
#else
  localtime_r(&seconds, &parts);
#endif
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &parts));
}
#pragma GCC diagnostic pop

// The copy is written beside the others and checked before it takes the first place, so a copy
// that came out damaged never pushes out a good one.
bool take_copy(const fs::path& live, const fs::path& copies) {
  std::error_code error;
  const auto taking = copies / "taking";
  fs::remove_all(taking, error);
  fs::create_directories(taking, error);
  if (error) return false;
  const auto copy = taking / live.filename();
  if (!copy_store(live, copy) || store_state(copy) != StoreState::good) {
    fs::remove_all(taking, error);
    return false;
  }
  fs::remove_all(copies / "older", error);
  if (fs::exists(copies / "newest", error)) {
    fs::rename(copies / "newest", copies / "older", error);
    if (error) return false;
  }
  fs::rename(taking, copies / "newest", error);
  return !error;
}

// A folder made for the purpose under `parent`: `name`, else "name (2)" and so on when a folder of
// that name is there already. Empty when none could be made.
fs::path new_folder(const fs::path& parent, const std::string& name) {
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return {};
  for (int number = 1; number <= 1000; ++number) {
    auto folder = parent / (number == 1 ? name : name + " (" + std::to_string(number) + ")");
    if (fs::create_directory(folder, error)) return folder;
    if (error && error != std::errc::file_exists) return {};
  }
  return {};
}

// Moves a damaged store and its journals into a folder of their own beside the copies. Two set
// aside within a second, or in an hour that the clock repeats, each get their own.
bool set_aside(const fs::path& live, const fs::path& copies, Safeguard& result) {
  std::error_code error;
  const auto folder = new_folder(copies, "Set aside " + local_time(system_clock::now(), "%Y-%m-%d %H%M%S"));
  if (folder.empty()) return false;
  auto files = store_companions(live);
  files.insert(files.begin(), live);
  for (const auto& file : files) {
    fs::rename(file, folder / file.filename(), error);
    if (error) return false;
  }
  result.set_aside = folder;
  return true;
}

void put_back(const fs::path& live, StoreState state, Safeguard& result) {
  std::optional<fs::path> source;
  for (const char* name : {"newest", "older"}) {
    const auto copy = result.copies / name / live.filename();
    if (store_state(copy) == StoreState::good) {
      source = copy;
      break;
    }
  }
  if (!source) {
    // Left in place, the web view would replace it with an empty store; kept aside, it can still
    // be recovered.
    if (state == StoreState::damaged) {
      result.outcome = set_aside(live, result.copies, result) ? Safeguard::Outcome::set_aside
                                                               : Safeguard::Outcome::set_aside_failed;
    }
    return;
  }

  result.outcome = Safeguard::Outcome::restore_failed;
  std::error_code error;
  if (state == StoreState::damaged) {
    if (!set_aside(live, result.copies, result)) return;
  } else {
    // Journals left without their store would be replayed into the one put back.
    for (const auto& file : store_companions(live)) fs::remove_all(file, error);
  }
  fs::create_directories(live.parent_path(), error);
  auto incoming = live;
  incoming += ".restoring";
  fs::remove_all(incoming, error);
  if (!copy_store(*source, incoming)) {
    fs::remove_all(incoming, error);
    return;
  }
  fs::rename(incoming, live, error);
  if (error || store_state(live) != StoreState::good) return;
  result.outcome = Safeguard::Outcome::restored;
  const auto written = fs::last_write_time(*source, error);
  if (!error) result.copy_time = fs::file_time_type::clock::to_sys(written);
}

}  // namespace

Safeguard keep_record(const fs::path& data_folder) {
  Safeguard result;
  result.copies = data_folder / "Record copies";
  const auto live = store_location(data_folder);
  switch (const StoreState state = store_state(live)) {
    case StoreState::good:
      result.outcome = take_copy(live, result.copies) ? Safeguard::Outcome::copied : Safeguard::Outcome::kept;
      break;
    case StoreState::missing:
    case StoreState::damaged:
      put_back(live, state, result);
      break;
    case StoreState::without_record:
    case StoreState::unknown:
      break;
  }
  return result;
}

std::string safeguard_text(const Safeguard& safeguard) {
  using Outcome = Safeguard::Outcome;
  if (safeguard.outcome == Outcome::restore_failed) {
    return "Your places, tours and memories are missing from Kestrava's storage, and the copy kept in " +
           shown(safeguard.copies) +
           " could not be put back. Nothing has been deleted. Free some space on that disk, then start Kestrava "
           "again.";
  }
  if (safeguard.outcome == Outcome::set_aside_failed) {
    return "Your places, tours and memories are damaged in Kestrava's storage, and Kestrava could not move them aside "
           "to " + shown(safeguard.copies) + " to keep them. Nothing has been deleted. Free some space on that disk, "
           "then start Kestrava again.";
  }
  if (safeguard.outcome == Outcome::set_aside) {
    return "Your places, tours and memories were damaged in Kestrava's storage, and there was no copy yet to put back, "
           "so Kestrava starts without them. The damaged storage was moved to " + shown(safeguard.set_aside) + ".";
  }
  if (safeguard.outcome != Outcome::restored) return {};
  std::string text = "Your places, tours and memories were missing or damaged in Kestrava's storage, so Kestrava put back "
                     "the copy it kept";
  if (safeguard.copy_time) text += " on " + local_time(*safeguard.copy_time, "%Y-%m-%d at %H:%M");
  text += ". Changes made after that could not be recovered.";
  if (!safeguard.set_aside.empty()) text += " The damaged storage was moved to " + shown(safeguard.set_aside) + ".";
  return text;
}

namespace {

const std::string probe_bytes(4096, '\n');

// Whether `folder` takes a new file: one of a name no file has, created for the purpose (never
// one that is there already, nor through a link), written and removed again.
#ifdef _WIN32
bool takes_a_file(const fs::path& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto probe = folder / ("write-check-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    DWORD written = 0;
    const bool whole = WriteFile(file, probe_bytes.data(), static_cast<DWORD>(probe_bytes.size()), &written, nullptr) &&
                       written == probe_bytes.size();
    CloseHandle(file);  // removes it
    return whole;
  }
  return false;
}
#else
bool takes_a_file(const fs::path& folder) {
  std::string probe = (folder / "write-check-XXXXXX").string();
  const int file = ::mkstemp(probe.data());
  if (file < 0) return false;
  bool whole = true;
  for (std::size_t done = 0; whole && done < probe_bytes.size();) {
    const auto written = ::write(file, probe_bytes.data() + done, probe_bytes.size() - done);
    if (written > 0) done += static_cast<std::size_t>(written);
    whole = written > 0 || (written < 0 && errno == EINTR);
  }
  whole = ::close(file) == 0 && whole;
  ::unlink(probe.c_str());
  return whole;
}
#endif

// Whether a save can be written at `place`: a folder takes a small file; a file opens for
// writing, unchanged. Read-only or inaccessible places fail here.
bool writable(const fs::path& place) {
  std::error_code error;
  if (fs::is_regular_file(place, error)) {
    std::fstream file(place, std::ios::binary | std::ios::in | std::ios::out);
    return file.is_open();
  }
  return takes_a_file(place);
}

}  // namespace

std::string saving_problem(const fs::path& data_folder) {
  std::error_code error;
  const auto space = fs::space(data_folder, error);
  if (!error && space.available < safe_free_space) {
    return "The disk that holds Kestrava's data is almost full (" + std::to_string(space.available >> 20) +
           " MB free), so your changes may not be saved. Close Kestrava, free at least " +
           std::to_string(safe_free_space >> 20) +
           " MB on that disk, then start it again. Until then, export what you add before closing.";
  }
  // The web view writes the store in a folder of its own inside the data folder; each place
  // that is there already must take a write.
  const auto store = store_location(data_folder);
  for (const auto& place : {data_folder, store.parent_path(), store}) {
    if (place != data_folder && !fs::exists(place, error)) continue;
    if (!writable(place)) {
      return "Kestrava cannot save to its data folder (" + shown(place) +
             "), so your changes will be lost when you close it. Check that the folder and its disk can be written, "
             "then start Kestrava again.";
    }
  }
  return {};
}

}  // namespace kestrava::platform
