// The settings table (exclusion list, stored threshold) and the one-row scan description.
#include <sqlite3.h>

#include <limits>

#include "core/sqlite_statement.h"
#include "engine/store/database.h"

namespace engine::database {

using core::sqlite::Statement;

namespace {

constexpr const char* kExcludedPaths = "excluded_paths";
constexpr const char* kThreshold = "similarity_threshold";
// The presence of this row is the flag; its value is not looked at.
constexpr const char* kGroupsPending = "similarity_groups_pending";

// Inserts the key or overwrites its value, so a key keeps a single row.
core::Status put_setting(sqlite3* db, std::string_view key, std::string_view value) {
  return core::sqlite::exec(db,
      "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value);
}

// "+"? digits, at most 4294967295; anything else is not a threshold.
std::optional<std::uint32_t> parse_threshold(std::string_view text) {
  // One leading plus is accepted. "+12" gives 12, while "+" alone leaves nothing and is rejected
  // by the next line, as is an empty text.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Tested after every digit, so v never exceeds 42949672959 and cannot overflow 64 bits however
    // long the text is. "4294967296" fails at its last digit; "007" passes as 7.
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Three outcomes: an error, none when the key has no row, or the stored text. An empty stored text
// is still a value, not none.
core::Result<std::optional<std::string>> Database::get_setting(std::string_view key) {
  auto st = Statement::prepare(db_, "SELECT value FROM settings WHERE key = ?1");
  if (!st) return st.take_error();
  if (auto s = st->bind_values(key); !s) return s.take_error();
  auto row = st->step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<std::string>{};
  // The string is created up front so that read has an object to write into.
  std::optional<std::string> value(std::in_place);
  if (auto s = st->read(0, *value); !s) return s.take_error();
  return value;
}

// No stored list means no exclusions. Stored text that is not JSON, or JSON that is not a list of
// strings, is an error and not an empty list, so the caller can tell the two apart.
core::Result<std::vector<std::string>> Database::get_excluded_paths() {
  auto stored = get_setting(kExcludedPaths);
  if (!stored) return stored.take_error();
  if (!*stored) return std::vector<std::string>{};
  const std::string prefix = "Invalid parameter name: ";
  core::Json parsed;
  // parse throws on malformed text; the exception is turned into an error result here, with the
  // same prefix a wrong shape gets below.
  try {
    parsed = core::Json::parse(**stored);
  } catch (const std::exception& e) {
    return core::error(prefix + e.what());
  }
  auto paths = core::ValueReader<std::vector<std::string>>::read(parsed);
  if (!paths) return core::error(prefix + paths.error());
  return paths;
}

core::Status Database::set_excluded_paths(const std::vector<std::string>& paths) {
  std::string text;
  // dump throws when a path is not valid UTF-8. The error is returned before put_setting runs, so
  // the stored list stays as it was.
  try {
    text = core::Json(paths).dump();
  } catch (const std::exception& e) {
    return core::error(e.what());
  }
  return put_setting(db_, kExcludedPaths, text);
}

// Stored text that parse_threshold rejects gives none, just as if nothing were stored. Only a
// failed database read is an error.
core::Result<std::optional<std::uint32_t>> Database::get_similarity_threshold() {
  auto stored = get_setting(kThreshold);
  if (!stored) return stored.take_error();
  if (!*stored) return std::optional<std::uint32_t>{};
  return parse_threshold(**stored);
}

// Written as plain decimal digits, a form parse_threshold accepts over the whole 32-bit range.
core::Status Database::set_similarity_threshold(std::uint32_t threshold) {
  return put_setting(db_, kThreshold, std::to_string(threshold));
}

core::Result<bool> Database::similarity_groups_pending() {
  auto stored = get_setting(kGroupsPending);
  if (!stored) return stored.take_error();
  return stored->has_value();
}

// Clearing deletes the row. Storing "0" would not do, since similarity_groups_pending reports true
// for any stored value.
core::Status Database::set_similarity_groups_pending(bool pending) {
  if (pending) return put_setting(db_, kGroupsPending, "1");
  return core::sqlite::exec(db_, "DELETE FROM settings WHERE key = ?1", kGroupsPending);
}

// The id is fixed at 1, so each save replaces the previous description and the table does not
// grow.
core::Status Database::save_scan_metadata(std::int64_t scan_date, std::string_view scan_type,
                                          std::string_view scan_mode) {
  return core::sqlite::exec(db_,
      "INSERT OR REPLACE INTO scan_metadata (id, scan_date, scan_type, scan_mode) VALUES (1, ?1, ?2, ?3)",
      scan_date, scan_type, scan_mode);
}

// Gives none when no scan has been saved. The fields are read in the order of the SELECT columns.
core::Result<std::optional<ScanMetadata>> Database::get_scan_metadata() {
  auto st = Statement::prepare(db_, "SELECT scan_date, scan_type, scan_mode FROM scan_metadata WHERE id = 1");
  if (!st) return st.take_error();
  auto row = st->step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<ScanMetadata>{};
  std::optional<ScanMetadata> meta(std::in_place);
  if (auto s = st->read(0, meta->scan_date, meta->scan_type, meta->scan_mode); !s) return s.take_error();
  return meta;
}

}  // namespace engine::database
