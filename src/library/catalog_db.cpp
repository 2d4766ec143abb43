#include "library/catalog_db.h"

namespace library::parsers {

core::Result<CatalogDb> open_database_readonly(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return core::error("Unable to open database file: " + path);
  sqlite3* raw = nullptr;
  // The system's SQLite reads a name that begins with "file:" as a URI with options even without
  // SQLITE_OPEN_URI; "./" keeps such a (relative) name a plain file name.
  const std::string name = path.starts_with("file:") ? "./" + path : path;
  int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  CatalogDb db(raw);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    if (msg.find("database is locked") != std::string::npos) return core::error(kLockedText);
    if (msg.find("unable to open") != std::string::npos)
      return core::error("Unable to open database file: " + path);
    return core::error("Failed to open database: " + msg);
  }
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (sqlite3_busy_timeout(raw, 5000) != SQLITE_OK)
    return core::error(std::string("Failed to set timeout: ") + sqlite3_errmsg(raw));
  return db;
}

Statement::Statement(const CatalogDb& db, std::string_view sql) : db_(db.handle()) {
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

}  // namespace library::parsers
