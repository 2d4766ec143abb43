#pragma once
// The common end of delete_files and move_files, after every chunk has run: remove the handled
// paths' records, log the action, compact after large removals, send "file-op-complete", answer.
#include <cstdint>
#include <optional>
#include <string>

#include "core/events.h"
#include "core/result.h"
#include "engine/database.h"
#include "fileops/file_op.h"

namespace fileops {

// Compaction runs only when more than this many files were acted on.
inline constexpr std::uint64_t kVacuumAbove = 500;

// Runs the store clean-up on `state`'s handled paths (failures become error lines), writes the
// history entry and answers null or "Some files failed:" with every line.
core::Status finish_file_op(engine::database::Database& db, FileOpState& state, core::EventSink& events,
                            const std::string& action_type, std::uint64_t total,
                            const std::optional<std::string>& destination);

}  // namespace fileops
