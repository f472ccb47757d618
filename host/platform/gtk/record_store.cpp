// WebKitGTK keeps each origin's local storage in one SQLite file (write-ahead journal beside it),
// whose values are UTF-16 text.
#include <glib.h>
#include <sqlite3.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <system_error>

#include "platform/record_store.hpp"

namespace kestrava::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* record_key = "kestrava-windows-v1";

struct CloseDatabase {
  void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinishStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinishStatement>;

Database open(const fs::path& file, int flags) {
  sqlite3* database = nullptr;
  const int status = sqlite3_open_v2(file.c_str(), &database, flags, nullptr);
  Database opened(database);
  if (status != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(database, 2000);
  return opened;
}

// SQLite's word on a file that is not a readable database, as against a passing trouble (a busy
// file, an I/O error on a full disk).
StoreState failure(int status) {
  switch (status & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR:  // no such table
      return StoreState::damaged;
    default:
      return StoreState::unknown;
  }
}

// A stored value is the user's record when it reads as a JSON object.
bool is_record(const void* bytes, int size) {
  if (!bytes || size <= 0 || size % 2) return false;
  gchar* text = g_utf16_to_utf8(static_cast<const gunichar2*>(bytes), size / 2, nullptr, nullptr, nullptr);
  if (!text) return false;
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  g_free(text);
  return !error && value.is_object();
}

}  // namespace

fs::path store_location(const fs::path& data_folder) {
  return data_folder / "localstorage" / "http_127.0.0.1_18763.localstorage";
}

std::vector<fs::path> store_companions(const fs::path& store) {
  std::vector<fs::path> found;
  for (const char* ending : {"-wal", "-shm"}) {
    auto file = store;
    file += ending;
    std::error_code error;
    if (fs::exists(fs::symlink_status(file, error))) found.push_back(file);
  }
  return found;
}

StoreState store_state(const fs::path& store) {
  std::error_code error;
  const auto status = fs::status(store, error);
  if (!fs::exists(status)) return error && error != std::errc::no_such_file_or_directory ? StoreState::unknown : StoreState::missing;
  if (!fs::is_regular_file(status)) return StoreState::damaged;
  if (fs::file_size(store, error) == 0 && !error) return StoreState::missing;

  const Database database = open(store, SQLITE_OPEN_READONLY);
  if (!database) return StoreState::unknown;
  sqlite3_stmt* raw = nullptr;
  int result = sqlite3_prepare_v2(database.get(), "PRAGMA quick_check", -1, &raw, nullptr);
  Statement check(raw);
  if (result != SQLITE_OK) return failure(result);
  result = sqlite3_step(check.get());
  if (result != SQLITE_ROW) return failure(result);
  const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
  if (!verdict || std::string(verdict) != "ok") return StoreState::damaged;

  result = sqlite3_prepare_v2(database.get(), "SELECT value FROM ItemTable WHERE key = ?1", -1, &raw, nullptr);
  Statement select(raw);
  if (result != SQLITE_OK) return failure(result);
  sqlite3_bind_text(select.get(), 1, record_key, -1, SQLITE_STATIC);
  result = sqlite3_step(select.get());
  if (result == SQLITE_DONE) return StoreState::without_record;
  if (result != SQLITE_ROW) return failure(result);
  // A record that does not read is the page's to set aside; it is neither copied nor replaced.
  if (!is_record(sqlite3_column_blob(select.get(), 0), sqlite3_column_bytes(select.get(), 0))) {
    return StoreState::unknown;
  }
  return StoreState::good;
}

bool copy_store(const fs::path& from, const fs::path& to) {
  std::error_code error;
  if (fs::exists(to, error)) return false;
  const Database source = open(from, SQLITE_OPEN_READONLY);
  const Database target = open(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!source || !target) return false;
  // The backup reads one consistent state of the store, its journal included.
  sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
  if (!backup) return false;
  const int copied = sqlite3_backup_step(backup, -1);
  return sqlite3_backup_finish(backup) == SQLITE_OK && copied == SQLITE_DONE;
}

}  // namespace kestrava::platform
