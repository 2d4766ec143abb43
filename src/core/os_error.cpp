#include "core/os_error.h"

#include <cerrno>
#include <cstring>

namespace core {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

Error os_error(int errnum) {
  const bool missing = errnum == ENOENT || errnum == ENOTDIR;
  return error(missing ? ErrorKind::NotFound : ErrorKind::Io, os_error_text(errnum));
}

}  // namespace core
