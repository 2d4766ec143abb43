// The records a photo shares a group with, for file actions that must not remove a kept file.
#include <unordered_map>

#include "core/sqlite_statement.h"
#include "engine/store/database.h"

namespace engine::database {

namespace {

namespace sqlite = core::sqlite;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Runs `head` + the chunk's placeholders for every chunk of `paths`, appending (column 0, column 1)
// of every row.
core::Status collect_pairs(sqlite3* db, std::string_view head, const std::vector<std::string>& paths, Pairs& out) {
  return sqlite::for_each_chunk(paths.size(), [&](std::size_t first, std::size_t n) -> core::Status {
    auto st = sqlite::prepare_chunk(db, head, paths, first, n);
    if (!st) return st.take_error();
    return sqlite::for_each_row(*st, [&](const sqlite::Statement& row) {
      auto& pair = out.emplace_back();
      return row.read(0, pair.first, pair.second);
    });
  });
}

}  // namespace

core::Result<Pairs> Database::get_group_companions(const std::vector<std::string>& paths) {
  Pairs out;
  // Exact groups are not stored: any record with the same fingerprint may stand in one. The
  // fingerprints of the paths first (by the path index), then one pass over the fingerprinted
  // photos, as file_hash has no index.
  Pairs fingerprints;
  if (auto s = collect_pairs(db_, "SELECT path, file_hash FROM photos WHERE file_hash != '' AND path IN (", paths,
                             fingerprints);
      !s)
    return s.take_error();
  if (!fingerprints.empty()) {
    std::unordered_map<std::string, std::vector<std::string>> by_fingerprint;
    for (auto& [path, fp] : fingerprints) by_fingerprint[std::move(fp)].push_back(std::move(path));
    auto st = sqlite::Statement::prepare(db_, "SELECT path, file_hash FROM photos WHERE file_hash != ''");
    if (!st) return st.take_error();
    auto s = sqlite::for_each_row(*st, [&](const sqlite::Statement& row) -> core::Status {
      auto fp = row.text(1);
      if (!fp) return fp.take_error();
      const auto it = by_fingerprint.find(*fp);
      if (it == by_fingerprint.end()) return {};
      auto other = row.text(0);
      if (!other) return other.take_error();
      for (const auto& path : it->second)
        if (path != *other) out.emplace_back(path, *other);
      return {};
    });
    if (!s) return s.take_error();
  }
  if (auto s = collect_pairs(db_,
          "SELECT a.photo_path, b.photo_path FROM similarity_group_photos a JOIN similarity_group_photos b "
          "ON b.group_id = a.group_id AND b.photo_path != a.photo_path WHERE a.photo_path IN (",
          paths, out);
      !s)
    return s.take_error();
  return out;
}

}  // namespace engine::database
