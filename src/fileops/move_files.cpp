/*
 * Checks for closing, loads the guard and prepares the folder before the first file, so a failure
 * there returns with nothing moved. run_per_file then gives each path to the lambda, which records
 * its outcome in the chunk it is handed. One StemCounters serves the whole call, and
 * finish_file_op receives the state last.
 */
#include "fileops/move_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "core/cancel.h"
#include "core/closing.h"
#include "core/os_error.h"
#include "core/path_arg.h"
#include "engine/store/database.h"
#include "fileops/file_op.h"
#include "fileops/finish.h"
#include "fileops/move.h"
#include "fileops/presence.h"
#include "fileops/same_file_guard.h"

namespace fileops {

namespace {

core::Status ensure_folder(const std::string& dir) {
  if (auto s = core::check_path(dir); !s) return s;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return core::Status::success();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return core::os_error(ec);
  return core::Status::success();
}

}  // namespace

core::Status move_files(const std::vector<std::string>& paths, const std::string& target_dir,
                        engine::database::Database& db, core::EventSink& events, bool force_copy,
                        const FileGate& gate, const MoveHooks& hooks) {
  // Declared first, so it is destroyed last, after finish_file_op has returned.
  core::FileActionScope running;
  if (!running) return core::cancelled_error();
  auto guard = SameFileGuard::load(db, paths);
  if (!guard) return guard.take_error();
  if (auto made = ensure_folder(target_dir); !made) return made;

  FileOpState state;
  StemCounters counters;
  const std::filesystem::path dir(target_dir);
  {
    // The inner block destroys the reporter, which refers to state, before state goes to
    // finish_file_op.
    ProgressReporter progress(events, state, paths.size(), "Moving {} files...");
    run_per_file(paths, state, gate, [&](const std::string& path, ChunkResult& out) {
      if (guard->holds_back(path)) {
        out.errors.push_back(error_line(path, kSameFileText));
        return;
      }
      auto moved = move_into_folder(path, dir, counters, force_copy, hooks);
      // SourceGone takes neither branch: with two paths moved and one gone, succeeded gains 2 and
      // errors gains nothing.
      if (!moved) {
        out.errors.push_back(error_line(path, moved.error()));
      } else if (*moved == MoveOutcome::Moved) {
        out.handled.push_back(path);
        ++out.succeeded;
      }
    });
    progress.finish();
  }
  return finish_file_op(db, state, events, "move", paths.size(), target_dir);
}

}  // namespace fileops
