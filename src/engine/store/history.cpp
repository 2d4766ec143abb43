// The action history: one entry per file action, capped at the 100 newest.
#include <sqlite3.h>

#include <chrono>

#include "core/sqlite_statement.h"
#include "engine/store/database.h"

namespace engine::database {

using core::sqlite::Statement;

namespace {
// Whole seconds since the Unix epoch. The fraction is dropped, so actions logged close together
// can share a timestamp; a clock set before 1970 gives 0 instead of a negative number.
std::int64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}
}  // namespace

// The prune runs only after a successful insert, and an error from either statement is returned.
// With 100 entries stored, the insert makes 101 and the delete takes out the one that sorts last.
// The missing optionals are passed on as they are.
core::Status Database::log_action(std::string_view action_type, std::int64_t file_count,
                                  std::int64_t success_count, std::int64_t failed_count,
                                  const std::optional<std::string>& destination,
                                  const std::optional<std::string>& scan_type,
                                  const std::optional<std::string>& scan_mode) {
  if (auto s = core::sqlite::exec(db_,
          "INSERT INTO action_history (action_type, file_count, success_count, failed_count, destination, "
          "timestamp, scan_type, scan_mode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
          action_type, file_count, success_count, failed_count, destination, now_seconds(), scan_type, scan_mode);
      !s)
    return s;
  // Ties on the second are broken by id, so the entry just written is never the one pruned.
  return core::sqlite::exec(db_,
      "DELETE FROM action_history WHERE id NOT IN ("
      "SELECT id FROM action_history ORDER BY timestamp DESC, id DESC LIMIT 100)");
}

// Newest first, in the same order the prune in log_action uses. A limit of 0 gives an empty list,
// and SQLite takes a negative limit as no limit.
core::Result<std::vector<ActionHistoryEntry>> Database::get_action_history(std::int64_t limit) {
  auto st = Statement::prepare(db_,
      "SELECT id, action_type, file_count, success_count, failed_count, destination, timestamp, "
      "scan_type, scan_mode FROM action_history ORDER BY timestamp DESC, id DESC LIMIT ?1");
  if (!st) return st.take_error();
  if (auto s = st->bind_values(limit); !s) return s.take_error();
  std::vector<ActionHistoryEntry> out;
  auto s = core::sqlite::for_each_row(*st, [&](const Statement& row) {
    // The row is read straight into the new element. Its fields must be listed in the order of the
    // SELECT columns, because read matches them by position.
    ActionHistoryEntry& e = out.emplace_back();
    return row.read(0, e.id, e.action_type, e.file_count, e.success_count, e.failed_count, e.destination,
                    e.timestamp, e.scan_type, e.scan_mode);
  });
  if (!s) return s.take_error();
  return out;
}

// An id without an entry matches no row, which SQLite does not treat as an error.
core::Status Database::delete_action_history_item(std::int64_t id) {
  return core::sqlite::exec(db_, "DELETE FROM action_history WHERE id = ?1", id);
}

core::Status Database::clear_action_history() { return core::sqlite::exec(db_, "DELETE FROM action_history"); }

}  // namespace engine::database
