/*
 * Sorts the outcome of one stat call into present, gone or error, and formats the error line of a
 * file.
 */
#include "fileops/presence.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/os_error.h"
#include "core/path_arg.h"

namespace fileops {

core::Result<Presence> check_presence(const std::string& path) {
  if (path.find('\0') != std::string::npos) return core::error(core::ErrorKind::InvalidArgument, core::kNulPathText);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return Presence::Present;
  const int err = errno;
  // ENOTDIR means a component before the last is not a folder.
  if (err == ENOENT || err == ENOTDIR) return Presence::Gone;
  return core::os_error(err);
}

std::string error_line(const std::string& path, const std::string& text) { return path + ": " + text; }

}  // namespace fileops
