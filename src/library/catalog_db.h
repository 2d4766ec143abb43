#pragma once
// Read-only access to the SQLite catalogues of other applications. Catalogues are outside input:
// they are opened read-only, in defensive mode, with their schema untrusted, and every value is
// checked for its type before use.
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace library::parsers {

// One open catalogue connection; closed when the object goes. Used by one thread only.
class CatalogDb {
 public:
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  friend core::Result<CatalogDb> open_database_readonly(const std::string& path);
  explicit CatalogDb(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// Opens the file read-only (never creates it) with a 5-second busy timeout. Errors:
// "Database is locked. Please close the application and try again.",
// "Unable to open database file: <path>", "Failed to open database: <message>",
// "Failed to set timeout: <message>".
core::Result<CatalogDb> open_database_readonly(const std::string& path);

// The text answered whenever another program holds the catalogue locked.
inline constexpr const char* kLockedText =
    "Database is locked. Please close the application and try again.";

// True for the result codes of a lock held elsewhere (busy after the timeout, or locked).
inline bool is_lock_code(int rc) {
  return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

// A prepared statement; finalized when the object goes.
class Statement {
 public:
  // Prepares `sql`; on failure `ok()` is false and `code()`/`message()` tell why.
  Statement(const CatalogDb& db, std::string_view sql);
  bool ok() const { return stmt_ != nullptr; }
  int code() const { return code_; }
  const std::string& message() const { return message_; }

  void bind_text(int index, std::string_view text);
  // SQLITE_ROW, SQLITE_DONE or an error code (then message() holds SQLite's text).
  int step();
  // The column's text, or nothing when the value is not stored as text.
  std::optional<std::string_view> text(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  int code_ = SQLITE_OK;
  std::string message_;
};

}  // namespace library::parsers
