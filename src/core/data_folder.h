#pragma once
// The per-user data folder that holds library.db and the web view's storage.
#include <filesystem>

#include "core/result.h"

namespace core {

inline constexpr const char* kAppIdentifier = "com.kem.marlowquint";

// $XDG_DATA_HOME (when absolute) or ~/.local/share, joined with the identifier. Does not create it.
// Fails with "unknown path" when no home folder can be found.
Result<std::filesystem::path> data_folder();

}  // namespace core
