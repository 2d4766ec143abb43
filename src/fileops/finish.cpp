/*
 * Settles the store after the files have been acted on and turns the collected errors into the
 * answer. finish_file_op works on copies of the state's lists, so the workers must have merged
 * their last chunk before it is called.
 */
#include "fileops/finish.h"

namespace fileops {

std::vector<std::string> remove_records(engine::database::Database& db, const std::vector<std::string>& paths) {
  std::vector<std::string> lines;
  if (auto r = db.delete_photos_batch(paths); !r) lines.push_back("Batch DB delete error: " + r.error());
  if (auto r = db.delete_similarity_pairs_for_photos(paths); !r)
    lines.push_back("Batch similarity pairs delete error: " + r.error());
  if (auto r = db.remove_photo_from_similarity_groups(paths); !r)
    lines.push_back("Batch similarity groups update error: " + r.error());
  return lines;
}

void log_file_action(engine::database::Database& db, const std::string& action_type, std::uint64_t file_count,
                     std::uint64_t success_count, std::uint64_t failed_count,
                     const std::optional<std::string>& destination) {
  std::optional<std::string> scan_type, scan_mode;
  // Two tests: the read succeeded, and it found a scan. Otherwise both labels stay empty.
  if (auto meta = db.get_scan_metadata(); meta && meta->has_value()) {
    scan_type = (*meta)->scan_type;
    scan_mode = (*meta)->scan_mode;
  }
  (void)db.log_action(action_type, static_cast<std::int64_t>(file_count), static_cast<std::int64_t>(success_count),
                      static_cast<std::int64_t>(failed_count), destination, scan_type, scan_mode);
}

core::Status finish_file_op(engine::database::Database& db, FileOpState& state, core::EventSink& events,
                            const std::string& action_type, std::uint64_t total,
                            const std::optional<std::string>& destination) {
  const auto handled = state.handled_copy();
  if (!handled.empty())
    for (auto& line : remove_records(db, handled)) state.add_error(std::move(line));
  // Copied after the clean-up so that its failures count too: 2 failed files and 1 failed store
  // step are logged as 3 failures.
  const auto errors = state.errors_copy();
  const std::uint64_t succeeded = state.succeeded.load();

  log_file_action(db, action_type, total, succeeded, errors.size(), destination);
  // 500 successes skip this and 501 run it; a failed VACUUM changes neither the error list nor the
  // answer.
  if (succeeded > kVacuumAbove) (void)db.execute("VACUUM");
  events.emit(kCompleteEvent, nullptr);
  if (errors.empty()) return core::Status::success();
  return core::error(failure_text(errors));
}

}  // namespace fileops
