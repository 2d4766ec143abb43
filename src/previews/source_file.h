#pragma once
// The photo file a thumbnail or a large preview is made from.
#include <string>

#include "core/result.h"

namespace previews {

// "File not found" when the path holds a NUL byte or names nothing; a FIFO, device, socket or
// folder named like a photo is refused before any reader opens it.
core::Status check_source_file(const std::string& path);

}  // namespace previews
