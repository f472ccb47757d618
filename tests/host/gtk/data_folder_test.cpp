// Moving the profile out of the cache folder: renamed, copied across file systems, cut short at
// every step, refused when the copy is not whole, and never over a profile in use.
#include "platform/gtk/data_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

#include "platform/record_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrava::platform;
using gtk::CarryOver;
using gtk::FileMoves;

constexpr const char* record = R"({"version":1,"favorites":["p2"],"memories":[{"id":"m1","title":"Harbour walk"}]})";

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A store as WebKitGTK writes it: the record as UTF-16 text under its key, in write-ahead mode.
void write_store(const fs::path& store, const std::string& text) {
  fs::create_directories(store.parent_path());
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &database), SQLITE_OK);
  sqlite3_exec(database, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  std::u16string wide(text.begin(), text.end());
  sqlite3_exec(database, "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL)", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(database, "INSERT INTO ItemTable VALUES ('kestrava-windows-v1', ?1)", -1, &insert, nullptr);
  sqlite3_bind_blob(insert, 1, wide.data(), int(wide.size() * 2), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  sqlite3_finalize(insert);
  sqlite3_close(database);
}

// A profile as earlier versions left it: the store, the host's copy of it, and the web view's cache.
void make_profile(const fs::path& folder, const std::string& text = record) {
  write_store(store_location(folder), text);
  write_store(folder / "Record copies" / "newest" / store_location(folder).filename(), text);
  write(folder / "WebKitCache" / "Version 16" / "Records" / "entry", std::string(70000, 'c'));
  fs::permissions(folder, fs::perms::owner_all);
}

// Every entry below `folder` with its size and a hash of its bytes (nothing for a folder).
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto bytes = entry.is_regular_file() ? read(entry.path()) : "";
    found[entry.path().lexically_relative(folder).string()] =
        std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return found;
}

// Every entry of `before` is in `folder` with the same bytes. Reading a store adds its journal and
// index beside it.
void expect_arrived(const std::map<std::string, std::string>& before, const fs::path& folder) {
  const auto now = contents(folder);
  for (const auto& [entry, bytes] : before) {
    const auto found = now.find(entry);
    EXPECT_TRUE(found != now.end() && found->second == bytes) << entry;
  }
  for (const auto& [entry, bytes] : now) {
    EXPECT_TRUE(before.contains(entry) || entry.ends_with("-wal") || entry.ends_with("-shm")) << entry << " is new";
  }
}

// The moment a test cuts the power.
struct PowerCut {};

class CarryOverTest : public testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kestrava-carry-" + std::to_string(getpid()));
    fs::remove_all(root);
    old_folder = root / "cache" / "Kestrava" / "WindowsBeta";
    new_folder = root / "data" / "org.example.kestrava";
    fs::create_directories(new_folder.parent_path());
    fs::create_directories(root / "cache" / "other-program");
  }
  void TearDown() override { fs::remove_all(root); }

  // The moves of two file systems: the old folder cannot be renamed into the new place.
  FileMoves across() {
    auto moves = gtk::system_moves();
    moves.rename = [this, rename = moves.rename](const fs::path& from, const fs::path& to, std::error_code& error) {
      if (from == old_folder && to == new_folder) {
        error = std::make_error_code(std::errc::cross_device_link);
        return;
      }
      rename(from, to, error);
    };
    return moves;
  }

  // Nothing of the profile is left in the cache folder, and nothing else there was touched.
  void expect_cache_clear() {
    EXPECT_FALSE(fs::exists(old_folder.parent_path())) << "the emptied Kestrava folder is removed";
    EXPECT_TRUE(fs::exists(root / "cache" / "other-program"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(new_folder.parent_path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"org.example.kestrava"}) << "no staging folder is left";
  }

  fs::path root, old_folder, new_folder;
};

TEST_F(CarryOverTest, WithoutAnOldFolderTheNewPlaceIsUsed) {
  fs::create_directories(old_folder.parent_path());  // left empty by an earlier start
  const auto carried = gtk::carry_over(old_folder, new_folder);
  EXPECT_EQ(carried.outcome, CarryOver::Outcome::nothing);
  EXPECT_EQ(carried.folder, new_folder);
  EXPECT_EQ(gtk::carry_over_text(carried), "");
  EXPECT_FALSE(fs::exists(old_folder.parent_path()));
}

TEST_F(CarryOverTest, TheWholeProfileArrivesWithNothingLeftBehind) {
  const std::vector<std::pair<const char*, FileMoves>> ways = {{"renamed on one file system", gtk::system_moves()},
                                                                {"copied across file systems", across()}};
  for (const auto& [way, moves] : ways) {
    SCOPED_TRACE(way);
    make_profile(old_folder);
    const auto before = contents(old_folder);
    const auto carried = gtk::carry_over(old_folder, new_folder, moves);
    EXPECT_EQ(carried.outcome, CarryOver::Outcome::moved);
    EXPECT_EQ(carried.folder, new_folder);
    EXPECT_EQ(gtk::carry_over_text(carried), "");
    expect_arrived(before, new_folder);
    EXPECT_EQ(store_state(store_location(new_folder)), StoreState::good);
    EXPECT_EQ(fs::status(new_folder).permissions() & fs::perms::all, fs::perms::owner_all);
    expect_cache_clear();
    fs::remove_all(new_folder);
  }
}

// Power lost at each step of a copy across file systems: one folder holds the whole record and
// is the one in use at every moment, and the next start finishes the move.
TEST_F(CarryOverTest, AMoveCutShortIsFinishedAtTheNextStart) {
  // The last: after the old folder was renamed aside, with the copy's last writes lost on the way
  // to the disk; then the old folder is put back and copied again.
  const char* steps[] = {"while copying", "after copying", "after renaming the old folder aside",
                         "after putting the copy in place", "after renaming aside, the copy torn"};
  for (int at = 1; at <= 5; ++at) {
    SCOPED_TRACE(std::string("power lost ") + steps[at - 1]);
    const int cut = at == 5 ? 3 : at;
    make_profile(old_folder);
    const auto before = contents(old_folder);
    auto moves = across();
    int step = 0;
    moves.copy = [&step, cut, copy = moves.copy](const fs::path& from, const fs::path& to, std::error_code& error) {
      copy(from, to, error);
      if (cut == 1) fs::resize_file(store_location(to), 1024);  // half written
      step = 2;
      if (cut <= step) throw PowerCut{};
    };
    moves.rename = [&step, cut, rename = moves.rename](const fs::path& from, const fs::path& to, std::error_code& error) {
      rename(from, to, error);
      if (!error && ++step == cut) throw PowerCut{};
    };
    EXPECT_THROW(gtk::carry_over(old_folder, new_folder, moves), PowerCut);
    if (at == 5) fs::resize_file(store_location(fs::path(new_folder) += ".incoming"), 2048);
    EXPECT_FALSE(fs::exists(old_folder) && fs::exists(new_folder)) << "never two profiles in use";

    const auto carried = gtk::carry_over(old_folder, new_folder, across());
    EXPECT_EQ(carried.outcome, CarryOver::Outcome::moved);
    expect_arrived(before, new_folder);
    expect_cache_clear();
    fs::remove_all(new_folder);
  }
}

TEST_F(CarryOverTest, AnOldFolderLeftHalfRemovedIsRemovedWhenTheNewOneIsWhole) {
  make_profile(old_folder);
  const auto before = contents(old_folder);
  fs::copy(old_folder, new_folder, fs::copy_options::recursive);
  fs::rename(old_folder, fs::path(old_folder) += ".removing");
  fs::remove(store_location(fs::path(old_folder) += ".removing"));
  const auto carried = gtk::carry_over(old_folder, new_folder);
  EXPECT_EQ(carried.outcome, CarryOver::Outcome::nothing);
  expect_arrived(before, new_folder);
  expect_cache_clear();
}

// A copy that fails or does not read back the same is thrown away; the old folder stays in use,
// whole, the user is told, and the next start tries again.
TEST_F(CarryOverTest, ACopyThatFailsKeepsTheOldFolderInUse) {
  const auto damaging = [](const char* how, auto damage) {
    return std::pair{how, [damage](const fs::path& from, const fs::path& to, std::error_code& error) {
                       gtk::system_moves().copy(from, to, error);
                       damage(to, error);
                     }};
  };
  const std::vector<std::pair<const char*, decltype(FileMoves::copy)>> copies = {
      damaging("the disk fills up", [](const fs::path& to, std::error_code& error) {
        fs::resize_file(store_location(to), 4096);
        error = std::make_error_code(std::errc::no_space_on_device);
      }),
      damaging("the store does not read back as good", [](const fs::path& to, std::error_code&) {
        write(store_location(to), std::string(8192, 'x'));
      }),
  };
  for (const auto& [how, copy] : copies) {
    SCOPED_TRACE(how);
    make_profile(old_folder);
    const auto before = contents(old_folder);
    auto moves = across();
    moves.copy = copy;
    const auto carried = gtk::carry_over(old_folder, new_folder, moves);
    EXPECT_EQ(carried.outcome, CarryOver::Outcome::kept_old);
    EXPECT_EQ(carried.folder, old_folder);
    expect_arrived(before, old_folder);
    EXPECT_FALSE(fs::exists(new_folder));
    EXPECT_FALSE(fs::exists(fs::path(new_folder) += ".incoming"));
    const auto text = gtk::carry_over_text(carried);
    EXPECT_TRUE(text.starts_with("Kestrava could not move your places, tours and memories from " + old_folder.string() +
                                 " to " + new_folder.string() + " (" + carried.reason + "), so it goes on using " +
                                 old_folder.string() + " for now and tries again at the next start."))
        << text;

    EXPECT_EQ(gtk::carry_over(old_folder, new_folder, across()).outcome, CarryOver::Outcome::moved);
    expect_arrived(before, new_folder);
    fs::remove_all(new_folder);
  }
}

TEST_F(CarryOverTest, ARenameRefusedForAnotherReasonKeepsTheOldFolder) {
  make_profile(old_folder);
  auto moves = gtk::system_moves();
  moves.rename = [](const fs::path&, const fs::path&, std::error_code& error) {
    error = std::make_error_code(std::errc::permission_denied);
  };
  const auto carried = gtk::carry_over(old_folder, new_folder, moves);
  EXPECT_EQ(carried.outcome, CarryOver::Outcome::kept_old);
  EXPECT_EQ(carried.folder, old_folder);
  EXPECT_EQ(carried.reason, std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(store_state(store_location(old_folder)), StoreState::good);
}

// A profile already in the new place is the one in use: the old folder is neither merged nor
// removed, and the user learns where it is.
TEST_F(CarryOverTest, AProfileInTheNewPlaceStaysInUseAndTheOldOneIsLeftAlone) {
  make_profile(old_folder, R"({"version":1,"favorites":["old"]})");
  make_profile(new_folder);
  const auto old_before = contents(old_folder);
  const auto new_before = contents(new_folder);
  const auto carried = gtk::carry_over(old_folder, new_folder, across());
  EXPECT_EQ(carried.outcome, CarryOver::Outcome::both);
  EXPECT_EQ(carried.folder, new_folder);
  expect_arrived(old_before, old_folder);
  expect_arrived(new_before, new_folder);
  EXPECT_EQ(gtk::carry_over_text(carried),
            "Kestrava keeps your places, tours and memories in " + new_folder.string() +
                ". An older copy from an earlier version is still in " + old_folder.string() +
                "; Kestrava no longer uses it and has left it as it was. Remove that folder once you know you need "
                "nothing from it.");
}

TEST_F(CarryOverTest, AnEmptyNewFolderIsReplacedByTheProfile) {
  make_profile(old_folder);
  const auto before = contents(old_folder);
  fs::create_directories(new_folder);
  EXPECT_EQ(gtk::carry_over(old_folder, new_folder).outcome, CarryOver::Outcome::moved);
  expect_arrived(before, new_folder);
  expect_cache_clear();
}

}  // namespace
