// Photo rows: storing scanned records, deleting by path, listing, counting and the user's marks.
#include <sqlite3.h>

#include "core/paths.h"
#include "core/sqlite_statement.h"
#include "core/utf8.h"
#include "engine/store/database.h"

namespace engine::database {

using core::sqlite::Statement;
using core::sqlite::Transaction;

namespace {
// For queries that select one text column and take no parameters, since nothing is bound before
// the rows are collected.
core::Result<std::vector<std::string>> read_paths(sqlite3* db, std::string_view sql) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.take_error();
  return core::sqlite::collect_texts(*st);
}
}  // namespace

// A path already stored is updated in place: only size, dates and dimensions change, so a new scan
// keeps the row's id, its name and the user's selected mark. The tuple's order must follow ?1 to
// ?7.
core::Result<std::uint64_t> Database::insert_photos_batch(const std::vector<ImageMetadata>& photos) {
  if (photos.empty()) return std::uint64_t{0};
  return core::sqlite::run_batch(db_,
      "INSERT INTO photos (path, name, size, date_taken, date_created, width, height) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
      "ON CONFLICT(path) DO UPDATE SET size = excluded.size, date_taken = excluded.date_taken, "
      "date_created = excluded.date_created, width = excluded.width, height = excluded.height",
      photos,
      // A path that cannot be text would collide with every other such path; it is not stored.
      [](const ImageMetadata& p) { return core::is_valid_utf8(p.path); },
      [](const ImageMetadata& p) { return std::tie(p.path, p.name, p.size, p.date_taken, p.date_created, p.width, p.height); });
}

// All chunks run inside one transaction, and the count is handed out only after the commit
// succeeded. The SQL stops at the open parenthesis because run_in_chunks supplies the list of
// values.
core::Result<std::uint64_t> Database::delete_photos_batch(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::uint64_t{0};
  auto tx = Transaction::begin(db_);
  if (!tx) return tx.take_error();
  auto total = core::sqlite::run_in_chunks(db_, "DELETE FROM photos WHERE path IN (", paths);
  if (!total) return total;
  if (auto s = tx->commit(); !s) return s.take_error();
  return *total;
}

// An empty folder means every stored path. Otherwise the result holds the folder's own path, if
// stored, and everything below it at any depth.
core::Result<std::vector<std::string>> Database::get_paths_in_folder(std::string_view folder) {
  if (folder.empty()) return read_paths(db_, "SELECT path FROM photos ORDER BY id");
  // Whole path components only, compared byte for byte: /a/Photos never yields /a/Photos2/x.
  std::string prefix(folder);
  // A folder that already ends in a slash stays as it is, so "/" remains "/" and matches every
  // absolute path, where "//" would match almost none.
  if (prefix.back() != '/') prefix += '/';
  // substr is used because LIKE would treat % and _ in a folder name as wildcards and ignore ASCII
  // case. Both length and substr count characters, so names outside ASCII are cut at the right
  // place.
  auto st = Statement::prepare(db_,
      "SELECT path FROM photos WHERE path = ?1 OR substr(path, 1, length(?2)) = ?2 ORDER BY id");
  if (!st) return st.take_error();
  if (auto s = st->bind_values(folder, prefix); !s) return s.take_error();
  return core::sqlite::collect_texts(*st);
}

// COUNT(*) gives one row even for an empty table and is never negative, so the cast keeps its
// value.
core::Result<std::uint64_t> Database::get_photo_count() {
  auto n = core::sqlite::single_integer(db_, "SELECT COUNT(*) FROM photos");
  if (!n) return n.take_error();
  return static_cast<std::uint64_t>(*n);
}

core::Status Database::set_selected(const std::string& path, bool selected) {
  return core::sqlite::exec(db_, "UPDATE photos SET selected = ?1 WHERE path = ?2", selected, path);
}

core::Status Database::set_selected_batch(const std::vector<std::string>& paths, bool selected) {
  if (paths.empty()) return {};
  // Every path passes the filter. The tuple puts the shared flag first and the path second,
  // matching ?1 and ?2.
  auto marked = core::sqlite::run_batch(db_, "UPDATE photos SET selected = ?1 WHERE path = ?2", paths,
                                        [](const std::string&) { return true; },
                                        [&](const std::string& path) { return std::tie(selected, path); });
  if (!marked) return marked.take_error();
  return {};
}

core::Result<std::vector<std::string>> Database::get_selected_paths() {
  return read_paths(db_, "SELECT path FROM photos WHERE selected = 1 ORDER BY id");
}

core::Status Database::clear_all_selections() { return core::sqlite::exec(db_, "UPDATE photos SET selected = 0"); }

// Makes the given paths the whole selection. There is no early return for an empty list as in the
// other batch calls, because the old marks must still be cleared.
core::Status Database::mark_exactly(const std::vector<std::string>& paths) {
  auto tx = Transaction::begin(db_);
  if (!tx) return tx.take_error();
  // Clearing has to come first; after the marking it would wipe the new marks. Sharing one
  // transaction keeps other connections from seeing the state in between.
  if (auto s = core::sqlite::exec(db_, "UPDATE photos SET selected = 0"); !s) return s;
  if (auto n = core::sqlite::run_in_chunks(db_, "UPDATE photos SET selected = 1 WHERE path IN (", paths); !n)
    return n.take_error();
  return tx->commit();
}

}  // namespace engine::database
