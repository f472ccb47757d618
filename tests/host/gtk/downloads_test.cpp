#include "platform/gtk/downloads.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using kestrava::platform::gtk::free_download_path;

class FreeDownloadPath : public testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("kestrava-downloads-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  void touch(const char* name) { std::ofstream(folder / name) << "kept"; }
  fs::path folder;
};

TEST_F(FreeDownloadPath, KeepsTheSuggestedNameWhenItIsFree) {
  EXPECT_EQ(free_download_path(folder, "Kestrava_Trip_Summary.txt"), folder / "Kestrava_Trip_Summary.txt");
}

TEST_F(FreeDownloadPath, NumbersCopiesInsteadOfOverwriting) {
  touch("Kestrava_Personal_Export.json");
  touch("Kestrava_Personal_Export (2).json");
  touch("notes");
  fs::create_symlink(folder / "nowhere", folder / "link.txt");
  EXPECT_EQ(free_download_path(folder, "Kestrava_Personal_Export.json"), folder / "Kestrava_Personal_Export (3).json");
  EXPECT_EQ(free_download_path(folder, "notes"), folder / "notes (2)");
  EXPECT_EQ(free_download_path(folder, "link.txt"), folder / "link (2).txt");
}

TEST_F(FreeDownloadPath, StaysInsideTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"../../.bashrc", ".bashrc"}, {"/etc/passwd", "passwd"}, {"a/b/c.txt", "c.txt"},
      {"..", "download"},           {"", "download"},           {"dir/", "download"},
  };
  for (const auto& [suggested, saved] : cases) {
    SCOPED_TRACE(suggested);
    EXPECT_EQ(free_download_path(folder, suggested), folder / saved);
  }
}

}  // namespace
