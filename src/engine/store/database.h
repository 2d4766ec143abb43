#pragma once
// The photo store library.db: one SQLite connection per command, opened by the command body with
// open_photo_store() and handed to the modules that work on it.
// Opening creates missing tables, indexes and columns. Every operation answers its value or the
// store's error (SQLite's message, or the access layer's own text).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "engine/store/records.h"

struct sqlite3;

namespace engine::database {

// Which reset clear_scan_results runs.
enum class ClearScope {
  // Before a scan: keeps scan_metadata; a failing VACUUM is ignored.
  BeforeScan,
  // clear_database: also empties scan_metadata; every failure is returned.
  Everything,
};

class Database {
 public:
  // Creates the parent folder (mode 0700) and the file when missing, opens the connection
  // (busy timeout 5 s, foreign keys on) and brings the schema up to date.
  // Errors: "Invalid path: <folder>" when the folder cannot be created, else SQLite's message.
  static core::Result<Database> open(const std::filesystem::path& path);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // The connection, for tests and one-off statements; owned by this object.
  sqlite3* handle() const { return db_; }
  // Runs one statement without parameters, outside any explicit transaction.
  core::Status execute(std::string_view sql);

  // ---- photo records ----
  // Upserts by path (new rows unmarked; an existing row keeps name, mark and hashes). Records whose
  // path is not valid UTF-8 are skipped. Returns the number of records stored.
  core::Result<std::uint64_t> insert_photos_batch(const std::vector<ImageMetadata>& photos);
  // Deletes photos rows only; returns the number deleted.
  core::Result<std::uint64_t> delete_photos_batch(const std::vector<std::string>& paths);
  // Stored paths equal to `folder` or below it (case-sensitive, whole path components only).
  // An empty folder yields every path.
  core::Result<std::vector<std::string>> get_paths_in_folder(std::string_view folder);
  core::Result<std::uint64_t> get_photo_count();
  // Marks one photo (toggle_selection); an unknown path changes nothing.
  core::Status set_selected(const std::string& path, bool selected);
  // Marks many photos in one transaction.
  core::Status set_selected_batch(const std::vector<std::string>& paths, bool selected);
  core::Result<std::vector<std::string>> get_selected_paths();
  core::Status clear_all_selections();
  // Marks exactly `paths` and unmarks every other photo, in one transaction.
  core::Status mark_exactly(const std::vector<std::string>& paths);

  // ---- hashes and exact duplicates ----
  // Paths still lacking ahash_hex (similarity needed) or file_hash (exact mode).
  core::Result<std::vector<std::string>> get_unhashed_photos(bool similarity_needed);
  // Writes file_hash, ahash_hex, histogram; items with an empty ahash_hex are skipped.
  // Returns the number of items written.
  core::Result<std::uint64_t> update_hashes_batch(const std::vector<PhotoHashes>& items);
  // Writes file_hash only (path, file_hash); items with an empty file_hash are skipped.
  core::Result<std::uint64_t> update_file_hashes_batch(
      const std::vector<std::pair<std::string, std::string>>& items);
  // Paths whose non-empty file_hash is shared by 2+ photos and whose content_hash is NULL.
  core::Result<std::vector<std::string>> get_content_hash_candidates();
  // Writes content_hash (path, digest of the whole file); an empty digest is not written.
  core::Result<std::uint64_t> update_content_hashes_batch(
      const std::vector<std::pair<std::string, std::string>>& items);
  // Photos with ahash_hex, in row order, for similarity grouping.
  core::Result<std::vector<HashedPhoto>> get_all_with_hashes();
  // Groups of 2+ photos with equal file_hash and equal, confirmed content_hash; ordered by
  // hash_key, members by path. Of several records naming one file (device and inode) a group
  // keeps the first. Every hash_key is unique.
  core::Result<std::vector<DuplicateGroup>> get_exact_duplicates();
  // True exactly when get_exact_duplicates would answer a group.
  core::Result<bool> has_exact_duplicate_groups();
  // Nothing when no row has that path.
  core::Result<std::optional<PhotoDebugInfo>> get_photo_debug_info(const std::string& path);

  // ---- similarity groups ----
  // Writes groups of 2+ paths with `threshold`, then stores the threshold setting. An empty list
  // writes nothing (threshold untouched). Returns the number of groups written.
  core::Result<std::uint64_t> insert_similarity_groups_batch(
      const std::vector<std::vector<std::string>>& groups, std::uint32_t threshold);
  // Groups in insertion order, "group_<id>", members that still have a photos row, by path;
  // groups left with fewer than 2 such members are omitted.
  core::Result<std::vector<DuplicateGroup>> get_similarity_groups();
  core::Result<bool> has_similarity_groups();
  core::Result<std::uint64_t> delete_similarity_pairs_for_photos(const std::vector<std::string>& paths);
  // Removes the paths from every group; groups left with fewer than 2 members disappear.
  // Returns the number of memberships removed.
  core::Result<std::uint64_t> remove_photo_from_similarity_groups(const std::vector<std::string>& paths);
  // For each of `paths`, the other records it shares a group with: the same non-empty file_hash,
  // or a similarity group. Pairs (path, other record), in no particular order.
  core::Result<std::vector<std::pair<std::string, std::string>>> get_group_companions(
      const std::vector<std::string>& paths);
  // Empties both group tables; the threshold setting stays.
  core::Status clear_similarity_groups();
  // Empties the scan's results (photos, pairs, groups, threshold; scan_metadata for Everything),
  // and runs VACUUM; see ClearScope for how failures count. The thumbnail cache is the caller's.
  core::Status clear_scan_results(ClearScope scope);

  // ---- settings and scan metadata ----
  core::Result<std::optional<std::string>> get_setting(std::string_view key);
  // Empty when nothing is stored. A stored value that is not a JSON array of strings fails with
  // "Invalid parameter name: <reader's message>".
  core::Result<std::vector<std::string>> get_excluded_paths();
  core::Status set_excluded_paths(const std::vector<std::string>& paths);
  // Nothing when absent or not a decimal 32-bit value.
  core::Result<std::optional<std::uint32_t>> get_similarity_threshold();
  core::Status set_similarity_threshold(std::uint32_t threshold);
  // Whether similarity groups are owed: marked before a similar-mode run stores fingerprints,
  // cleared once its groups are stored, so a run whose grouping failed is grouped by the next one.
  core::Result<bool> similarity_groups_pending();
  core::Status set_similarity_groups_pending(bool pending);
  core::Status save_scan_metadata(std::int64_t scan_date, std::string_view scan_type,
                                  std::string_view scan_mode);
  core::Result<std::optional<ScanMetadata>> get_scan_metadata();

  // ---- action history ----
  // Records an action stamped with the current time and keeps the 100 newest entries.
  core::Status log_action(std::string_view action_type, std::int64_t file_count,
                          std::int64_t success_count, std::int64_t failed_count,
                          const std::optional<std::string>& destination,
                          const std::optional<std::string>& scan_type,
                          const std::optional<std::string>& scan_mode);
  // Newest first (timestamp, then id); limit 0 gives none, a negative limit every entry.
  core::Result<std::vector<ActionHistoryEntry>> get_action_history(std::int64_t limit);
  core::Status delete_action_history_item(std::int64_t id);
  core::Status clear_action_history();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// library.db in the data folder, opened with Database::open. Fails with "unknown path" when there
// is no data folder, else with the opening's error.
core::Result<Database> open_photo_store();

}  // namespace engine::database
