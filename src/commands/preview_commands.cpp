/*
 * Answers thumbnails and large images by path from the previews module; these bodies do not open
 * the photo store themselves.
 */
#include <string>
#include <vector>

#include "commands/register.h"
#include "commands/reply.h"
#include "previews/previews.h"
#include "previews/thumbnails.h"

namespace commands {

void register_preview_commands(core::CommandTable& table) {
  table.set("get_thumbnail", with_args<std::string>({"path"}, [](const CommandCall&, const std::string& path) {
    return answer(previews::get_thumbnail(path));
  }));
  table.set("get_thumbnails_batch", with_args<Paths>({"paths"}, [](const CommandCall&, const Paths& paths) {
    // Starts as an object, so an empty batch answers {} rather than null. Each path becomes a key
    // and its bytes are moved, not copied, into the value.
    Json out = Json::object();
    for (auto& [path, bytes] : previews::get_thumbnails_batch(paths)) out[path] = std::move(bytes);
    return Reply(std::move(out));
  }));
  table.set("get_full_image", with_args<std::string>({"path"}, [](const CommandCall&, const std::string& path) {
    return answer(previews::get_full_image(path));
  }));
}

}  // namespace commands
