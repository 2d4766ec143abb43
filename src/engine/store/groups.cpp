// Similarity groups: storing a grouping, reading it back, shrinking it after file actions, and
// the resets that empty a scan's results.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/sqlite_statement.h"
#include "engine/store/database.h"
#include "engine/store/metadata_row.h"

namespace engine::database {

namespace sqlite = core::sqlite;
using sqlite::Statement;
using sqlite::Transaction;

// Groups and memberships are committed together, so a failed insert stores none of them. A path
// repeated within one group breaks the primary key and fails the whole batch.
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
      // Skipped groups are not counted. If all are too small, the result is 0 but the threshold is
      // still stored, unlike with an empty list.
      if (group.size() < 2) continue;
      if (auto r = group_st->run_with(threshold, group.size()); !r) return r.take_error();
      // Read before the members go in: their table has rowids too, so each member insert replaces
      // the last inserted rowid.
      const std::int64_t id = sqlite3_last_insert_rowid(db_);
      for (const auto& path : group)
        if (auto r = member_st->run_with(id, path); !r) return r.take_error();
      ++written;
    }
    if (auto s = tx->commit(); !s) return s.take_error();
  }
  // Runs after the commit. If it fails, the caller gets the error although the groups are already
  // stored.
  if (auto s = set_similarity_threshold(threshold); !s) return s.take_error();
  return written;
}

// Lists the group ids first, then runs one prepared member query for each. Ids grow with every
// insert, so ordering by id gives insertion order.
core::Result<std::vector<DuplicateGroup>> Database::get_similarity_groups() {
  auto groups_st = Statement::prepare(db_, "SELECT id, threshold FROM similarity_groups ORDER BY id");
  if (!groups_st) return groups_st.take_error();
  std::vector<std::int64_t> ids;
  auto listed = sqlite::for_each_row(*groups_st, [&](const Statement& row) {
    std::uint32_t threshold = 0;  // read only to refuse a corrupt row
    return row.read(0, ids.emplace_back(), threshold);
  });
  if (!listed) return listed.take_error();
  // The join drops memberships whose photo has no row any more. The columns stand in the order
  // read_metadata expects, from index 0.
  auto member_st = Statement::prepare(db_,
      "SELECT p.path, p.name, p.size, p.date_taken, p.date_created, p.width, p.height, p.selected "
      "FROM similarity_group_photos sgp JOIN photos p ON sgp.photo_path = p.path "
      "WHERE sgp.group_id = ?1 ORDER BY p.path");
  if (!member_st) return member_st.take_error();
  std::vector<DuplicateGroup> out;
  for (std::int64_t id : ids) {
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    member_st->reset();
    if (auto s = member_st->bind_values(id); !s) return s.take_error();
    DuplicateGroup g;
    auto read = sqlite::for_each_row(*member_st, [&](const Statement& row) {
      return read_metadata(row, 0, g.photos.emplace_back());
    });
    if (!read) return read.take_error();
    // A stored group of three with one photos row left is omitted here, but its rows stay in the
    // tables.
    if (g.photos.size() < 2) continue;
    g.hash_key = "group_" + std::to_string(id);
    out.push_back(std::move(g));
  }
  return out;
}

// Counts stored groups, including those get_similarity_groups would omit because their photos are
// gone.
core::Result<bool> Database::has_similarity_groups() {
  auto n = sqlite::single_integer(db_, "SELECT COUNT(*) FROM similarity_groups LIMIT 1");
  if (!n) return n.take_error();
  return *n > 0;
}

// A pair may name a path on either side, so two deletes run in one transaction. With paths a and
// b, the pair (a, b) goes in the first pass and is no longer there for the second, so it counts
// once.
core::Result<std::uint64_t> Database::delete_similarity_pairs_for_photos(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::uint64_t{0};
  auto tx = Transaction::begin(db_);
  if (!tx) return tx.take_error();
  std::uint64_t total = 0;
  for (const char* head : {"DELETE FROM similarity_pairs WHERE photo_a IN (",
                           "DELETE FROM similarity_pairs WHERE photo_b IN ("}) {
    auto deleted = sqlite::run_in_chunks(db_, head, paths);
    if (!deleted) return deleted;
    total += *deleted;
  }
  if (auto s = tx->commit(); !s) return s.take_error();
  return total;
}

core::Result<std::uint64_t> Database::remove_photo_from_similarity_groups(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::uint64_t{0};
  // The write lock up front: the groups read here are recounted and rewritten below, and a
  // deferred transaction could not upgrade its read lock while another writer waits.
  auto tx = Transaction::begin(db_, Transaction::Lock::Immediate);
  if (!tx) return tx.take_error();

  // Collected before the delete, which removes the rows that link paths to groups. DISTINCT works
  // only within one chunk; the set also merges a group found by several chunks.
  std::set<std::int64_t> affected;
  auto found = sqlite::for_each_chunk(paths.size(), [&](std::size_t first, std::size_t n) -> core::Status {
    auto st = sqlite::prepare_chunk(db_, "SELECT DISTINCT group_id FROM similarity_group_photos WHERE photo_path IN (",
                                    paths, first, n);
    if (!st) return st.take_error();
    return sqlite::for_each_row(*st, [&](const Statement& row) -> core::Status {
      std::int64_t id = 0;
      if (auto s = row.read(0, id); !s) return s;
      affected.insert(id);
      return {};
    });
  });
  if (!found) return found.take_error();

  // This count is the return value. Memberships removed further down, when a group is left with
  // one photo, are not added: taking a out of {a, b} returns 1.
  auto total = sqlite::run_in_chunks(db_, "DELETE FROM similarity_group_photos WHERE photo_path IN (", paths);
  if (!total) return total;

  const std::vector<std::int64_t> ids(affected.begin(), affected.end());
  // GROUP BY gives no row for a group that lost all its members, so an id absent from this map
  // means a count of 0.
  std::map<std::int64_t, std::int64_t> counts;
  auto counted = sqlite::for_each_chunk(ids.size(), [&](std::size_t first, std::size_t n) -> core::Status {
    auto st = Statement::prepare(db_, "SELECT group_id, COUNT(*) FROM similarity_group_photos WHERE group_id IN (" +
                                          sqlite::placeholders(n) + ") GROUP BY group_id");
    if (!st) return st.take_error();
    // SQLite numbers parameters from 1, while the ids are indexed from 0.
    for (std::size_t k = 0; k < n; ++k)
      if (auto s = st->bind(static_cast<int>(k + 1), ids[first + k]); !s) return s;
    return sqlite::for_each_row(*st, [&](const Statement& row) -> core::Status {
      std::int64_t id = 0, count = 0;
      if (auto s = row.read(0, id, count); !s) return s;
      counts[id] = count;
      return {};
    });
  });
  if (!counted) return counted.take_error();

  for (std::int64_t id : ids) {
    const std::int64_t count = counts.count(id) ? counts[id] : 0;
    // Taking a out of {a, b, c} leaves 2, so the group stays with photo_count 2; taking out a and
    // b leaves 1, so the group and its last membership go.
    if (count >= 2) {
      if (auto s = sqlite::exec(db_, "UPDATE similarity_groups SET photo_count = ?1 WHERE id = ?2", count, id); !s)
        return s.take_error();
    } else {
      // A group of one is no group: it goes with its last membership.
      for (const char* sql : {"DELETE FROM similarity_group_photos WHERE group_id = ?1",
                              "DELETE FROM similarity_groups WHERE id = ?1"})
        if (auto s = sqlite::exec(db_, sql, id); !s) return s.take_error();
    }
  }
  if (auto s = tx->commit(); !s) return s.take_error();
  return *total;
}

// Memberships go before the groups they refer to. The two deletes share no transaction here, so if
// the second fails the groups remain without members.
core::Status Database::clear_similarity_groups() {
  if (auto s = sqlite::exec(db_, "DELETE FROM similarity_group_photos"); !s) return s;
  return sqlite::exec(db_, "DELETE FROM similarity_groups");
}

// Each statement stands alone, so a failure leaves the tables before it already emptied. VACUUM
// cannot run inside a transaction, so the caller must not hold one open on this connection.
core::Status Database::clear_scan_results(ClearScope scope) {
  // Only these two settings describe the scan's groups; the other keys are kept.
  for (const char* sql : {"DELETE FROM photos", "DELETE FROM similarity_pairs",
                          "DELETE FROM similarity_group_photos", "DELETE FROM similarity_groups",
                          "DELETE FROM settings WHERE key IN ('similarity_threshold', 'similarity_groups_pending')"}) {
    if (auto s = sqlite::exec(db_, sql); !s) return s;
  }
  if (scope == ClearScope::Everything) {
    // Emptied before VACUUM, so that the space it frees is given back as well.
    if (auto s = sqlite::exec(db_, "DELETE FROM scan_metadata"); !s) return s;
    if (auto s = sqlite::exec(db_, "VACUUM"); !s) return s;
  } else {
    // Only shrinks the file; a scan goes on without it.
    (void)sqlite::exec(db_, "VACUUM");
  }
  return {};
}

}  // namespace engine::database
