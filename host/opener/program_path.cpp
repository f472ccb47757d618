#include "opener/program_path.hpp"

namespace kestrava::opener {

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path,
                                                  char separator, const ProgramTest& runnable) {
  while (true) {
    const auto end = search_path.find(separator);
    const auto entry = search_path.substr(0, end);
    // The search path is UTF-8; said explicitly, as Windows would read it in the local code page.
    const std::filesystem::path folder(std::u8string(entry.begin(), entry.end()));
    if (folder.is_absolute()) {
      auto candidate = folder / name;
      if (runnable(candidate)) return candidate;
    }
    if (end == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(end + 1);
  }
}

}  // namespace kestrava::opener
