/*
 * Tries the environment, then the user database entry of the process's real user id.
 */
#include "core/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace core {

std::optional<std::string> home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to report.
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw;
  passwd* found = nullptr;
  // A return of 0 with found still null means no entry; pw_dir points into buf, hence the copy.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}

}  // namespace core
