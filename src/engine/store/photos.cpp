// Photo rows: storing scanned records, deleting by path, listing, counting and the user's marks.
#include <sqlite3.h>

#include "core/paths.h"
#include "core/utf8.h"
#include "engine/store/database.h"
#include "engine/store/sqlite_access.h"

namespace engine::database {

using sqlite::Statement;
using sqlite::Transaction;

namespace {
core::Result<std::vector<std::string>> read_paths(sqlite3* db, std::string_view sql) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.take_error();
  return sqlite::collect_texts(*st);
}
}  // namespace

core::Result<std::uint64_t> Database::insert_photos_batch(const std::vector<ImageMetadata>& photos) {
  if (photos.empty()) return std::uint64_t{0};
  auto tx = Transaction::begin(db_);
  if (!tx) return tx.take_error();
  auto st = Statement::prepare(db_,
      "INSERT INTO photos (path, name, size, date_taken, date_created, width, height) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
      "ON CONFLICT(path) DO UPDATE SET size = excluded.size, date_taken = excluded.date_taken, "
      "date_created = excluded.date_created, width = excluded.width, height = excluded.height");
  if (!st) return st.take_error();
  std::uint64_t written = 0;
  for (const auto& p : photos) {
    // A path that cannot be text would collide with every other such path; it is not stored.
    if (!core::is_valid_utf8(p.path)) continue;
    st->reset();
    core::Status s = st->bind(1, std::string_view(p.path));
    if (s) s = st->bind(2, std::string_view(p.name));
    if (s) s = st->bind(3, static_cast<std::int64_t>(p.size));
    if (s) s = st->bind(4, p.date_taken);
    if (s) s = st->bind(5, p.date_created);
    if (s) s = st->bind(6, static_cast<std::int64_t>(p.width));
    if (s) s = st->bind(7, static_cast<std::int64_t>(p.height));
    if (!s) return s.take_error();
    if (auto r = st->run(); !r) return r.take_error();
    ++written;
  }
  if (auto s = tx->commit(); !s) return s.take_error();
  return written;
}

core::Result<std::uint64_t> Database::delete_photos_batch(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::uint64_t{0};
  auto tx = Transaction::begin(db_);
  if (!tx) return tx.take_error();
  auto total = sqlite::run_in_chunks(db_, "DELETE FROM photos WHERE path IN (", paths);
  if (!total) return total;
  if (auto s = tx->commit(); !s) return s.take_error();
  return *total;
}

core::Result<std::vector<std::string>> Database::get_paths_in_folder(std::string_view folder) {
  if (folder.empty()) return read_paths(db_, "SELECT path FROM photos ORDER BY id");
  // Whole path components only, compared byte for byte: /a/Photos never yields /a/Photos2/x.
  std::string prefix(folder);
  if (prefix.back() != '/') prefix += '/';
  auto st = Statement::prepare(db_,
      "SELECT path FROM photos WHERE path = ?1 OR substr(path, 1, length(?2)) = ?2 ORDER BY id");
  if (!st) return st.take_error();
  if (auto s = st->bind(1, folder); !s) return s.take_error();
  if (auto s = st->bind(2, std::string_view(prefix)); !s) return s.take_error();
  return sqlite::collect_texts(*st);
}

core::Result<std::uint64_t> Database::get_photo_count() {
  auto n = sqlite::single_integer(db_, "SELECT COUNT(*) FROM photos");
  if (!n) return n.take_error();
  return static_cast<std::uint64_t>(*n);
}

core::Status Database::set_selected(const std::string& path, bool selected) {
  auto st = Statement::prepare(db_, "UPDATE photos SET selected = ?1 WHERE path = ?2");
  if (!st) return st.take_error();
  if (auto s = st->bind(1, std::int64_t{selected ? 1 : 0}); !s) return s;
  if (auto s = st->bind(2, std::string_view(path)); !s) return s;
  if (auto r = st->run(); !r) return r.take_error();
  return {};
}

core::Status Database::set_selected_batch(const std::vector<std::string>& paths, bool selected) {
  if (paths.empty()) return {};
  auto tx = Transaction::begin(db_);
  if (!tx) return tx.take_error();
  auto st = Statement::prepare(db_, "UPDATE photos SET selected = ?1 WHERE path = ?2");
  if (!st) return st.take_error();
  for (const auto& path : paths) {
    st->reset();
    if (auto s = st->bind(1, std::int64_t{selected ? 1 : 0}); !s) return s;
    if (auto s = st->bind(2, std::string_view(path)); !s) return s;
    if (auto r = st->run(); !r) return r.take_error();
  }
  return tx->commit();
}

core::Result<std::vector<std::string>> Database::get_selected_paths() {
  return read_paths(db_, "SELECT path FROM photos WHERE selected = 1 ORDER BY id");
}

core::Status Database::clear_all_selections() { return sqlite::exec(db_, "UPDATE photos SET selected = 0"); }

}  // namespace engine::database
