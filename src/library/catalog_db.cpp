#include "library/catalog_db.h"

#include <sys/stat.h>

#include <cctype>

#include "core/cancel.h"

namespace library::parsers {

namespace {

// SQLite calls the progress callback after this many virtual-machine steps.
constexpr int kStepsPerCheck = 10'000;

int on_progress(void* data) {
  auto& watch = *static_cast<CatalogDb::Watch*>(data);
  if (watch.limits.cancel && watch.limits.cancel->load(std::memory_order_relaxed)) {
    watch.cancelled = true;
    return 1;
  }
  watch.steps += kStepsPerCheck;
  if (watch.steps > watch.limits.max_steps) {
    watch.over_budget = true;
    return 1;
  }
  return 0;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

CatalogDb::CatalogDb(sqlite3* db, const ReadLimits& limits)
    : watch_(std::make_unique<Watch>(Watch{limits})), db_(db) {}

std::optional<core::Error> CatalogDb::stop_error() const {
  if (watch_->cancelled) return core::cancelled_error();
  if (watch_->over_budget) return core::error(kOverBudgetText);
  return std::nullopt;
}

core::Result<CatalogDb> open_database_readonly(const std::string& path, const ReadLimits& limits) {
  if (path.find('\0') != std::string::npos)
    return core::error(core::ErrorKind::InvalidArgument, "Unable to open database file: " + path);
  // SQLite's own open blocks for ever on a FIFO and reads a device without end; a FIFO, device or
  // socket is refused before it gets there (a folder or a missing file SQLite reports itself).
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return core::error(core::ErrorKind::InvalidArgument, "Unable to open database file: " + path);
  sqlite3* raw = nullptr;
  // The system's SQLite reads a name that begins with "file:" as a URI with options even without
  // SQLITE_OPEN_URI; "./" keeps such a (relative) name a plain file name.
  const std::string name = path.starts_with("file:") ? "./" + path : path;
  int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  CatalogDb db(raw, limits);
  if (rc != SQLITE_OK) {
    if (core::sqlite::is_lock_code(rc)) return core::error(core::ErrorKind::Locked, kLockedText);
    if ((rc & 0xff) == SQLITE_CANTOPEN)
      return core::error(core::ErrorKind::Io, "Unable to open database file: " + path);
    return core::error("Failed to open database: " + core::sqlite::last_error(raw, rc).text);
  }
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_progress_handler(raw, kStepsPerCheck, on_progress, &db.watch());
  if (sqlite3_busy_timeout(raw, 5000) != SQLITE_OK)
    return core::error(std::string("Failed to set timeout: ") + sqlite3_errmsg(raw));
  return db;
}

std::optional<core::Error> fatal_error(const CatalogDb& db, const core::Error& failure) {
  if (auto stop = db.stop_error()) return stop;
  if (failure.kind == core::ErrorKind::Locked) return core::error(core::ErrorKind::Locked, kLockedText);
  return std::nullopt;
}

core::Result<TableKind> table_kind(const CatalogDb& db, std::string_view table,
                                   std::initializer_list<std::string_view> columns) {
  // Reading the schema failed: the lock and a stop are answers; anything else the query will meet
  // again and report in its own words.
  auto failed = [&](const core::Error& e) -> core::Result<TableKind> {
    if (auto fatal = fatal_error(db, e)) return *fatal;
    return TableKind::Missing;
  };

  auto entry = prepare(db,
                       "SELECT type, sql FROM sqlite_master "
                       "WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE");
  if (!entry) return failed(entry.take_error());
  if (auto s = entry->bind_values(table); !s) return failed(s.take_error());
  const auto found = entry->step();
  if (!found) return failed(found.take_error());
  if (!*found) return TableKind::Missing;
  const auto type = entry->text_view(0);
  const auto sql = entry->text_view(1);
  // The schema keeps "CREATE TABLE" for ordinary tables and "CREATE VIRTUAL TABLE" for the others.
  if (!type || *type != "table" || !sql || sql->size() < 12 ||
      !equal_ignoring_ascii_case(sql->substr(0, 12), "CREATE TABLE"))
    return TableKind::Other;

  auto info = prepare(db, "SELECT name, hidden FROM pragma_table_xinfo(?1)");
  if (!info) return failed(info.take_error());
  if (auto s = info->bind_values(table); !s) return failed(s.take_error());
  for (;;) {
    const auto row = info->step();
    if (!row) return failed(row.take_error());
    if (!*row) return TableKind::Plain;
    const auto column = info->text_view(0);
    const auto hidden = info->lenient_integer(1);
    if (!column) continue;
    for (std::string_view wanted : columns)
      if (equal_ignoring_ascii_case(*column, wanted) && hidden.value_or(1) != 0) return TableKind::Other;
  }
}

core::Result<core::sqlite::Statement> prepare(const CatalogDb& db, std::string_view sql) {
  // Each statement starts with the whole budget; preparing may read the schema, which counts too.
  auto& watch = db.watch();
  watch.steps = 0;
  watch.cancelled = false;
  watch.over_budget = false;
  return core::sqlite::Statement::prepare(db.handle(), sql);
}

}  // namespace library::parsers
