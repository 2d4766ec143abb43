#pragma once
// move_files: marked photos moved into a chosen folder, never replacing a file there, with the
// same progress, record clean-up and history as delete_files.
#include <string>
#include <vector>

#include "core/events.h"
#include "core/result.h"
#include "engine/store/database.h"
#include "fileops/file_op.h"
#include "fileops/move.h"

namespace fileops {

// Creates `target_dir` (with its parents) when missing; its failure is answered alone. Moves each
// path into it (numbered names on clashes); a source that no longer exists is skipped and keeps
// its record; a path whose file is also a kept photo's is held back as in delete_files.
// `db` is the store whose records follow. `force_copy` takes the copy path for every file (for tests).
// Stops before its next file once `gate` refuses, as delete_files does, and like it touches nothing
// when it begins while the application is already closing. `hooks` are the moves' test seams.
core::Status move_files(const std::vector<std::string>& paths, const std::string& target_dir,
                        engine::database::Database& db, core::EventSink& events, bool force_copy = false,
                        const FileGate& gate = open_until_closing, const MoveHooks& hooks = {});

}  // namespace fileops
