#pragma once
// Where the web view keeps the page's local storage and how to check and copy it; one version per
// system (gtk/ on Linux, win32/ on Windows). The copies in record_copies.hpp are built on it.
#include <filesystem>
#include <vector>

namespace kestrava::platform {

enum class StoreState {
  missing,         // nothing stored yet, or the store was deleted
  damaged,         // there, but the web view could not read it
  without_record,  // readable, without the user's record (a first run, or after a reset)
  good,            // readable, with the user's record
  unknown,         // could not be looked at now (busy, no access, a full disk): leave it alone
};

// The live store of the app's origin inside the web view's profile in `data_folder`.
std::filesystem::path store_location(const std::filesystem::path& data_folder);

// Looks at a store, live or copied, without changing it.
StoreState store_state(const std::filesystem::path& store);

// Writes a consistent copy of the store `from` (not in use) to `to`, which must not exist yet.
bool copy_store(const std::filesystem::path& from, const std::filesystem::path& to);

// The files that the web view keeps beside a store and that belong to it (journals).
std::vector<std::filesystem::path> store_companions(const std::filesystem::path& store);

}  // namespace kestrava::platform
