#include "fileops/open.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/os_error.h"
#include "fileops/presence.h"
#include "platform/opener.h"

namespace fileops {

namespace {
core::Status check_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return core::error(kNulPathText);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return core::error(core::os_error_text(errno));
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
