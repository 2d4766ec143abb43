/*
 * Wraps SQLite's C calls, turning result codes into Error values and releasing statements in
 * destructors. A Statement goes from prepare() through bind() and step() to the column reads,
 * which are valid only while step() has a row ready; reset() readies it for another round. exec(),
 * collect_texts(), single_integer() and the chunk functions are built from these steps, and
 * Transaction sends its BEGIN and COMMIT through exec(). The connection is borrowed: nothing here
 * opens or closes one, so it must outlive the objects using it.
 */
#include "core/sqlite_statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace core::sqlite {

// Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and
// 517 & 0xff is 5, SQLITE_BUSY.
bool is_lock_code(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

Error last_error(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  if (!msg || !*msg) msg = sqlite3_errstr(rc);
  return error(is_lock_code(rc) ? ErrorKind::Locked : ErrorKind::Other, msg);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed along, so the view needs no terminating NUL. With no tail pointer given,
  // text after the first statement is ignored.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return last_error(db, rc);
  }
  // Blank text or a lone comment compiles to a null statement with SQLITE_OK, so it needs its own
  // test.
  if (!stmt) return error("Query is empty");
  return Statement(db, stmt);
}

// The source keeps null handles, and finalizing null does nothing, so the statement is finalized
// once, by its new owner.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

namespace {
Status bind_result(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return {};
  return last_error(db, rc);
}
}  // namespace

// SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go away
// before the statement is stepped.
Status Statement::bind(int index, std::string_view text) {
  // A null pointer would bind NULL; an empty text must stay the empty text.
  return bind_result(db_, sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "",
                                            static_cast<int>(text.size()), SQLITE_TRANSIENT));
}
Status Statement::bind(int index, std::int64_t value) {
  return bind_result(db_, sqlite3_bind_int64(stmt_, index, value));
}
Status Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}
Status Statement::bind(int index, const std::optional<std::uint64_t>& value) {
  return value ? bind(index, static_cast<std::int64_t>(*value)) : bind_null(index);
}
Status Statement::bind_null(int index) { return bind_result(db_, sqlite3_bind_null(stmt_, index)); }

Status Statement::bind_all(const std::vector<std::string>& texts, std::size_t first,
                                 std::size_t count) {
  // Parameters count from the start of the range: with first = 500, texts[500] goes to ?1. The
  // caller must keep first + count within texts.
  for (std::size_t i = 0; i < count; ++i)
    if (auto s = bind(static_cast<int>(i + 1), std::string_view(texts[first + i])); !s) return s;
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return last_error(db_, rc);
}

Result<std::uint64_t> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return r.take_error();
    if (!*r) break;
  }
  // SQLite counts the connection's latest INSERT, UPDATE or DELETE. After any other statement this
  // is still the count of an earlier one, so the number has meaning only for those three.
  return static_cast<std::uint64_t>(sqlite3_changes64(db_));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values; without this call a parameter not bound again would
  // carry its value into the next run.
  sqlite3_clear_bindings(stmt_);
}

Error Statement::column_type_error(int col) const {
  // Indexed by SQLite's type codes, from 1 for an integer to 5 for NULL; slot 0 only fills the
  // gap.
  static const char* kNames[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  int t = sqlite3_column_type(stmt_, col);
  const char* name = sqlite3_column_name(stmt_, col);
  return error("Invalid column type " + std::string(t >= 1 && t <= 5 ? kNames[t] : "?") +
                     " at index: " + std::to_string(col) + ", name: " + (name ? name : ""));
}

Result<std::string_view> Statement::text_ref(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return column_type_error(col);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return std::string_view();
  // The byte count is asked for after the text, so it measures the UTF-8 form that p points to,
  // even if SQLite had to convert it.
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<std::string> Statement::text(int col) const {
  auto view = text_ref(col);
  if (!view) return view.take_error();
  return std::string(*view);
}

Result<std::optional<std::string>> Statement::optional_text(int col) const {
  // NULL must be caught first, since text() would report it as a wrong type.
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string>{};
  auto t = text(col);
  if (!t) return t.take_error();
  return std::optional<std::string>(std::move(*t));
}

std::optional<std::string_view> Statement::text_view(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return std::nullopt;  // out of memory while converting
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::lenient_text(int col) const {
  if (auto v = text_view(col)) return std::string(*v);
  return std::nullopt;
}

std::optional<std::int64_t> Statement::lenient_integer(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return std::nullopt;
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::int64_t> Statement::integer(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return column_type_error(col);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::int64_t>{};
  auto v = integer(col);
  if (!v) return v.take_error();
  return std::optional<std::int64_t>(*v);
}

namespace {
Error out_of_range(int col, std::int64_t v) {
  return error("Integral value out of range at index " + std::to_string(col) + ": " +
                     std::to_string(v));
}
}  // namespace

Result<std::uint64_t> Statement::unsigned64(int col) const {
  auto v = integer(col);
  if (!v) return v.take_error();
  // Column integers are signed 64-bit, so a negative value is the only one that cannot fit.
  if (*v < 0) return out_of_range(col, *v);
  return static_cast<std::uint64_t>(*v);
}

Result<std::optional<std::uint64_t>> Statement::optional_unsigned64(int col) const {
  auto v = optional_integer(col);
  if (!v) return v.take_error();
  // Three layers are told apart here: v holds the read's success, *v whether the column was not
  // NULL, and **v the number.
  if (!*v) return std::optional<std::uint64_t>{};
  if (**v < 0) return out_of_range(col, **v);
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(**v));
}

Result<std::uint32_t> Statement::unsigned32(int col) const {
  auto v = integer(col);
  if (!v) return v.take_error();
  // Compared as 64-bit before narrowing: 4294967295 passes, while 4294967296 is refused instead of
  // being cut to 0.
  if (*v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) return out_of_range(col, *v);
  return static_cast<std::uint32_t>(*v);
}

Result<bool> Statement::flag(int col) const {
  auto v = integer(col);
  if (!v) return v.take_error();
  // The range is checked although only 1 counts as true: 2 answers false, but 2147483648 is an
  // error.
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return out_of_range(col, *v);
  return *v == 1;
}

Status exec(sqlite3* db, std::string_view sql) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.take_error();
  auto r = st->run();
  if (!r) return r.take_error();
  return {};
}

Result<std::vector<std::string>> collect_texts(Statement& st) {
  std::vector<std::string> out;
  auto s = for_each_row(st, [&](const Statement& row) -> Status {
    // Each text is copied, because a view into the row would end with the next step.
    auto t = row.text(0);
    if (!t) return t.take_error();
    out.push_back(std::move(*t));
    return {};
  });
  if (!s) return s.take_error();
  return out;
}

Result<std::int64_t> single_integer(sqlite3* db, std::string_view sql) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.take_error();
  auto row = st->step();
  if (!row) return row.take_error();
  if (!*row) return error("Query returned no rows");
  // Only the first row is looked at; further rows are never stepped to. A NULL there, as SUM gives
  // over no rows, is a type error.
  return st->integer(0);
}

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i > 1) out += ',';
    out += '?';
    out += std::to_string(i);
  }
  return out;
}

Result<Statement> prepare_chunk(sqlite3* db, std::string_view head, const std::vector<std::string>& texts,
                                      std::size_t first, std::size_t n) {
  // head must stop right after the opening parenthesis: "DELETE FROM t WHERE id IN (" with n = 2
  // becomes "DELETE FROM t WHERE id IN (?1,?2)".
  auto st = Statement::prepare(db, std::string(head) + placeholders(n) + ")");
  if (!st) return st;
  if (auto s = st->bind_all(texts, first, n); !s) return s.take_error();
  return st;
}

Result<std::uint64_t> run_in_chunks(sqlite3* db, std::string_view head,
                                          const std::vector<std::string>& texts) {
  std::uint64_t total = 0;
  // 1200 texts run as chunks of 500, 500 and 200, and an empty list runs nothing and answers 0. An
  // error ends the walk but does not undo the chunks before it; a caller that needs all or nothing
  // must hold a transaction around the call.
  auto s = for_each_chunk(texts.size(), [&](std::size_t first, std::size_t n) -> Status {
    auto st = prepare_chunk(db, head, texts, first, n);
    if (!st) return st.take_error();
    auto r = st->run();
    if (!r) return r.take_error();
    total += *r;
    return {};
  });
  if (!s) return s.take_error();
  return total;
}

Result<Transaction> Transaction::begin(sqlite3* db, Lock lock) {
  // The object is made only once BEGIN has succeeded. BEGIN fails inside an open transaction, and
  // with no object there is no destructor to roll that outer one back.
  if (auto s = exec(db, lock == Lock::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"); !s) return s.take_error();
  return Transaction(db);
}

// db_ is null after a move or a successful commit, which leaves nothing to do. Otherwise
// autocommit being off shows that a transaction is still open.
Transaction::~Transaction() {
  // SQLite may already have rolled back on its own after some failures.
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::commit() {
  auto s = exec(db_, "COMMIT");
  if (!s) return s;  // the destructor rolls back if the commit left the transaction open
  // Disarms the destructor, which could otherwise roll back a later transaction begun on the same
  // connection while this object is alive.
  db_ = nullptr;
  return {};
}

}  // namespace core::sqlite
