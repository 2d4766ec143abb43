// Built with -ffp-contract=off: a fused multiply-add would round differently from libheif.
#include "engine/image/ycbcr.h"

namespace engine::image {
namespace {

// Rounds half away from zero into 0..255. For a float, adding 0.5 in double is exact, so
// truncating the sum rounds exactly as lroundf does; everything below 0.5 ends as 0.
inline std::uint8_t to_sample(float v) {
  const double d = static_cast<double>(v) + 0.5;
  if (d <= 0.0) return 0;
  if (d >= 255.0) return 255;
  return static_cast<std::uint8_t>(static_cast<int>(d));
}

inline void convert(float y, float cb, float cr, std::uint8_t* rgb) {
  rgb[0] = to_sample(y + 1.402f * cr);
  rgb[1] = to_sample(y - 0.344136f * cb - 0.714136f * cr);
  rgb[2] = to_sample(y + 1.772f * cb);
}

}  // namespace

void ycbcr_to_rgb(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t* rgb) {
  convert(static_cast<float>(y), static_cast<float>(cb) - 128.0f, static_cast<float>(cr) - 128.0f, rgb);
}

void ycbcr420_row_to_rgb(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint32_t width,
                         std::uint8_t* rgb) {
  for (std::uint32_t x = 0; x < width; ++x, rgb += 3) {
    const std::uint32_t c = x / 2;
    convert(static_cast<float>(y[x]), static_cast<float>(cb[c]) - 128.0f, static_cast<float>(cr[c]) - 128.0f, rgb);
  }
}

}  // namespace engine::image
