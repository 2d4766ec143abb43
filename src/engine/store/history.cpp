// The action history: one entry per file action, capped at the 100 newest.
#include <sqlite3.h>

#include <chrono>

#include "engine/store/database.h"
#include "engine/store/sqlite_access.h"

namespace engine::database {

using sqlite::Statement;

namespace {
std::int64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}
}  // namespace

core::Status Database::log_action(std::string_view action_type, std::int64_t file_count,
                                  std::int64_t success_count, std::int64_t failed_count,
                                  const std::optional<std::string>& destination,
                                  const std::optional<std::string>& scan_type,
                                  const std::optional<std::string>& scan_mode) {
  auto st = Statement::prepare(db_,
      "INSERT INTO action_history (action_type, file_count, success_count, failed_count, destination, "
      "timestamp, scan_type, scan_mode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!st) return st.take_error();
  core::Status s = st->bind(1, action_type);
  if (s) s = st->bind(2, file_count);
  if (s) s = st->bind(3, success_count);
  if (s) s = st->bind(4, failed_count);
  if (s) s = st->bind(5, destination);
  if (s) s = st->bind(6, now_seconds());
  if (s) s = st->bind(7, scan_type);
  if (s) s = st->bind(8, scan_mode);
  if (!s) return s;
  if (auto r = st->run(); !r) return r.take_error();
  // Ties on the second are broken by id, so the entry just written is never the one pruned.
  return sqlite::exec(db_,
      "DELETE FROM action_history WHERE id NOT IN ("
      "SELECT id FROM action_history ORDER BY timestamp DESC, id DESC LIMIT 100)");
}

core::Result<std::vector<ActionHistoryEntry>> Database::get_action_history(std::int64_t limit) {
  auto st = Statement::prepare(db_,
      "SELECT id, action_type, file_count, success_count, failed_count, destination, timestamp, "
      "scan_type, scan_mode FROM action_history ORDER BY timestamp DESC, id DESC LIMIT ?1");
  if (!st) return st.take_error();
  if (auto s = st->bind(1, limit); !s) return s.take_error();
  std::vector<ActionHistoryEntry> out;
  for (;;) {
    auto row = st->step();
    if (!row) return row.take_error();
    if (!*row) break;
    ActionHistoryEntry e;
    auto id = st->integer(0);
    if (!id) return id.take_error();
    auto type = st->text(1);
    if (!type) return type.take_error();
    auto files = st->integer(2);
    if (!files) return files.take_error();
    auto ok = st->integer(3);
    if (!ok) return ok.take_error();
    auto failed = st->integer(4);
    if (!failed) return failed.take_error();
    auto ts = st->integer(6);
    if (!ts) return ts.take_error();
    auto destination = st->optional_text(5);
    if (!destination) return destination.take_error();
    auto scan_type = st->optional_text(7);
    if (!scan_type) return scan_type.take_error();
    auto scan_mode = st->optional_text(8);
    if (!scan_mode) return scan_mode.take_error();
    e.id = *id;
    e.action_type = std::move(*type);
    e.file_count = *files;
    e.success_count = *ok;
    e.failed_count = *failed;
    e.destination = std::move(*destination);
    e.timestamp = *ts;
    e.scan_type = std::move(*scan_type);
    e.scan_mode = std::move(*scan_mode);
    out.push_back(std::move(e));
  }
  return out;
}

core::Status Database::delete_action_history_item(std::int64_t id) {
  auto st = Statement::prepare(db_, "DELETE FROM action_history WHERE id = ?1");
  if (!st) return st.take_error();
  if (auto s = st->bind(1, id); !s) return s;
  if (auto r = st->run(); !r) return r.take_error();
  return {};
}

core::Status Database::clear_action_history() { return sqlite::exec(db_, "DELETE FROM action_history"); }

}  // namespace engine::database
