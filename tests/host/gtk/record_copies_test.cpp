// The host's copies of the web view's store, on WebKitGTK's store files.
#include "platform/record_copies.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <set>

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

// The folder's entries, by name.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Damaged again and again within the same second (or in an hour the clock repeats): each store
// set aside keeps a folder of its own, and no folder already there is written into.
TEST_F(RecordCopies, EachStoreSetAsideKeepsItsOwnFolder) {
  const auto copies = data_folder / "Record copies";
  // The names the next seconds would give, taken already.
  const std::time_t now = std::time(nullptr);
  std::set<std::string> taken;
  for (std::time_t second = now; second < now + 5; ++second) {
    std::tm parts{};
    localtime_r(&second, &parts);
    char name[64];
    std::strftime(name, sizeof name, "Set aside %Y-%m-%d %H%M%S", &parts);
    fs::create_directories(copies / name);
    write(copies / name / "earlier", "kept");
    taken.insert(name);
  }
  const auto store = store_location(data_folder);
  std::set<fs::path> folders;
  for (const std::string damaged : {"first damaged", "second damaged"}) {
    write(store, damaged);
    const auto safeguard = keep_record(data_folder);
    ASSERT_EQ(safeguard.outcome, Safeguard::Outcome::set_aside);
    EXPECT_EQ(entries(safeguard.set_aside), std::set<std::string>{store.filename().string()}) << safeguard.set_aside;
    EXPECT_EQ(read(safeguard.set_aside / store.filename()), damaged);
    folders.insert(safeguard.set_aside);
  }
  EXPECT_EQ(folders.size(), 2u);
  for (const auto& name : taken) EXPECT_EQ(read(copies / name / "earlier"), "kept") << name;
}

// The check that the data folder and the store's folder take a save creates a file of its own,
// never through a link that is there already, and leaves nothing behind.
TEST_F(RecordCopies, TheSavingCheckWritesNoFileItDidNotMake) {
  const auto outside = data_folder.string() + "-outside";
  write(outside, "not Kestrava's");
  const auto store_folder = store_location(data_folder).parent_path();
  for (const auto& folder : {data_folder, store_folder}) fs::create_symlink(outside, folder / "write-check");
  const auto before = entries(data_folder), store_before = entries(store_folder);
  EXPECT_EQ(saving_problem(data_folder), "");
  EXPECT_EQ(read(outside), "not Kestrava's");
  EXPECT_EQ(entries(data_folder), before);
  EXPECT_EQ(entries(store_folder), store_before);
  fs::remove(outside);
}

// A store that is only missing (a first run) has nothing to keep; the same goes for no store at all.
TEST_F(RecordCopies, AMissingStoreWithoutACopyIsLeftAlone) {
  const auto safeguard = keep_record(data_folder);
  EXPECT_EQ(safeguard.outcome, Safeguard::Outcome::nothing);
  EXPECT_EQ(safeguard_text(safeguard), "");
  EXPECT_FALSE(fs::exists(data_folder / "Record copies"));
}

}  // namespace
