#pragma once
// Operating-system errors as the user sees them: "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace core {

std::string os_error_text(int errnum);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

}  // namespace core
