#pragma once
// Finds the photo libraries of the current user: Lightroom Classic, Lightroom CC and Photos.
#include <optional>
#include <string>
#include <vector>

#include "library/types.h"

namespace library::detector {

// Three entries (Lightroom Classic, Lightroom CC, Photos) when the home folder is known, else none.
// Only lists one folder and tests two paths; what cannot be read counts as not found.
std::vector<types::DetectedLibrary> detect_libraries();

}  // namespace library::detector
