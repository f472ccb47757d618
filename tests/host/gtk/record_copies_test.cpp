// The host's copies of the web view's store, on WebKitGTK's store files.
#include "platform/record_copies.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/record_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrava::platform;

class RecordCopies : public testing::Test {
 protected:
  void SetUp() override {
    data_folder = fs::temp_directory_path() / ("kestrava-record-" + std::to_string(getpid()));
    fs::remove_all(data_folder);
    fs::create_directories(store_location(data_folder).parent_path());
  }
  void TearDown() override { fs::remove_all(data_folder); }
  static void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path data_folder;
};

// Written in a first run and damaged before the next one, when no copy had been taken yet: what is
// left goes aside with its journal, where the user is told to find it.
TEST_F(RecordCopies, ADamagedStoreWithoutACopyIsSetAsideAndNamed) {
  const auto store = store_location(data_folder);
  const std::string damaged = std::string(4096, 'x');
  write(store, damaged);
  write(fs::path(store) += "-wal", "journal");
  const auto safeguard = keep_record(data_folder);
  ASSERT_EQ(safeguard.outcome, Safeguard::Outcome::set_aside);
  EXPECT_EQ(safeguard.set_aside.parent_path(), data_folder / "Record copies");
  EXPECT_TRUE(safeguard.set_aside.filename().string().starts_with("Set aside "));
  EXPECT_EQ(read(safeguard.set_aside / store.filename()), damaged);
  EXPECT_EQ(read(safeguard.set_aside / (store.filename().string() + "-wal")), "journal");
  EXPECT_FALSE(fs::exists(store));
  EXPECT_FALSE(fs::exists(fs::path(store) += "-wal"));
  const auto text = safeguard_text(safeguard);
  EXPECT_TRUE(text.starts_with("Your places, tours and memories were damaged in Kestrava's storage, and there was no "
                               "copy yet to put back, so Kestrava starts without them."))
      << text;
  EXPECT_TRUE(text.ends_with(" The damaged storage was moved to " + safeguard.set_aside.string() + ".")) << text;
}

// A store that is only missing (a first run) has nothing to keep; the same goes for no store at all.
TEST_F(RecordCopies, AMissingStoreWithoutACopyIsLeftAlone) {
  const auto safeguard = keep_record(data_folder);
  EXPECT_EQ(safeguard.outcome, Safeguard::Outcome::nothing);
  EXPECT_EQ(safeguard_text(safeguard), "");
  EXPECT_FALSE(fs::exists(data_folder / "Record copies"));
}

}  // namespace
