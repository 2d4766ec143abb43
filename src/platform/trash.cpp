#include "platform/trash.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/os_error.h"
#include "core/regular_file.h"

namespace platform {

core::Status move_to_trash(const std::string& path) {
  // The Trash takes whole folders; a photo action must never carry one off. A symbolic link is
  // trashed itself, never what it points to.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return core::os_error(EISDIR);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return core::error(core::kNotRegularFileText);
  }
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
  GError* err = nullptr;
  if (g_file_trash(file.get(), nullptr, &err)) return core::Status::success();
  std::string text = err && err->message ? err->message : "Failed to move the item to the Trash";
  if (err) g_error_free(err);
  return core::error(text);
}

}  // namespace platform
