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
  if (watch_->cancelled) return core::error(core::kCancelledText);
  if (watch_->over_budget) return core::error(kOverBudgetText);
  return std::nullopt;
}

core::Result<CatalogDb> open_database_readonly(const std::string& path, const ReadLimits& limits) {
  if (path.find('\0') != std::string::npos)
    return core::error("Unable to open database file: " + path);
  // SQLite's own open blocks for ever on a FIFO and reads a device without end; a FIFO, device or
  // socket is refused before it gets there (a folder or a missing file SQLite reports itself).
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return core::error("Unable to open database file: " + path);
  sqlite3* raw = nullptr;
  // The system's SQLite reads a name that begins with "file:" as a URI with options even without
  // SQLITE_OPEN_URI; "./" keeps such a (relative) name a plain file name.
  const std::string name = path.starts_with("file:") ? "./" + path : path;
  int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  CatalogDb db(raw, limits);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    if (msg.find("database is locked") != std::string::npos) return core::error(kLockedText);
    if (msg.find("unable to open") != std::string::npos)
      return core::error("Unable to open database file: " + path);
    return core::error("Failed to open database: " + msg);
  }
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_progress_handler(raw, kStepsPerCheck, on_progress, &db.watch());
  if (sqlite3_busy_timeout(raw, 5000) != SQLITE_OK)
    return core::error(std::string("Failed to set timeout: ") + sqlite3_errmsg(raw));
  return db;
}

core::Result<TableKind> table_kind(const CatalogDb& db, std::string_view table,
                                   std::initializer_list<std::string_view> columns) {
  // Reading the schema failed: the lock and a stop are answers; anything else the query will meet
  // again and report in its own words.
  auto failed = [&](int rc) -> core::Result<TableKind> {
    if (auto stop = db.stop_error()) return *stop;
    if (is_lock_code(rc)) return core::error(kLockedText);
    return TableKind::Missing;
  };

  Statement entry(db,
                  "SELECT type, sql FROM sqlite_master "
                  "WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE");
  if (!entry.ok()) return failed(entry.code());
  entry.bind_text(1, table);
  const int rc = entry.step();
  if (rc == SQLITE_DONE) return TableKind::Missing;
  if (rc != SQLITE_ROW) return failed(rc);
  const auto type = entry.text(0);
  const auto sql = entry.text(1);
  // The schema keeps "CREATE TABLE" for ordinary tables and "CREATE VIRTUAL TABLE" for the others.
  if (!type || *type != "table" || !sql || sql->size() < 12 ||
      !equal_ignoring_ascii_case(sql->substr(0, 12), "CREATE TABLE"))
    return TableKind::Other;

  Statement info(db, "SELECT name, hidden FROM pragma_table_xinfo(?1)");
  if (!info.ok()) return failed(info.code());
  info.bind_text(1, table);
  for (;;) {
    const int step = info.step();
    if (step == SQLITE_DONE) return TableKind::Plain;
    if (step != SQLITE_ROW) return failed(step);
    const auto column = info.text(0);
    const auto hidden = info.integer(1);
    if (!column) continue;
    for (std::string_view wanted : columns)
      if (equal_ignoring_ascii_case(*column, wanted) && hidden.value_or(1) != 0) return TableKind::Other;
  }
}

Statement::Statement(const CatalogDb& db, std::string_view sql) : db_(db.handle()) {
  // Each statement starts with the whole budget; preparing may read the schema, which counts too.
  auto& watch = db.watch();
  watch.steps = 0;
  watch.cancelled = false;
  watch.over_budget = false;
  sqlite3_stmt* s = nullptr;
  code_ = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (code_ != SQLITE_OK) {
    message_ = sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    return;
  }
  stmt_.reset(s);
}

void Statement::bind_text(int index, std::string_view text) {
  sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

int Statement::step() {
  code_ = sqlite3_step(stmt_.get());
  if (code_ != SQLITE_ROW && code_ != SQLITE_DONE) message_ = sqlite3_errmsg(db_);
  return code_;
}

std::optional<std::string_view> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  if (!p) return std::nullopt;
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

std::optional<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt_.get(), column);
}

}  // namespace library::parsers
