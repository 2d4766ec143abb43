#include <string>
#include <vector>

#include "commands/register.h"
#include "commands/reply.h"
#include "fileops/album.h"
#include "fileops/delete.h"
#include "fileops/move_files.h"
#include "fileops/open.h"

namespace commands {

namespace {

core::Reply delete_files(const core::CommandCall& call) {
  auto paths = call.arg<std::vector<std::string>>("paths");
  if (!paths) return paths.take_error();
  auto permanent = call.arg<bool>("permanent");
  if (!permanent) return permanent.take_error();
  return answer_null(fileops::delete_files(*paths, *permanent, call.events));
}

core::Reply move_files(const core::CommandCall& call) {
  auto paths = call.arg<std::vector<std::string>>("paths");
  if (!paths) return paths.take_error();
  auto target = call.arg<std::string>("targetDir");
  if (!target) return target.take_error();
  return answer_null(fileops::move_files(*paths, *target, call.events));
}

core::Reply open_file(const core::CommandCall& call) {
  auto path = call.arg<std::string>("path");
  if (!path) return path.take_error();
  return answer_null(fileops::open_file(*path));
}

core::Reply reveal_in_explorer(const core::CommandCall& call) {
  auto path = call.arg<std::string>("path");
  if (!path) return path.take_error();
  return answer_null(fileops::reveal_in_explorer(*path));
}

core::Reply add_photos_to_duplicates_album(const core::CommandCall& call) {
  auto paths = call.arg<std::vector<std::string>>("paths");
  if (!paths) return paths.take_error();
  auto n = fileops::add_photos_to_duplicates_album(*paths);
  if (!n) return n.take_error();
  return core::Json(*n);
}

}  // namespace

void register_fileops_commands(core::CommandTable& table) {
  table.set("delete_files", delete_files);
  table.set("move_files", move_files);
  table.set("add_photos_to_duplicates_album", add_photos_to_duplicates_album);
  table.set("open_file", open_file);
  table.set("reveal_in_explorer", reveal_in_explorer);
}

}  // namespace commands
