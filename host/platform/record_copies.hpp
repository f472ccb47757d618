#pragma once
// A safeguard for the user's record outside the web view's storage: a copy of the store taken at
// start while it is known good, and put back when the web view's store comes back missing or
// damaged. The web view may delete its store on its own (a full disk), and then it is the only copy.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrava::platform {

struct Safeguard {
  enum class Outcome {
    nothing,         // no record to keep, or the store could not be looked at
    copied,          // the store is good and a fresh copy now stands first
    kept,            // the store is good but could not be copied; the earlier copies stay
    restored,        // the store was missing or damaged and a copy was put back
    restore_failed,  // the store was missing or damaged, a good copy exists, but it could not be put back
    set_aside,       // the store was damaged and no good copy existed: it was moved aside
    set_aside_failed,  // the store was damaged, no good copy existed, and it could not be moved aside
  };
  Outcome outcome = Outcome::nothing;
  std::filesystem::path copies;    // the folder of the copies
  std::filesystem::path set_aside; // where a damaged store was moved, when one was
  std::optional<std::chrono::system_clock::time_point> copy_time;  // of the copy put back
};

// Copies the store, or puts the newest good copy back; run before the web view opens its profile.
Safeguard keep_record(const std::filesystem::path& data_folder);

// What the user should hear about a safeguard's work; empty when nothing needs saying.
std::string safeguard_text(const Safeguard& safeguard);

// A warning when the web view's store cannot take a save (its file, its folder or the data folder
// read-only or out of reach, too little free space), saying what to do; empty when it can.
std::string saving_problem(const std::filesystem::path& data_folder);

}  // namespace kestrava::platform
