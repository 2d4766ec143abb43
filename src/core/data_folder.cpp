/*
 * Builds the path from the environment when it can, and from home_folder() otherwise.
 */
#include "core/data_folder.h"

#include <cstdlib>

#include "core/home_folder.h"

namespace core {

Result<std::filesystem::path> data_folder() {
  std::filesystem::path base;
  // An unset, empty or relative value fails this test and takes the home branch.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
    base = x;
  } else {
    auto home = home_folder();
    if (!home) return error(ErrorKind::NotFound, "unknown path");
    base = std::filesystem::path(*home) / ".local" / "share";
  }
  return base / kAppIdentifier;
}

}  // namespace core
