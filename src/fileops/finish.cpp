#include "fileops/finish.h"

namespace fileops {

core::Status finish_file_op(engine::database::Database& db, FileOpState& state, core::EventSink& events,
                            const std::string& action_type, std::uint64_t total,
                            const std::optional<std::string>& destination) {
  const auto handled = state.handled_copy();
  if (!handled.empty()) {
    if (auto r = db.delete_photos_batch(handled); !r) state.add_error("Batch DB delete error: " + r.error());
    if (auto r = db.delete_similarity_pairs_for_photos(handled); !r)
      state.add_error("Batch similarity pairs delete error: " + r.error());
    if (auto r = db.remove_photo_from_similarity_groups(handled); !r)
      state.add_error("Batch similarity groups update error: " + r.error());
  }
  const auto errors = state.errors_copy();
  const std::uint64_t succeeded = state.succeeded.load();

  std::optional<std::string> scan_type, scan_mode;
  if (auto meta = db.get_scan_metadata(); meta && meta->has_value()) {
    scan_type = (*meta)->scan_type;
    scan_mode = (*meta)->scan_mode;
  }
  (void)db.log_action(action_type, static_cast<std::int64_t>(total), static_cast<std::int64_t>(succeeded),
                      static_cast<std::int64_t>(errors.size()), destination, scan_type, scan_mode);
  if (succeeded > kVacuumAbove) (void)db.execute("VACUUM");
  events.emit(kCompleteEvent, nullptr);
  if (errors.empty()) return core::Status::success();
  return core::error(failure_text(errors));
}

}  // namespace fileops
