#include "opener/program_path.hpp"

namespace kestrava::opener {

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path,
                                                  char separator, const ProgramTest& runnable) {
  while (true) {
    const auto end = search_path.find(separator);
    const std::filesystem::path folder(search_path.substr(0, end));
    if (folder.is_absolute()) {
      auto candidate = folder / name;
      if (runnable(candidate)) return candidate;
    }
    if (end == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(end + 1);
  }
}

}  // namespace kestrava::opener
