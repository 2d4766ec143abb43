#include <string>
#include <vector>

#include "commands/register.h"
#include "commands/reply.h"
#include "previews/previews.h"
#include "previews/thumbnails.h"

namespace commands {

namespace {

core::Reply get_thumbnail(const core::CommandCall& call) {
  auto path = call.arg<std::string>("path");
  if (!path) return path.take_error();
  return answer(previews::get_thumbnail(*path));
}

core::Reply get_thumbnails_batch(const core::CommandCall& call) {
  auto paths = call.arg<std::vector<std::string>>("paths");
  if (!paths) return paths.take_error();
  core::Json out = core::Json::object();
  for (auto& [path, bytes] : previews::get_thumbnails_batch(*paths)) out[path] = std::move(bytes);
  return out;
}

core::Reply get_full_image(const core::CommandCall& call) {
  auto path = call.arg<std::string>("path");
  if (!path) return path.take_error();
  return answer(previews::get_full_image(*path));
}

}  // namespace

void register_preview_commands(core::CommandTable& table) {
  table.set("get_thumbnail", get_thumbnail);
  table.set("get_thumbnails_batch", get_thumbnails_batch);
  table.set("get_full_image", get_full_image);
}

}  // namespace commands
