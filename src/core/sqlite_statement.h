#pragma once
// The one RAII layer over the SQLite C interface, for the photo store and the catalogue readers:
// prepared statements with typed binds and strict or lenient column reads, row loops, one-shot
// statements, chunked IN lists and the batch transaction. The templates add no per-row cost: a
// prepared statement is reused and a row callback is a lambda called in place.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace core::sqlite {

// True for the result codes of a lock held elsewhere (busy after the timeout, or locked).
bool is_lock_code(int rc);

// SQLite's message for the connection's last failure (its generic text when it has none); a lock
// held elsewhere has the kind Locked.
Error last_error(sqlite3* db, int rc);

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in the SQL text (?1, ?2 ...).
  Status bind(int index, std::string_view text);
  Status bind(int index, std::int64_t value);
  Status bind(int index, const std::optional<std::string>& text);  // none -> NULL
  Status bind(int index, const std::optional<std::uint64_t>& value);  // none -> NULL
  Status bind_null(int index);
  // Binds texts[first .. first+count) to ?1..?count in order.
  Status bind_all(const std::vector<std::string>& texts, std::size_t first, std::size_t count);
  // Binds the values to ?1..?n in order: texts, integers (a bool as 0 or 1) and optionals.
  template <class... Args>
  Status bind_values(const Args&... args) {
    Status s;
    int index = 0;
    ((s = s ? bind_value(++index, args) : s), ...);
    return s;
  }

  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to completion; returns the rows changed by this statement.
  Result<std::uint64_t> run();
  // Makes the statement ready for new binds.
  void reset();
  // reset(), bind_values(args...), run(): one execution of a reused statement.
  template <class... Args>
  Result<std::uint64_t> run_with(const Args&... args) {
    reset();
    if (auto s = bind_values(args...); !s) return s.take_error();
    return run();
  }

  // Strict column reads (0-based); a NULL or a value of another type is an error.
  Result<std::string> text(int col) const;
  // The same without a copy; the view lives until the next step, reset or read of that column.
  Result<std::string_view> text_ref(int col) const;
  Result<std::int64_t> integer(int col) const;
  // NULL gives none; another type than the one asked is an error.
  Result<std::optional<std::int64_t>> optional_integer(int col) const;
  Result<std::optional<std::string>> optional_text(int col) const;
  Result<std::uint64_t> unsigned64(int col) const;
  Result<std::optional<std::uint64_t>> optional_unsigned64(int col) const;
  Result<std::uint32_t> unsigned32(int col) const;
  // 32-bit signed read; true exactly when the value is 1.
  Result<bool> flag(int col) const;
  // Strict reads of columns first, first+1, ... into `out...`, each by its type (std::string,
  // std::string_view as text_ref(), std::int64_t, std::uint64_t, std::uint32_t, bool as flag(),
  // and their optionals); stops at the first error.
  template <class... T>
  Status read(int first, T&... out) const {
    Status s;
    int col = first;
    ((s = s ? read_into(col++, out) : s), ...);
    return s;
  }

  // Lenient reads: none for NULL or any value not stored as the type asked. A view lives until the
  // next step, reset or read of that column.
  std::optional<std::string_view> text_view(int col) const;
  std::optional<std::string> lenient_text(int col) const;
  std::optional<std::int64_t> lenient_integer(int col) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Error column_type_error(int col) const;

  template <class T>
  Status bind_value(int index, const T& v) {
    if constexpr (std::is_same_v<T, bool>) return bind(index, std::int64_t{v ? 1 : 0});
    else if constexpr (std::is_integral_v<T>) return bind(index, static_cast<std::int64_t>(v));
    else if constexpr (std::is_convertible_v<const T&, std::string_view>) return bind(index, std::string_view(v));
    else return bind(index, v);
  }
  template <class T>
  static Status assign(Result<T> r, T& out) {
    if (!r) return r.take_error();
    out = std::move(*r);
    return {};
  }
  Status read_into(int col, std::string& out) const { return assign(text(col), out); }
  Status read_into(int col, std::string_view& out) const { return assign(text_ref(col), out); }
  Status read_into(int col, std::int64_t& out) const { return assign(integer(col), out); }
  Status read_into(int col, std::uint64_t& out) const { return assign(unsigned64(col), out); }
  Status read_into(int col, std::uint32_t& out) const { return assign(unsigned32(col), out); }
  Status read_into(int col, bool& out) const { return assign(flag(col), out); }
  Status read_into(int col, std::optional<std::string>& out) const { return assign(optional_text(col), out); }
  Status read_into(int col, std::optional<std::int64_t>& out) const { return assign(optional_integer(col), out); }
  Status read_into(int col, std::optional<std::uint64_t>& out) const {
    return assign(optional_unsigned64(col), out);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Steps `st` to its end, calling on_row(st) for every row; on_row returns nothing, or a Status
// whose error ends the loop. Answers the first error of a step or of on_row.
template <class OnRow>
Status for_each_row(Statement& st, OnRow&& on_row) {
  for (;;) {
    auto row = st.step();
    if (!row) return row.take_error();
    if (!*row) return {};
    if constexpr (std::is_void_v<std::invoke_result_t<OnRow&, const Statement&>>) {
      on_row(std::as_const(st));
    } else {
      if (Status s = on_row(std::as_const(st)); !s) return s;
    }
  }
}

// Runs one statement without parameters to completion.
Status exec(sqlite3* db, std::string_view sql);
// Prepares `sql`, binds `args` to ?1..?n and runs it once.
template <class... Args>
Status exec(sqlite3* db, std::string_view sql, const Args&... args) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.take_error();
  if (auto r = st->run_with(args...); !r) return r.take_error();
  return {};
}

// Steps `st` to completion, collecting column 0 of every row as text.
Result<std::vector<std::string>> collect_texts(Statement& st);
// The one integer of a single-row query such as COUNT(*).
Result<std::int64_t> single_integer(sqlite3* db, std::string_view sql);

// "?1,?2,...,?n"
std::string placeholders(std::size_t n);

// At most this many values are bound to one statement.
inline constexpr std::size_t kChunk = 500;

// Calls f(first, n) for each chunk of at most kChunk of `total` items, in order; f returns a
// Status whose error ends the walk.
template <class F>
Status for_each_chunk(std::size_t total, F&& f) {
  for (std::size_t first = 0; first < total; first += kChunk)
    if (Status s = f(first, std::min(kChunk, total - first)); !s) return s;
  return {};
}

// `head` + "?1,...,?n" + ")" prepared with texts[first .. first+n) bound in order (n <= kChunk).
Result<Statement> prepare_chunk(sqlite3* db, std::string_view head, const std::vector<std::string>& texts,
                                std::size_t first, std::size_t n);

// Runs prepare_chunk's statement for each chunk of at most kChunk texts, in order; returns the
// rows changed in all chunks.
Result<std::uint64_t> run_in_chunks(sqlite3* db, std::string_view head, const std::vector<std::string>& texts);

// The batch transaction: BEGIN DEFERRED (or IMMEDIATE, taking the write lock up front) on begin();
// commit() ends it; leaving the scope without a successful commit rolls back when the connection
// is still inside a transaction.
class Transaction {
 public:
  enum class Lock { Deferred, Immediate };
  static Result<Transaction> begin(sqlite3* db, Lock lock = Lock::Deferred);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// In one transaction, prepares `sql` once and runs it for every item that keep(item) accepts, with
// the values values(item) gives (a tuple, such as std::tie(...)) bound to ?1..?n. Any failure rolls
// the whole batch back. Answers the number of items run.
template <class Items, class Keep, class Values>
Result<std::uint64_t> run_batch(sqlite3* db, std::string_view sql, const Items& items, Keep keep, Values values) {
  auto tx = Transaction::begin(db);
  if (!tx) return tx.take_error();
  auto st = Statement::prepare(db, sql);
  if (!st) return st.take_error();
  std::uint64_t written = 0;
  for (const auto& item : items) {
    if (!keep(item)) continue;
    auto r = std::apply([&](const auto&... v) { return st->run_with(v...); }, values(item));
    if (!r) return r.take_error();
    ++written;
  }
  if (auto s = tx->commit(); !s) return s.take_error();
  return written;
}

}  // namespace core::sqlite
