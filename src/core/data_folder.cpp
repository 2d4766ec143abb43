#include "core/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace core {

namespace {
std::filesystem::path home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}
}  // namespace

Result<std::filesystem::path> data_folder() {
  std::filesystem::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
    base = x;
  } else {
    auto home = home_folder();
    if (home.empty()) return error("unknown path");
    base = home / ".local" / "share";
  }
  return base / kAppIdentifier;
}

}  // namespace core
