#pragma once
// Large previews: base64 text of a JPEG at most 2000 pixels on a side, or of a RAW file's largest
// embedded JPEG unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace previews {

inline constexpr std::uint32_t kPreviewBox = 2000;
inline constexpr std::size_t kRawPreviewWindow = 8'388'608;

// Standard base64 with padding.
std::string base64_encode(const std::vector<std::uint8_t>& bytes);

// The preview of one file, made on the calling thread. Errors: "File not found" when the metadata
// cannot be read, else the image library's text.
core::Result<std::string> make_full_image(const std::string& path);

// make_full_image run on the blocking pool; this thread only waits. A worker that ends
// abnormally answers "Image load failed".
core::Result<std::string> get_full_image(const std::string& path);

}  // namespace previews
