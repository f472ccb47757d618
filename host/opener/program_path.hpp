#pragma once
// Finding the system opener's program without ever running something from the current folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace kestrava::opener {

using ProgramTest = std::function<bool(const std::filesystem::path&)>;

// The first folder of `search_path` (entries split at `separator`) holding a program `name` that
// passes `runnable`. Empty and relative entries are skipped: they would name the current folder.
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path,
                                                  char separator, const ProgramTest& runnable);

}  // namespace kestrava::opener
