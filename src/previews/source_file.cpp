/*
 * Screens a photo's path by its metadata alone, without opening the file.
 */
#include "previews/source_file.h"

#include <sys/stat.h>

#include "core/regular_file.h"

namespace previews {

core::Status check_source_file(const std::string& path) {
  struct stat st;
  // c_str() would end at an embedded NUL, so stat would examine a different, shorter path.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
    return core::error(core::ErrorKind::NotFound, "File not found");
  return core::check_regular_file_mode(st.st_mode);
}

}  // namespace previews
