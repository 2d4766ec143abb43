#pragma once
// YCbCr to RGB exactly as libheif converts a picture that carries no colour matrix of its own:
// full range, BT.601 coefficients, each chroma sample used as it stands for its 2 × 2 pixels, the
// sums taken in single precision and rounded half away from zero. Pictures decoded without libheif
// then carry the very pixels (and so the fingerprints) that libheif gives.
#include <cstdint>

namespace engine::image {

// One pixel's R, G and B.
void ycbcr_to_rgb(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t* rgb);

// One row of a 4:2:0 picture: `width` luma samples and (width + 1) / 2 of each chroma, into
// width × 3 bytes.
void ycbcr420_row_to_rgb(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint32_t width,
                         std::uint8_t* rgb);

}  // namespace engine::image
