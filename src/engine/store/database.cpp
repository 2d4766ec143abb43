// Opening the store and bringing its schema up to date.
#include "engine/store/database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include "core/data_folder.h"
#include "core/paths.h"
#include "core/sqlite_statement.h"
#include "core/utf8.h"

namespace engine::database {

namespace {

namespace sqlite = core::sqlite;

// IF NOT EXISTS leaves an existing table as it is, so a column added here reaches older stores
// only if kPhotoColumns lists it too. The UNIQUE path lets other tables refer to a photo by its
// path.
constexpr const char* kCreatePhotos =
    "CREATE TABLE IF NOT EXISTS photos (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, "
    "name TEXT NOT NULL, size INTEGER, date_taken INTEGER, date_created INTEGER, "
    "width INTEGER DEFAULT 0, height INTEGER DEFAULT 0, selected INTEGER DEFAULT 0, "
    "file_hash TEXT, ahash_hex TEXT, histogram TEXT, content_hash TEXT)";

constexpr const char* kCreateHistory =
    "CREATE TABLE IF NOT EXISTS action_history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "action_type TEXT NOT NULL, file_count INTEGER NOT NULL, success_count INTEGER NOT NULL, "
    "failed_count INTEGER NOT NULL, destination TEXT, timestamp INTEGER NOT NULL, "
    "scan_type TEXT, scan_mode TEXT)";

// Columns that stores written by earlier versions may lack, with their declarations.
struct Column {
  const char* name;
  const char* declaration;
};
// ALTER TABLE ADD COLUMN applies these to tables that may hold rows, so a declaration cannot be
// UNIQUE, and NOT NULL would need a non-null default. Existing rows take the default: width reads
// 0, file_hash reads NULL, which get_unhashed_photos treats as still to be hashed.
constexpr Column kPhotoColumns[] = {
    {"date_taken", "INTEGER"},     {"date_created", "INTEGER"},  {"width", "INTEGER DEFAULT 0"},
    {"height", "INTEGER DEFAULT 0"}, {"selected", "INTEGER DEFAULT 0"}, {"file_hash", "TEXT"},
    {"ahash_hex", "TEXT"},         {"histogram", "TEXT"},        {"content_hash", "TEXT"},
};
constexpr Column kHistoryColumns[] = {{"scan_type", "TEXT"}, {"scan_mode", "TEXT"}};

// Runs in order, since an index needs its table first. CHECK (id = 1) holds scan_metadata to a
// single row.
constexpr const char* kLaterSchema[] = {
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS similarity_pairs (photo_a TEXT NOT NULL, photo_b TEXT NOT NULL, "
    "distance INTEGER NOT NULL, PRIMARY KEY (photo_a, photo_b))",
    "CREATE INDEX IF NOT EXISTS idx_sim_distance ON similarity_pairs(distance)",
    "CREATE INDEX IF NOT EXISTS idx_sim_photo_a ON similarity_pairs(photo_a)",
    "CREATE INDEX IF NOT EXISTS idx_sim_photo_b ON similarity_pairs(photo_b)",
    "CREATE TABLE IF NOT EXISTS similarity_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "threshold INTEGER NOT NULL, photo_count INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS similarity_group_photos (group_id INTEGER NOT NULL, "
    "photo_path TEXT NOT NULL, PRIMARY KEY (group_id, photo_path), "
    "FOREIGN KEY (group_id) REFERENCES similarity_groups(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_sgp_photo ON similarity_group_photos(photo_path)",
    "CREATE INDEX IF NOT EXISTS idx_sgp_group ON similarity_group_photos(group_id)",
    "CREATE TABLE IF NOT EXISTS scan_metadata (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "scan_date INTEGER NOT NULL, scan_type TEXT NOT NULL, scan_mode TEXT NOT NULL)",
};

// The names of the columns `table` has.
core::Result<std::set<std::string>> column_names(sqlite3* db, const char* table) {
  auto info = sqlite::Statement::prepare(db, std::string("PRAGMA table_info(") + table + ")");
  if (!info) return info.take_error();
  std::set<std::string> present;
  // Column 1 of table_info is the column's name. A table that does not exist yields no rows, hence
  // an empty set and no error.
  auto s = sqlite::for_each_row(*info, [&](const sqlite::Statement& row) {
    if (auto name = row.text_view(1)) present.emplace(*name);
  });
  if (!s) return s.take_error();
  return present;
}

// Adds the columns `table` lacks. A failed addition is forgiven only when the column is there
// after all: another connection may have added it since the columns were read. Any other failure
// ends the opening, so a locked store never leaves a column missing.
core::Status add_missing_columns(sqlite3* db, const char* table, const Column* columns, std::size_t n) {
  auto present = column_names(db, table);
  if (!present) return present.take_error();
  for (std::size_t i = 0; i < n; ++i) {
    if (present->count(columns[i].name)) continue;
    auto s = sqlite::exec(db, std::string("ALTER TABLE ") + table + " ADD COLUMN " + columns[i].name +
                                  " " + columns[i].declaration);
    if (s) continue;
    auto now = column_names(db, table);
    // If the second read fails as well, the error returned is still that of the ALTER TABLE, the
    // first cause.
    if (!now || !now->count(columns[i].name)) return s;
  }
  return {};
}

// Each table is created before its columns are compared, so a new store already has them all and
// nothing is added. No transaction spans the steps: a failure midway keeps the earlier ones, and
// the next opening repeats them harmlessly and goes on.
core::Status create_schema(sqlite3* db) {
  if (auto s = sqlite::exec(db, kCreatePhotos); !s) return s;
  if (auto s = add_missing_columns(db, "photos", kPhotoColumns, std::size(kPhotoColumns)); !s) return s;
  if (auto s = sqlite::exec(db, kCreateHistory); !s) return s;
  if (auto s = add_missing_columns(db, "action_history", kHistoryColumns, std::size(kHistoryColumns)); !s)
    return s;
  for (const char* sql : kLaterSchema)
    if (auto s = sqlite::exec(db, sql); !s) return s;
  return {};
}

// Creates the folder (the last component private to the user) and its missing parents.
bool create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  // The root is its own parent, and a bare name such as "data" has none; both go straight to
  // mkdir.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    // create_directories also returns false when the folders already exist, so only the error code
    // tells a failure.
    if (ec) return false;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  // Another process may have created the folder since the first check. EEXIST is also the answer
  // for a plain file of that name, hence the second look; errno is read before that call can
  // change it.
  return errno == EEXIST && std::filesystem::is_directory(folder, ec);
}

}  // namespace

core::Result<Database> Database::open(const std::filesystem::path& path) {
  const auto folder = path.parent_path();
  // A bare file name has an empty parent and opens in the current directory.
  if (!folder.empty() && !create_folder(folder)) return core::error("Invalid path: " + core::lossy_utf8(folder.native()));

  sqlite3* raw = nullptr;
  // With NOMUTEX SQLite does not serialize calls on the connection, so two threads must not use it
  // at once. With URI, a path beginning with "file:" is parsed as a URI.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Database db(raw);  // closes the handle on every early return
  // A failed open usually still yields a handle, which holds the message read here; db closes it
  // only after the result is built.
  if (rc != SQLITE_OK) return sqlite::last_error(raw, rc);
  sqlite3_extended_result_codes(raw, 1);
  // Set before the schema work, which may itself have to wait for another connection's lock.
  sqlite3_busy_timeout(raw, 5000);
  // SQLite keeps this setting per connection, and ON DELETE CASCADE depends on it.
  if (auto s = sqlite::exec(raw, "PRAGMA foreign_keys = ON"); !s) return s.take_error();
  if (auto s = create_schema(raw); !s) return s.take_error();
  return db;
}

// The source is left with null, which sqlite3_close_v2 accepts as a no-op, so its destructor does
// nothing.
Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  // Without this check a self-move would close the connection and then keep the dead handle.
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() { sqlite3_close_v2(db_); }

core::Status Database::execute(std::string_view sql) { return sqlite::exec(db_, sql); }

core::Result<Database> open_photo_store() {
  auto folder = core::data_folder();
  if (!folder) return folder.take_error();
  return Database::open(*folder / "library.db");
}

}  // namespace engine::database
