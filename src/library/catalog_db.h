#pragma once
// Read-only access to the SQLite catalogues of other applications. Catalogues are outside input:
// they are opened read-only, in defensive mode, with their schema untrusted, and every value is
// checked for its type before use. A statement's work is bounded, and a scan's cancel stops it.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite_statement.h"

namespace library::parsers {

// Virtual-machine steps one statement may take. Listing a catalogue of a million photos takes 14 to
// 26 million (with or without its indexes); a catalogue built to make a query run for minutes, or to
// multiply its rows, stops here within seconds, holding at most a few million paths.
inline constexpr std::uint64_t kCatalogStepBudget = 100'000'000;

// How far reading a catalogue may go. `cancel`, when given, must outlive the connection; once it is
// set, the running statement stops and the reader answers "CANCELLED".
struct ReadLimits {
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t max_steps = kCatalogStepBudget;
};

// The text answered when a statement reaches its step budget.
inline constexpr const char* kOverBudgetText =
    "The catalog takes too much work to read. It may be corrupted.";

// One open catalogue connection; closed when the object goes. Used by one thread only.
class CatalogDb {
 public:
  sqlite3* handle() const { return db_.get(); }

  // Why the last statement was stopped early: "CANCELLED" or kOverBudgetText; nothing when it
  // was not stopped.
  std::optional<core::Error> stop_error() const;

  // What watches the running statement; shared with SQLite's progress callback, so it stays put.
  struct Watch {
    ReadLimits limits;
    std::uint64_t steps = 0;
    bool cancelled = false;
    bool over_budget = false;
  };
  Watch& watch() const { return *watch_; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  friend core::Result<CatalogDb> open_database_readonly(const std::string& path, const ReadLimits& limits);
  CatalogDb(sqlite3* db, const ReadLimits& limits);
  std::unique_ptr<Watch> watch_;
  std::unique_ptr<sqlite3, Closer> db_;
};

// Opens the file read-only (never creates it) with a 5-second busy timeout, bounded by `limits`.
// Errors: "Database is locked. Please close the application and try again.",
// "Unable to open database file: <path>", "Failed to open database: <message>",
// "Failed to set timeout: <message>".
core::Result<CatalogDb> open_database_readonly(const std::string& path, const ReadLimits& limits = {});

// The text answered whenever another program holds the catalogue locked.
inline constexpr const char* kLockedText =
    "Database is locked. Please close the application and try again.";

// The error that ends a reader after a statement failed with `failure`: the read stopped by a
// cancel or by the work budget (see stop_error), or a lock held elsewhere (kLockedText). Nothing
// for the failures a reader passes over.
std::optional<core::Error> fatal_error(const CatalogDb& db, const core::Error& failure);

// What a name the readers query stands for in a catalogue.
enum class TableKind {
  Missing,  // no such table, or the schema cannot be read: the query itself tells why
  Plain,    // an ordinary table whose named columns are stored values
  Other,    // a view, a virtual table, or a named column computed when read
};

// Looks `table` up in the catalogue's schema, with the `columns` a reader names. Only a plain table
// is safe to read: a view or a computed column can run any amount of work on every read.
// Errors: kLockedText, or the stop error of the connection.
core::Result<TableKind> table_kind(const CatalogDb& db, std::string_view table,
                                   std::initializer_list<std::string_view> columns);

// Prepares `sql` on the catalogue, giving the statement the connection's whole step budget.
core::Result<core::sqlite::Statement> prepare(const CatalogDb& db, std::string_view sql);

}  // namespace library::parsers
