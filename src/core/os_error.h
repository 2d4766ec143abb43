#pragma once
// Operating-system errors as the user sees them: "No such file or directory (os error 2)".
#include <string>
#include <system_error>

#include "core/result.h"

namespace core {

std::string os_error_text(int errnum);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

// The error with that text: NotFound for a missing file or folder, else Io.
Error os_error(int errnum);
inline Error os_error(const std::error_code& ec) { return os_error(ec.value()); }

}  // namespace core
