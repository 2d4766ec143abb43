// The records a photo shares a group with, for file actions that must not remove a kept file.
#include <sqlite3.h>

#include <unordered_map>

#include "engine/store/database.h"
#include "engine/store/sqlite_access.h"

namespace engine::database {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Steps a two-column statement to its end, appending (column 0, column 1) of every row.
core::Status collect_pairs(sqlite::Statement& st, Pairs& out) {
  for (;;) {
    auto row = st.step();
    if (!row) return row.take_error();
    if (!*row) return core::Status::success();
    auto a = st.text(0);
    if (!a) return a.take_error();
    auto b = st.text(1);
    if (!b) return b.take_error();
    out.emplace_back(std::move(*a), std::move(*b));
  }
}

}  // namespace

core::Result<Pairs> Database::get_group_companions(const std::vector<std::string>& paths) {
  Pairs out;
  // Exact groups are not stored: any record with the same fingerprint may stand in one. The
  // fingerprints of the paths first (by the path index), then one pass over the fingerprinted
  // photos, as file_hash has no index.
  Pairs fingerprints;
  for (std::size_t i = 0; i < paths.size(); i += sqlite::kChunk) {
    auto st = sqlite::prepare_chunk(db_, "SELECT path, file_hash FROM photos WHERE file_hash != '' AND path IN (", paths,
                                    i, std::min(sqlite::kChunk, paths.size() - i));
    if (!st) return st.take_error();
    if (auto s = collect_pairs(*st, fingerprints); !s) return s.take_error();
  }
  if (!fingerprints.empty()) {
    std::unordered_map<std::string, std::vector<std::string>> by_fingerprint;
    for (auto& [path, fp] : fingerprints) by_fingerprint[std::move(fp)].push_back(std::move(path));
    auto st = sqlite::Statement::prepare(db_, "SELECT path, file_hash FROM photos WHERE file_hash != ''");
    if (!st) return st.take_error();
    for (;;) {
      auto row = st->step();
      if (!row) return row.take_error();
      if (!*row) break;
      auto fp = st->text(1);
      if (!fp) return fp.take_error();
      const auto it = by_fingerprint.find(*fp);
      if (it == by_fingerprint.end()) continue;
      auto other = st->text(0);
      if (!other) return other.take_error();
      for (const auto& path : it->second)
        if (path != *other) out.emplace_back(path, *other);
    }
  }
  for (std::size_t i = 0; i < paths.size(); i += sqlite::kChunk) {
    auto st = sqlite::prepare_chunk(db_,
        "SELECT a.photo_path, b.photo_path FROM similarity_group_photos a JOIN similarity_group_photos b "
        "ON b.group_id = a.group_id AND b.photo_path != a.photo_path WHERE a.photo_path IN (",
        paths, i, std::min(sqlite::kChunk, paths.size() - i));
    if (!st) return st.take_error();
    if (auto s = collect_pairs(*st, out); !s) return s.take_error();
  }
  return out;
}

}  // namespace engine::database
