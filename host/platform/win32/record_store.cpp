// WebView2 keeps the local storage of every origin in one LevelDB folder of its profile. Its
// contents are not read here; a store is judged by the files that LevelDB needs to open it.
#include <fstream>
#include <algorithm>
#include <string>
#include <system_error>

#include "platform/record_store.hpp"

namespace kestrava::platform {
namespace {

namespace fs = std::filesystem;

// Files that belong to the running database only, never to a copy: its lock and its text logs.
bool belongs_in_copy(const fs::path& file) {
  const auto name = file.filename().wstring();
  return name != L"LOCK" && name != L"LOG" && name != L"LOG.old";
}

}  // namespace

fs::path store_location(const fs::path& data_folder) {
  return data_folder / "EBWebView" / "Default" / "Local Storage" / "leveldb";
}

std::vector<fs::path> store_companions(const fs::path&) { return {}; }

StoreState store_state(const fs::path& store) {
  std::error_code error;
  const auto status = fs::status(store, error);
  if (!fs::exists(status)) return error && error != std::errc::no_such_file_or_directory ? StoreState::unknown : StoreState::missing;
  if (!fs::is_directory(status)) return StoreState::damaged;
  if (fs::is_empty(store, error)) return error ? StoreState::unknown : StoreState::missing;

  // CURRENT names the manifest that lists the database's files.
  std::ifstream current(store / "CURRENT", std::ios::binary);
  if (!current) return fs::exists(store / "CURRENT", error) ? StoreState::unknown : StoreState::damaged;
  std::string manifest;
  std::getline(current, manifest);
  const std::string_view prefix = "MANIFEST-";
  if (!manifest.starts_with(prefix) || manifest.size() == prefix.size() ||
      !std::all_of(manifest.begin() + prefix.size(), manifest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return StoreState::damaged;
  }
  const auto size = fs::file_size(store / manifest, error);
  return error || size == 0 ? StoreState::damaged : StoreState::good;
}

bool copy_store(const fs::path& from, const fs::path& to) {
  std::error_code error;
  if (fs::exists(to, error) || !fs::create_directory(to, error)) return false;
  for (const auto& entry : fs::directory_iterator(from, error)) {
    if (!entry.is_regular_file(error) || !belongs_in_copy(entry.path())) continue;
    if (!fs::copy_file(entry.path(), to / entry.path().filename(), error)) return false;
  }
  return !error;
}

}  // namespace kestrava::platform
