// Temporary bodies until each part of the store lands.
#include "engine/database.h"

namespace engine::database {
namespace {
// Each member below answers through its own return type: the one core::Error converts to
// core::Status as well as to the various core::Result types. A caller therefore sees a failure,
// not an empty list, a 0 or a false that could pass for a real answer from the store.
core::Error todo() { return core::error("not implemented"); }
}  // namespace

// The parameters have no names because the bodies read none of them. Even an empty batch is
// answered with the error, not with a count of 0.
core::Result<std::uint64_t> Database::insert_photos_batch(const std::vector<ImageMetadata>&) { return todo(); }
// remove_records puts this error behind "Batch DB delete error: " as a line of its own and still
// runs its two similarity steps.
core::Result<std::uint64_t> Database::delete_photos_batch(const std::vector<std::string>&) { return todo(); }
core::Result<std::vector<std::string>> Database::get_paths_in_folder(std::string_view) { return todo(); }
core::Result<std::uint64_t> Database::get_photo_count() { return todo(); }
core::Status Database::set_selected(const std::string&, bool) { return todo(); }
core::Status Database::set_selected_batch(const std::vector<std::string>&, bool) { return todo(); }
core::Result<std::vector<std::string>> Database::get_selected_paths() { return todo(); }
core::Status Database::clear_all_selections() { return todo(); }
core::Result<std::vector<std::string>> Database::get_unhashed_photos(bool) { return todo(); }
core::Result<std::uint64_t> Database::update_hashes_batch(const std::vector<PhotoHashes>&) { return todo(); }
core::Result<std::uint64_t> Database::update_file_hashes_batch(const std::vector<std::pair<std::string, std::string>>&) { return todo(); }
core::Result<std::vector<std::string>> Database::get_content_hash_candidates() { return todo(); }
core::Result<std::uint64_t> Database::update_content_hashes_batch(const std::vector<std::pair<std::string, std::string>>&) { return todo(); }
core::Result<std::vector<HashedPhoto>> Database::get_all_with_hashes() { return todo(); }
core::Result<std::vector<DuplicateGroup>> Database::get_exact_duplicates() { return todo(); }
// The flag sits inside the Result: test the Result for success first, then read the bool, or a
// successful false is taken for true.
core::Result<bool> Database::has_exact_duplicate_groups() { return todo(); }
core::Result<std::optional<PhotoDebugInfo>> Database::get_photo_debug_info(const std::string&) { return todo(); }
core::Result<std::uint64_t> Database::insert_similarity_groups_batch(const std::vector<std::vector<std::string>>&, std::uint32_t) { return todo(); }
core::Result<std::vector<DuplicateGroup>> Database::get_similarity_groups() { return todo(); }
core::Result<bool> Database::has_similarity_groups() { return todo(); }
core::Result<std::uint64_t> Database::delete_similarity_pairs_for_photos(const std::vector<std::string>&) { return todo(); }
core::Result<std::uint64_t> Database::remove_photo_from_similarity_groups(const std::vector<std::string>&) { return todo(); }
core::Status Database::clear_similarity_groups() { return todo(); }
core::Status Database::clear_scan_results(ClearScope) { return todo(); }
// Result around optional keeps a failed read apart from a read that found no value.
core::Result<std::optional<std::string>> Database::get_setting(std::string_view) { return todo(); }
core::Result<std::vector<std::string>> Database::get_excluded_paths() { return todo(); }
core::Status Database::set_excluded_paths(const std::vector<std::string>&) { return todo(); }
core::Result<std::optional<std::uint32_t>> Database::get_similarity_threshold() { return todo(); }
core::Status Database::set_similarity_threshold(std::uint32_t) { return todo(); }
core::Status Database::save_scan_metadata(std::int64_t, std::string_view, std::string_view) { return todo(); }
// log_file_action treats a failed read and an empty optional alike: the history entry is written
// without scan type and mode.
core::Result<std::optional<ScanMetadata>> Database::get_scan_metadata() { return todo(); }
// Argument order as log_file_action passes it: action type, file count, success count, failed
// count, destination, scan type, scan mode. Neighbours share a type, so a swapped pair would still
// compile.
core::Status Database::log_action(std::string_view, std::int64_t, std::int64_t, std::int64_t, const std::optional<std::string>&, const std::optional<std::string>&, const std::optional<std::string>&) { return todo(); }
core::Result<std::vector<ActionHistoryEntry>> Database::get_action_history(std::int64_t) { return todo(); }
core::Status Database::delete_action_history_item(std::int64_t) { return todo(); }
core::Status Database::clear_action_history() { return todo(); }

}  // namespace engine::database
