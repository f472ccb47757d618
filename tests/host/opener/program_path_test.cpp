#include "opener/program_path.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using kestrava::opener::find_program;
using Path = std::filesystem::path;

struct Case {
  const char* search_path;
  const char* found;  // null: not found
};

TEST(FindProgram, UsesOnlyAbsoluteFoldersInOrder) {
  // Every folder except /missing holds the program, including the relative ones that must never
  // be used because they depend on the current folder.
  const auto present = [](const Path& file) { return file.parent_path() != "/missing"; };
  const Case cases[] = {
      {"/usr/local/bin:/usr/bin", "/usr/local/bin/xdg-open"},
      {"/missing:/usr/bin", "/usr/bin/xdg-open"},
      {":/usr/bin", "/usr/bin/xdg-open"},
      {".:/usr/bin", "/usr/bin/xdg-open"},
      {"bin:./tools:../x:/opt/bin", "/opt/bin/xdg-open"},
      {"/missing::", nullptr},
      {"", nullptr},
      {"relative/only", nullptr},
      {"/usr/bin/", "/usr/bin/xdg-open"},
  };
  for (const auto& [search_path, found] : cases) {
    SCOPED_TRACE(search_path);
    const auto result = find_program("xdg-open", search_path, ':', present);
    if (found) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->lexically_normal(), Path(found));
    } else {
      EXPECT_FALSE(result.has_value()) << *result;
    }
  }
}

TEST(FindProgram, AsksTheTestForEachAbsoluteCandidateOnly) {
  std::set<Path> asked;
  const auto absent = [&asked](const Path& file) {
    asked.insert(file);
    return false;
  };
  EXPECT_FALSE(find_program("xdg-open", "/a:b:/c::.", ':', absent));
  EXPECT_EQ(asked, (std::set<Path>{"/a/xdg-open", "/c/xdg-open"}));
}

}  // namespace
