#pragma once
// The common end of delete_files and move_files, after every chunk has run: remove the handled
// paths' records, log the action, compact after large removals, send "file-op-complete", answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/result.h"
#include "engine/store/database.h"
#include "fileops/file_op.h"

namespace fileops {

// Compaction runs only when more than this many files were acted on.
inline constexpr std::uint64_t kVacuumAbove = 500;

// Removes the photo rows, similarity pairs and group memberships of `paths`, each step run whatever
// the one before did. Answers one clean-up line per failed step.
std::vector<std::string> remove_records(engine::database::Database& db, const std::vector<std::string>& paths);

// Writes one history entry, labelled with the stored scan's type and mode when there is one.
// A failure to write is ignored.
void log_file_action(engine::database::Database& db, const std::string& action_type, std::uint64_t file_count,
                     std::uint64_t success_count, std::uint64_t failed_count,
                     const std::optional<std::string>& destination);

// Runs the store clean-up on `state`'s handled paths (failures become error lines), writes the
// history entry and answers null or "Some files failed:" with every line.
core::Status finish_file_op(engine::database::Database& db, FileOpState& state, core::EventSink& events,
                            const std::string& action_type, std::uint64_t total,
                            const std::optional<std::string>& destination);

}  // namespace fileops
