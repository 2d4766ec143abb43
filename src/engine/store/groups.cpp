// Similarity groups: storing a grouping, reading it back, shrinking it after file actions, and
// the resets that empty a scan's results.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/store/database.h"
#include "engine/store/sqlite_access.h"

namespace engine::database {

using sqlite::Statement;
using sqlite::Transaction;

core::Result<std::uint64_t> Database::insert_similarity_groups_batch(
    const std::vector<std::vector<std::string>>& groups, std::uint32_t threshold) {
  if (groups.empty()) return std::uint64_t{0};
  std::uint64_t written = 0;
  {
    auto tx = Transaction::begin(db_);
    if (!tx) return tx.take_error();
    auto group_st = Statement::prepare(db_, "INSERT INTO similarity_groups (threshold, photo_count) VALUES (?1, ?2)");
    if (!group_st) return group_st.take_error();
    auto member_st = Statement::prepare(db_, "INSERT INTO similarity_group_photos (group_id, photo_path) VALUES (?1, ?2)");
    if (!member_st) return member_st.take_error();
    for (const auto& group : groups) {
      if (group.size() < 2) continue;
      group_st->reset();
      if (auto s = group_st->bind(1, std::int64_t{threshold}); !s) return s.take_error();
      if (auto s = group_st->bind(2, static_cast<std::int64_t>(group.size())); !s) return s.take_error();
      if (auto r = group_st->run(); !r) return r.take_error();
      const std::int64_t id = sqlite3_last_insert_rowid(db_);
      for (const auto& path : group) {
        member_st->reset();
        if (auto s = member_st->bind(1, id); !s) return s.take_error();
        if (auto s = member_st->bind(2, std::string_view(path)); !s) return s.take_error();
        if (auto r = member_st->run(); !r) return r.take_error();
      }
      ++written;
    }
    if (auto s = tx->commit(); !s) return s.take_error();
  }
  if (auto s = set_similarity_threshold(threshold); !s) return s.take_error();
  return written;
}

core::Result<std::vector<DuplicateGroup>> Database::get_similarity_groups() {
  auto groups_st = Statement::prepare(db_, "SELECT id, threshold FROM similarity_groups ORDER BY id");
  if (!groups_st) return groups_st.take_error();
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = groups_st->step();
    if (!row) return row.take_error();
    if (!*row) break;
    auto id = groups_st->integer(0);
    if (!id) return id.take_error();
    if (auto t = groups_st->unsigned32(1); !t) return t.take_error();
    ids.push_back(*id);
  }
  auto member_st = Statement::prepare(db_,
      "SELECT p.path, p.name, p.size, p.date_taken, p.date_created, p.width, p.height, p.selected "
      "FROM similarity_group_photos sgp JOIN photos p ON sgp.photo_path = p.path "
      "WHERE sgp.group_id = ?1 ORDER BY p.path");
  if (!member_st) return member_st.take_error();
  std::vector<DuplicateGroup> out;
  for (std::int64_t id : ids) {
    member_st->reset();
    if (auto s = member_st->bind(1, id); !s) return s.take_error();
    DuplicateGroup g;
    for (;;) {
      auto row = member_st->step();
      if (!row) return row.take_error();
      if (!*row) break;
      auto meta = member_st->image_metadata(0);
      if (!meta) return meta.take_error();
      g.photos.push_back(std::move(*meta));
    }
    if (g.photos.size() < 2) continue;
    g.hash_key = "group_" + std::to_string(id);
    out.push_back(std::move(g));
  }
  return out;
}

core::Result<bool> Database::has_similarity_groups() {
  auto n = sqlite::single_integer(db_, "SELECT COUNT(*) FROM similarity_groups LIMIT 1");
  if (!n) return n.take_error();
  return *n > 0;
}

core::Result<std::uint64_t> Database::delete_similarity_pairs_for_photos(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::uint64_t{0};
  auto tx = Transaction::begin(db_);
  if (!tx) return tx.take_error();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < paths.size(); i += sqlite::kChunk) {
    const std::size_t n = std::min(sqlite::kChunk, paths.size() - i);
    for (const char* head : {"DELETE FROM similarity_pairs WHERE photo_a IN (",
                             "DELETE FROM similarity_pairs WHERE photo_b IN ("}) {
      auto st = sqlite::prepare_chunk(db_, head, paths, i, n);
      if (!st) return st.take_error();
      auto r = st->run();
      if (!r) return r.take_error();
      total += *r;
    }
  }
  if (auto s = tx->commit(); !s) return s.take_error();
  return total;
}

core::Result<std::uint64_t> Database::remove_photo_from_similarity_groups(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::uint64_t{0};
  // The write lock up front: the groups read here are recounted and rewritten below, and a
  // deferred transaction could not upgrade its read lock while another writer waits.
  if (auto s = sqlite::exec(db_, "BEGIN IMMEDIATE"); !s) return s.take_error();
  struct Rollback {
    sqlite3* db;
    bool armed = true;
    ~Rollback() {
      if (armed && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  } rollback{db_};

  std::set<std::int64_t> affected;
  for (std::size_t i = 0; i < paths.size(); i += sqlite::kChunk) {
    auto st = sqlite::prepare_chunk(db_, "SELECT DISTINCT group_id FROM similarity_group_photos WHERE photo_path IN (",
                                    paths, i, std::min(sqlite::kChunk, paths.size() - i));
    if (!st) return st.take_error();
    for (;;) {
      auto row = st->step();
      if (!row) return row.take_error();
      if (!*row) break;
      auto id = st->integer(0);
      if (!id) return id.take_error();
      affected.insert(*id);
    }
  }

  auto total = sqlite::run_in_chunks(db_, "DELETE FROM similarity_group_photos WHERE photo_path IN (", paths);
  if (!total) return total;

  const std::vector<std::int64_t> ids(affected.begin(), affected.end());
  std::map<std::int64_t, std::int64_t> counts;
  for (std::size_t i = 0; i < ids.size(); i += sqlite::kChunk) {
    const std::size_t n = std::min(sqlite::kChunk, ids.size() - i);
    auto st = Statement::prepare(db_, "SELECT group_id, COUNT(*) FROM similarity_group_photos WHERE group_id IN (" +
                                          sqlite::placeholders(n) + ") GROUP BY group_id");
    if (!st) return st.take_error();
    for (std::size_t k = 0; k < n; ++k)
      if (auto s = st->bind(static_cast<int>(k + 1), ids[i + k]); !s) return s.take_error();
    for (;;) {
      auto row = st->step();
      if (!row) return row.take_error();
      if (!*row) break;
      auto id = st->integer(0);
      if (!id) return id.take_error();
      auto count = st->integer(1);
      if (!count) return count.take_error();
      counts[*id] = *count;
    }
  }

  for (std::int64_t id : ids) {
    const std::int64_t count = counts.count(id) ? counts[id] : 0;
    if (count >= 2) {
      auto st = Statement::prepare(db_, "UPDATE similarity_groups SET photo_count = ?1 WHERE id = ?2");
      if (!st) return st.take_error();
      if (auto s = st->bind(1, count); !s) return s.take_error();
      if (auto s = st->bind(2, id); !s) return s.take_error();
      if (auto r = st->run(); !r) return r.take_error();
    } else {
      // A group of one is no group: it goes with its last membership.
      for (const char* sql : {"DELETE FROM similarity_group_photos WHERE group_id = ?1",
                              "DELETE FROM similarity_groups WHERE id = ?1"}) {
        auto st = Statement::prepare(db_, sql);
        if (!st) return st.take_error();
        if (auto s = st->bind(1, id); !s) return s.take_error();
        if (auto r = st->run(); !r) return r.take_error();
      }
    }
  }
  if (auto s = sqlite::exec(db_, "COMMIT"); !s) return s.take_error();
  rollback.armed = false;
  return *total;
}

core::Status Database::clear_similarity_groups() {
  if (auto s = sqlite::exec(db_, "DELETE FROM similarity_group_photos"); !s) return s;
  return sqlite::exec(db_, "DELETE FROM similarity_groups");
}

core::Status Database::clear_scan_results(ClearScope scope) {
  for (const char* sql : {"DELETE FROM photos", "DELETE FROM similarity_pairs",
                          "DELETE FROM similarity_group_photos", "DELETE FROM similarity_groups",
                          "DELETE FROM settings WHERE key IN ('similarity_threshold', 'similarity_groups_pending')"}) {
    if (auto s = sqlite::exec(db_, sql); !s) return s;
  }
  if (scope == ClearScope::Everything) {
    if (auto s = sqlite::exec(db_, "DELETE FROM scan_metadata"); !s) return s;
    if (auto s = sqlite::exec(db_, "VACUUM"); !s) return s;
  } else {
    // Only shrinks the file; a scan goes on without it.
    (void)sqlite::exec(db_, "VACUUM");
  }
  return {};
}

}  // namespace engine::database
