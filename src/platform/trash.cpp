#include "platform/trash.h"

#include <gio/gio.h>

#include <memory>

namespace platform {

core::Status move_to_trash(const std::string& path) {
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
  GError* err = nullptr;
  if (g_file_trash(file.get(), nullptr, &err)) return core::Status::success();
  std::string text = err && err->message ? err->message : "Failed to move the item to the Trash";
  if (err) g_error_free(err);
  return core::error(text);
}

}  // namespace platform
