// Fit-in-box sizes, the area-average thumbnail resampler, exact Lanczos3 and grey conversion.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/image/image.h"
#include "engine/image/image_resampler.h"

namespace engine::image {
namespace {

// An empty source or a zero target side gives a zero-filled picture of the requested size, because
// the taps and RowResampler need every side to be at least 1.
Image resample(const Image& src, std::uint32_t w, std::uint32_t h, Resampling resampling) {
  if (src.empty() || w == 0 || h == 0) {
    Image out;
    out.width = w;
    out.height = h;
    out.channels = src.channels;
    out.pixels.assign(static_cast<std::size_t>(w) * h * src.channels, 0);
    return out;
  }
  RowResampler rows(src.width, src.height, src.channels, w, h, taps_for(resampling, src.width, w),
                    taps_for(resampling, src.height, h));
  // begin() reports failure as a status, but this function returns a plain Image, so running out
  // of memory has to leave as an exception.
  if (!rows.begin()) throw std::bad_alloc();
  const std::size_t stride = static_cast<std::size_t>(src.width) * src.channels;
  for (std::uint32_t y = 0; y < src.height; ++y) rows.add_row(&src.pixels[y * stride]);
  return rows.finish();
}

}  // namespace

void fit_in_box(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h,
                std::uint32_t& out_w, std::uint32_t& out_h) {
  if (w == 0 || h == 0) {
    out_w = out_h = 0;
    return;
  }
  // The smaller ratio is the one at which both sides fit: 4000×3000 in a 200×200 box gives 0.05
  // and 0.067, so 0.05 wins and the result is 200×150. The ratio may exceed 1, so a small picture
  // is enlarged to the box.
  const double ratio = std::min(static_cast<double>(box_w) / w, static_cast<double>(box_h) / h);
  auto side = [&](std::uint32_t s) {
    const double v = std::round(static_cast<double>(s) * ratio);
    // A very long picture keeps at least one pixel: 10000×10 in 100×100 has ratio 0.01, and the
    // height 0.1 rounds to 0 and becomes 1. The upper limit keeps the cast within range.
    return v < 1.0 ? 1u : v > 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
  };
  out_w = side(w);
  out_h = side(h);
}

Image thumbnail_resample(const Image& src, std::uint32_t w, std::uint32_t h) {
  if (w == src.width && h == src.height && !src.empty()) return src;
  return resample(src, w, h, Resampling::area);
}

Image fit_thumbnail(const Image& src, std::uint32_t box_w, std::uint32_t box_h) {
  std::uint32_t w = 0, h = 0;
  fit_in_box(src.width, src.height, box_w, box_h, w, h);
  return thumbnail_resample(src, w, h);
}

Image resize_lanczos3(const Image& src, std::uint32_t w, std::uint32_t h) {
  return resample(src, w, h, Resampling::lanczos3);
}

Image to_grey(const Image& src) {
  Image out;
  out.width = src.width;
  out.height = src.height;
  out.channels = 1;
  const std::size_t n = static_cast<std::size_t>(src.width) * src.height;
  out.pixels.resize(n);
  const std::size_t c = src.channels;
  const std::uint8_t* p = src.pixels.data();
  for (std::size_t i = 0; i < n; ++i, p += c) {
    // The Rec. 709 weights add up to 10000, so white stays 255; the division rounds down. With one
    // or two channels the first sample is already the grey value, and a second one is dropped.
    out.pixels[i] = c >= 3 ? static_cast<std::uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u) : p[0];
  }
  return out;
}

}  // namespace engine::image
