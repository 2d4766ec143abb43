/*
 * Connects the file commands to the fileops module and turns its answers into replies. Deleting
 * and moving take an open photo store and the caller's event sink; opening and revealing need only
 * a path. Commands with nothing to report answer null on success, and errors come back as text.
 */
#include <string>
#include <vector>

#include "commands/register.h"
#include "commands/reply.h"
#include "core/path_arg.h"
#include "fileops/album.h"
#include "fileops/delete.h"
#include "fileops/move_files.h"
#include "fileops/open.h"

namespace commands {

using core::PathArg;

void register_fileops_commands(core::CommandTable& table) {
  table.set("delete_files", with_store<Paths, bool>({"paths", "permanent"},
      [](const CommandCall& call, Database& db, const Paths& paths, bool permanent) {
        return answer_null(fileops::delete_files(paths, permanent, db, call.events));
      }));
  table.set("move_files", with_store<Paths, PathArg>({"paths", "targetDir"},
      [](const CommandCall& call, Database& db, const Paths& paths, const PathArg& target) {
        return answer_null(fileops::move_files(paths, target.text, db, call.events));
      }));
  // Uses with_args, not with_store: the album code receives open_photo_store itself and does the
  // opening, so a store error does not end the command before that code runs.
  table.set("add_photos_to_duplicates_album", with_args<Paths>({"paths"}, [](const CommandCall&, const Paths& paths) {
    return answer(fileops::add_photos_to_duplicates_album(paths, engine::database::open_photo_store));
  }));
  table.set("open_file", with_args<PathArg>({"path"}, [](const CommandCall&, const PathArg& path) {
    return answer_null(fileops::open_file(path.text));
  }));
  table.set("reveal_in_explorer", with_args<PathArg>({"path"}, [](const CommandCall&, const PathArg& path) {
    return answer_null(fileops::reveal_in_explorer(path.text));
  }));
}

}  // namespace commands
