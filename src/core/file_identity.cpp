/*
 * Asks stat for the device and inode numbers behind a path.
 */
#include "core/file_identity.h"

#include <sys/stat.h>

namespace core {

std::optional<FileId> file_id(const std::string& path) {
  struct stat st;
  // stat would stop at an embedded NUL and look up a shorter path.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace core
