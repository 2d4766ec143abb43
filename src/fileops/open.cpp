/*
 * Checks a path with stat before handing it to the platform's opener, whose status is returned
 * unchanged.
 */
#include "fileops/open.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/os_error.h"
#include "core/path_arg.h"
#include "platform/opener.h"

namespace fileops {

namespace {
// stat follows symbolic links, so a link whose target is missing is refused with the system's
// error.
core::Status check_exists(const std::string& path) {
  if (auto s = core::check_path(path); !s) return s;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return core::os_error(errno);
  return core::Status::success();
}
}  // namespace

core::Status open_file(const std::string& path) {
  if (auto s = check_exists(path); !s) return s;
  return platform::open_with_default_app(path);
}

core::Status reveal_in_explorer(const std::string& path) {
  if (auto s = check_exists(path); !s) return s;
  return platform::reveal_in_folder(path);
}

}  // namespace fileops
