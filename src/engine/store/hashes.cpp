// Hash columns: what still needs hashing, writing results, and the exact-duplicate queries.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>

#include <tbb/parallel_for.h>

#include "core/pools.h"
#include "core/sqlite_statement.h"
#include "engine/store/database.h"
#include "engine/store/metadata_row.h"
#include "engine/store/same_file.h"

namespace engine::database {

namespace sqlite = core::sqlite;
using sqlite::Statement;

namespace {

// Photos whose fingerprint is shared and whose whole contents were confirmed equal.
constexpr const char* kConfirmed =
    "file_hash IS NOT NULL AND file_hash != '' AND content_hash IS NOT NULL AND content_hash != ''";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Writes (path, text) pairs with `sql` (?1 = text, ?2 = path), skipping empty texts.
core::Result<std::uint64_t> write_pairs(sqlite3* db, const char* sql, const Pairs& items) {
  if (items.empty()) return std::uint64_t{0};
  return sqlite::run_batch(db, sql, items, [](const auto& item) { return !item.second.empty(); },
                           [](const auto& item) { return std::tie(item.second, item.first); });
}

// Gives every group of one file_hash a distinct key: the fingerprint alone when it has one group,
// else fingerprint + "-" + the shortest digest prefix (8 digits or more) that tells them apart.
void assign_keys(std::vector<DuplicateGroup>& groups, const std::vector<std::string_view>& file_hashes,
                 const std::vector<std::string_view>& digests) {
  for (std::size_t i = 0; i < groups.size();) {
    std::size_t j = i;
    while (j < groups.size() && file_hashes[j] == file_hashes[i]) ++j;
    if (j - i == 1) {
      groups[i].hash_key = file_hashes[i];
    } else {
      std::size_t len = 8;
      for (;; ++len) {
        std::vector<std::string_view> prefixes;
        for (std::size_t k = i; k < j; ++k) prefixes.push_back(digests[k].substr(0, len));
        std::sort(prefixes.begin(), prefixes.end());
        bool longest = std::all_of(digests.begin() + i, digests.begin() + j,
                                   [&](std::string_view d) { return d.size() <= len; });
        if (std::adjacent_find(prefixes.begin(), prefixes.end()) == prefixes.end() || longest) break;
      }
      for (std::size_t k = i; k < j; ++k) {
        groups[k].hash_key.assign(file_hashes[k]);
        groups[k].hash_key += '-';
        groups[k].hash_key += digests[k].substr(0, len);
      }
    }
    i = j;
  }
}

}  // namespace

core::Result<std::vector<std::string>> Database::get_unhashed_photos(bool similarity_needed) {
  auto st = Statement::prepare(db_, similarity_needed
                                        ? "SELECT path FROM photos WHERE ahash_hex IS NULL ORDER BY id"
                                        : "SELECT path FROM photos WHERE file_hash IS NULL ORDER BY id");
  if (!st) return st.take_error();
  return sqlite::collect_texts(*st);
}

core::Result<std::uint64_t> Database::update_hashes_batch(const std::vector<PhotoHashes>& items) {
  if (items.empty()) return std::uint64_t{0};
  // A changed fingerprint voids the confirmation of the old contents.
  return sqlite::run_batch(db_,
      "UPDATE photos SET file_hash = ?1, ahash_hex = ?2, histogram = ?3, "
      "content_hash = CASE WHEN file_hash IS ?1 THEN content_hash ELSE NULL END WHERE path = ?4",
      items, [](const PhotoHashes& item) { return !item.ahash_hex.empty(); },
      [](const PhotoHashes& item) { return std::tie(item.file_hash, item.ahash_hex, item.histogram, item.path); });
}

core::Result<std::uint64_t> Database::update_file_hashes_batch(const Pairs& items) {
  return write_pairs(db_,
                     "UPDATE photos SET file_hash = ?1, "
                     "content_hash = CASE WHEN file_hash IS ?1 THEN content_hash ELSE NULL END "
                     "WHERE path = ?2",
                     items);
}

core::Result<std::vector<std::string>> Database::get_content_hash_candidates() {
  auto st = Statement::prepare(db_,
      "SELECT path FROM photos WHERE content_hash IS NULL AND file_hash IN ("
      "SELECT file_hash FROM photos WHERE file_hash IS NOT NULL AND file_hash != '' "
      "GROUP BY file_hash HAVING COUNT(*) >= 2) ORDER BY path");
  if (!st) return st.take_error();
  return sqlite::collect_texts(*st);
}

core::Result<std::uint64_t> Database::update_content_hashes_batch(const Pairs& items) {
  return write_pairs(db_, "UPDATE photos SET content_hash = ?1 WHERE path = ?2", items);
}

core::Result<std::vector<HashedPhoto>> Database::get_all_with_hashes() {
  auto st = Statement::prepare(db_, std::string("SELECT ahash_hex, histogram, ") + kMetadataColumns +
                                        " FROM photos WHERE ahash_hex IS NOT NULL ORDER BY id");
  if (!st) return st.take_error();
  std::vector<HashedPhoto> out;
  auto s = sqlite::for_each_row(*st, [&](const Statement& row) -> core::Status {
    HashedPhoto& h = out.emplace_back();
    if (auto s = row.read(0, h.ahash_hex); !s) return s;
    if (auto s = read_metadata(row, 2, h.metadata); !s) return s;
    h.path = h.metadata.path;
    if (auto histogram = row.text_view(1)) h.histogram = *histogram;
    return {};
  });
  if (!s) return s.take_error();
  return out;
}

namespace {

// The exact groups, keyless, in (file_hash, content_hash) order, with the fingerprint and digest
// of each (views into `texts`, which keeps its buffer when moved); stops after the first group
// when `first_only`.
struct ExactGroups {
  std::vector<char> texts;
  std::vector<DuplicateGroup> groups;
  std::vector<std::string_view> file_hashes, digests;
};

// The first eight bytes of `text` as a number that orders as the bytes do (zeros past its end):
// two texts whose numbers differ compare as their numbers do.
std::uint64_t leading_bytes(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < 8; ++i) n = n << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return n;
}

// Keeps one record of each file in every group (on the worker pool: a file-system look-up per
// photo), then drops the groups left with fewer than two photos.
void drop_groups_of_one_file(ExactGroups& read) {
  auto& groups = read.groups;
  core::worker_pool().execute([&] {
    tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t i) { keep_one_record_per_file(groups[i].photos); });
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].photos.size() < 2) continue;
    if (kept != i) {
      groups[kept] = std::move(groups[i]);
      read.file_hashes[kept] = read.file_hashes[i];
      read.digests[kept] = read.digests[i];
    }
    ++kept;
  }
  groups.resize(kept);
  read.file_hashes.resize(kept);
  read.digests.resize(kept);
}

core::Result<ExactGroups> read_exact_groups(sqlite3* db, bool first_only) {
  // Sorted here rather than by SQLite: its sorter costs several times the read on a large library.
  // Texts compare bytewise either way, so the order is the same.
  auto st = Statement::prepare(db, std::string("SELECT file_hash, content_hash, ") + kMetadataColumns +
                                       " FROM photos WHERE " + kConfirmed);
  if (!st) return st.take_error();
  // Every row's fingerprint and digest go into one buffer, back to back, rather than into two
  // strings of their own: tens of thousands of rows.
  ExactGroups out;
  struct Row {
    std::size_t at;
    std::size_t file_hash_size, digest_size;
    ImageMetadata photo;
  };
  std::vector<Row> rows;
  auto read = sqlite::for_each_row(*st, [&](const Statement& row) -> core::Status {
    std::string_view file_hash, digest;
    if (auto s = row.read(0, file_hash, digest); !s) return s;
    Row& r = rows.emplace_back(Row{out.texts.size(), file_hash.size(), digest.size(), {}});
    out.texts.insert(out.texts.end(), file_hash.begin(), file_hash.end());
    out.texts.insert(out.texts.end(), digest.begin(), digest.end());
    return read_metadata(row, 2, r.photo);
  });
  if (!read) return read.take_error();
  const auto file_hash = [&](const Row& r) { return std::string_view(out.texts.data() + r.at, r.file_hash_size); };
  const auto digest = [&](const Row& r) {
    return std::string_view(out.texts.data() + r.at + r.file_hash_size, r.digest_size);
  };
  // Most comparisons are settled by the fingerprints' first eight bytes, kept next to the row
  // pointers: the rows and their texts are megabytes apart, and reaching them for every
  // comparison costs more than the comparing.
  struct Entry {
    std::uint64_t head;
    Row* row;
  };
  std::vector<Entry> order(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order[i] = {leading_bytes(file_hash(rows[i])), &rows[i]};
  std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (int c = file_hash(*a.row).compare(file_hash(*b.row))) return c < 0;
    if (int c = digest(*a.row).compare(digest(*b.row))) return c < 0;
    return a.row->photo.path < b.row->photo.path;
  });

  for (std::size_t i = 0; i < order.size();) {
    const Row& first = *order[i].row;
    std::size_t end = i + 1;
    while (end < order.size() && order[end].head == order[i].head && file_hash(*order[end].row) == file_hash(first) &&
           digest(*order[end].row) == digest(first))
      ++end;
    if (end - i >= 2) {
      DuplicateGroup group;
      group.photos.reserve(end - i);
      for (std::size_t k = i; k < end; ++k) group.photos.push_back(std::move(order[k].row->photo));
      // Only the members of a candidate group are looked up on disk; when every group is wanted,
      // the look-ups run together afterwards.
      if (first_only) keep_one_record_per_file(group.photos);
      if (group.photos.size() >= 2) {
        out.groups.push_back(std::move(group));
        out.file_hashes.push_back(file_hash(first));
        out.digests.push_back(digest(first));
        if (first_only) return out;
      }
    }
    i = end;
  }
  if (!first_only) drop_groups_of_one_file(out);
  return out;
}

}  // namespace

core::Result<std::vector<DuplicateGroup>> Database::get_exact_duplicates() {
  auto read = read_exact_groups(db_, false);
  if (!read) return read.take_error();
  auto& groups = read->groups;
  assign_keys(groups, read->file_hashes, read->digests);
  // Keys mostly come in order already: the check costs far less than the sort.
  const auto by_key = [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.hash_key < b.hash_key; };
  if (!std::is_sorted(groups.begin(), groups.end(), by_key)) std::stable_sort(groups.begin(), groups.end(), by_key);
  return std::move(groups);
}

core::Result<bool> Database::has_exact_duplicate_groups() {
  auto n = sqlite::single_integer(db_,
      std::string("SELECT EXISTS(SELECT 1 FROM photos WHERE ") + kConfirmed +
          " GROUP BY file_hash, content_hash HAVING COUNT(*) >= 2)");
  if (!n) return n.take_error();
  if (*n == 0) return false;
  // A candidate group may hold records of one file only, which is no group.
  auto read = read_exact_groups(db_, true);
  if (!read) return read.take_error();
  return !read->groups.empty();
}

core::Result<std::optional<PhotoDebugInfo>> Database::get_photo_debug_info(const std::string& path) {
  auto st = Statement::prepare(db_, std::string("SELECT ") + kMetadataColumns +
                                        ", file_hash, ahash_hex, histogram FROM photos WHERE path = ?1");
  if (!st) return st.take_error();
  if (auto s = st->bind_values(path); !s) return s.take_error();
  auto row = st->step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<PhotoDebugInfo>{};
  PhotoDebugInfo d;
  if (auto s = read_metadata(*st, 0, d.photo); !s) return s.take_error();
  d.file_hash = st->lenient_text(8);
  d.ahash_hex = st->lenient_text(9);
  d.histogram = st->lenient_text(10);
  return std::optional<PhotoDebugInfo>(std::move(d));
}

}  // namespace engine::database
