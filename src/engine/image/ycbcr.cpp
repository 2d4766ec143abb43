// Built with -ffp-contract=off: a fused multiply-add would round differently from libheif.
#include "engine/image/ycbcr.h"

#include <algorithm>
#include <array>

namespace engine::image {
namespace {

constexpr float kRCr = 1.402f, kGCb = 0.344136f, kGCr = 0.714136f, kBCb = 1.772f;

// Rounds half away from zero into 0..255, as lroundf then clamping would; checked for every input.
inline std::uint8_t to_sample(float v) {
  return static_cast<std::uint8_t>(static_cast<int>(std::min(std::max(v + 0.5f, 0.0f), 255.0f)));
}

// Red depends on luma and Cr alone and blue on luma and Cb alone, so both come from tables made
// with the very same sums; green, which needs all three, is summed per pixel.
struct Tables {
  std::array<std::array<std::uint8_t, 256>, 256> red, blue;  // [chroma][luma]
  std::array<float, 256> green_cb, green_cr;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t{};
    for (int c = 0; c < 256; ++c) {
      const float f = static_cast<float>(c) - 128.0f;
      t.green_cb[c] = kGCb * f;
      t.green_cr[c] = kGCr * f;
      for (int y = 0; y < 256; ++y) {
        t.red[c][y] = to_sample(static_cast<float>(y) + kRCr * f);
        t.blue[c][y] = to_sample(static_cast<float>(y) + kBCb * f);
      }
    }
    return t;
  }();
  return t;
}

}  // namespace

void ycbcr_to_rgb(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t* rgb) {
  const Tables& t = tables();
  rgb[0] = t.red[cr][y];
  rgb[1] = to_sample(static_cast<float>(y) - t.green_cb[cb] - t.green_cr[cr]);
  rgb[2] = t.blue[cb][y];
}

void ycbcr420_row_to_rgb(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint32_t width,
                         std::uint8_t* rgb) {
  const Tables& t = tables();
  for (std::uint32_t c = 0; c < width / 2; ++c) {
    const auto& red = t.red[cr[c]];
    const auto& blue = t.blue[cb[c]];
    const float gb = t.green_cb[cb[c]], gr = t.green_cr[cr[c]];
    for (std::uint32_t k = 0; k < 2; ++k) {
      const std::uint8_t luma = y[2 * c + k];
      std::uint8_t* out = rgb + 3 * (2 * c + k);
      out[0] = red[luma];
      out[1] = to_sample(static_cast<float>(luma) - gb - gr);
      out[2] = blue[luma];
    }
  }
  if (width % 2) ycbcr_to_rgb(y[width - 1], cb[width / 2], cr[width / 2], rgb + 3 * (width - 1));
}

}  // namespace engine::image
