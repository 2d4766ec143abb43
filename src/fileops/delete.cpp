/*
 * Deletes files in parallel, then brings the store into line with what happened on disk.
 * delete_files loads the guard before it touches a file; run_per_file then gives each path to
 * delete_one, which sorts it into its chunk's handled or error list. finish_file_op works from
 * those merged lists, so it has to come last.
 */
#include "fileops/delete.h"

#include <unistd.h>

#include <cerrno>

#include "core/cancel.h"
#include "core/closing.h"
#include "core/os_error.h"
#include "engine/store/database.h"
#include "fileops/file_op.h"
#include "fileops/finish.h"
#include "fileops/presence.h"
#include "fileops/same_file_guard.h"
#include "platform/trash.h"

namespace fileops {

namespace {

core::Status remove_one(const std::string& path, bool permanent) {
  if (!permanent) return platform::move_to_trash(path);
  // unlink refuses folders (EISDIR), so a marked folder is never emptied by accident.
  if (::unlink(path.c_str()) != 0) return core::os_error(errno);
  return core::Status::success();
}

void delete_one(const std::string& path, bool permanent, const SameFileGuard& guard, ChunkResult& out) {
  auto presence = check_presence(path);
  if (!presence) {
    out.errors.push_back(error_line(path, presence.error()));
  } else if (*presence == Presence::Gone) {
    // Handled but not counted in `succeeded`: with 3 paths, 1 of them gone and 2 deleted, 3
    // records are removed and 2 successes logged.
    out.handled.push_back(path);
  } else if (guard.holds_back(path)) {
    out.errors.push_back(error_line(path, kSameFileText));
  } else if (auto s = remove_one(path, permanent); s) {
    out.handled.push_back(path);
    ++out.succeeded;
  } else {
    out.errors.push_back(error_line(path, s.error()));
  }
}

}  // namespace

core::Status delete_files(const std::vector<std::string>& paths, bool permanent, engine::database::Database& db,
                          core::EventSink& events, const FileGate& gate) {
  core::FileActionScope running;
  if (!running) return core::cancelled_error();
  auto guard = SameFileGuard::load(db, paths);
  if (!guard) return guard.take_error();

  FileOpState state;
  {
    // The inner scope ends the progress thread before finish_file_op runs, so no progress event
    // can follow "file-op-complete".
    ProgressReporter progress(events, state, paths.size(), "Processing {} files...");
    run_per_file(paths, state, gate, [&](const std::string& path, ChunkResult& out) {
      delete_one(path, permanent, *guard, out);
    });
    progress.finish();
  }
  return finish_file_op(db, state, events, permanent ? "delete" : "recycle", paths.size(), std::nullopt);
}

}  // namespace fileops
