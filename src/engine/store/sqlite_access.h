#pragma once
// A thin RAII layer over the SQLite C interface used by the store: prepared statements with typed
// binds and strict column reads, one-shot statements, and the batch transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/store/records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine::sqlite {

// SQLite's message for the connection's last failure (its generic text when it has none).
core::Error last_error(sqlite3* db, int rc);

class Statement {
 public:
  static core::Result<Statement> prepare(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in the SQL text (?1, ?2 ...).
  core::Status bind(int index, std::string_view text);
  core::Status bind(int index, std::int64_t value);
  core::Status bind(int index, const std::optional<std::string>& text);  // none -> NULL
  core::Status bind(int index, const std::optional<std::uint64_t>& value);  // none -> NULL
  core::Status bind_null(int index);
  // Binds texts to ?1..?n in order.
  core::Status bind_all(const std::vector<std::string>& texts, std::size_t first, std::size_t count);

  // True when a row is ready, false when the statement is done.
  core::Result<bool> step();
  // Steps to completion; returns the rows changed by this statement.
  core::Result<std::uint64_t> run();
  // Makes the statement ready for new binds.
  void reset();

  // Strict column reads (0-based); a NULL or a value of another type is an error.
  core::Result<std::string> text(int col) const;
  core::Result<std::int64_t> integer(int col) const;
  // NULL gives none; another type than the one asked is an error.
  core::Result<std::optional<std::int64_t>> optional_integer(int col) const;
  core::Result<std::optional<std::string>> optional_text(int col) const;
  // NULL or any value that is not text gives none.
  std::optional<std::string> lenient_text(int col) const;
  core::Result<std::uint64_t> unsigned64(int col) const;
  core::Result<std::optional<std::uint64_t>> optional_unsigned64(int col) const;
  core::Result<std::uint32_t> unsigned32(int col) const;
  // 32-bit signed read; true exactly when the value is 1.
  core::Result<bool> flag(int col) const;
  // path, name, size, date_taken, date_created, width, height, selected from `first` on.
  core::Result<ImageMetadata> image_metadata(int first) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  core::Error column_type_error(int col) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs one statement without parameters to completion.
core::Status exec(sqlite3* db, std::string_view sql);

// Steps `st` to completion, collecting column 0 of every row as text.
core::Result<std::vector<std::string>> collect_texts(Statement& st);
// The one integer of a single-row query such as COUNT(*).
core::Result<std::int64_t> single_integer(sqlite3* db, std::string_view sql);

// "?1,?2,...,?n"
std::string placeholders(std::size_t n);

// At most this many values are bound to one statement.
inline constexpr std::size_t kChunk = 500;

// `head` + "?1,...,?n" + ")" prepared with texts[first .. first+n) bound in order (n <= kChunk).
core::Result<Statement> prepare_chunk(sqlite3* db, std::string_view head, const std::vector<std::string>& texts,
                                      std::size_t first, std::size_t n);

// Runs prepare_chunk's statement for each chunk of at most kChunk texts, in order; returns the
// rows changed in all chunks.
core::Result<std::uint64_t> run_in_chunks(sqlite3* db, std::string_view head,
                                          const std::vector<std::string>& texts);

// The batch transaction: BEGIN DEFERRED on begin(); commit() ends it; leaving the scope without a
// successful commit rolls back when the connection is still inside a transaction.
class Transaction {
 public:
  static core::Result<Transaction> begin(sqlite3* db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  core::Status commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace engine::sqlite
