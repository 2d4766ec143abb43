#pragma once
// Sending a script to the Photos application. Linux has no Photos application, so running a
// script is refused with kPhotosUnavailableText; callers then change nothing.
#include <string>

#include "core/result.h"

namespace platform {

inline constexpr const char* kPhotosUnavailableText = "Adding to a Photos album is only available on macOS";

// Runs `script` against Photos and waits for it; the error is the text to answer as it stands.
core::Status run_photos_script(const std::string& script);

}  // namespace platform
