// Fit-in-box sizes, the area-average thumbnail resampler, exact Lanczos3 and grey conversion.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/image.h"

namespace engine::image {
namespace {

// Source indices and weights that make up each destination index along one axis.
struct Taps {
  // The taps of destination i are the entries from first[i] up to, but not including, first[i +
  // 1].
  std::vector<std::uint32_t> first;  // offset into index/weight per destination index, plus an end
  std::vector<std::uint32_t> index;
  std::vector<float> weight;

  void add(std::uint32_t i, float w) {
    index.push_back(i);
    weight.push_back(w);
  }
  // Ends the current destination index; call it once after that index's add() calls, in ascending
  // order, on a list whose first entry is 0.
  void close() { first.push_back(static_cast<std::uint32_t>(index.size())); }
};

// Cells whose edges lie at ceil(i * ratio); a cell without a whole source pixel blends its two
// nearest source pixels by the fractional position instead.
Taps area_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  t.first.push_back(0);
  // Shrinking 10 to 4 gives a ratio of 2.5 and edges 0, 3, 5, 8, 10, so the cells average 3, 2, 3
  // and 2 pixels.
  const float ratio = static_cast<float>(src) / static_cast<float>(dst);
  for (std::uint32_t i = 0; i < dst; ++i) {
    // Capped at src because the float product can round to just above it.
    auto a = static_cast<std::uint32_t>(std::min<float>(std::ceil(static_cast<float>(i) * ratio), static_cast<float>(src)));
    auto b = static_cast<std::uint32_t>(std::min<float>(std::ceil(static_cast<float>(i + 1) * ratio), static_cast<float>(src)));
    if (b > a) {
      const float w = 1.0f / static_cast<float>(b - a);
      for (std::uint32_t j = a; j < b; ++j) t.add(j, w);
    } else {
      // Reached when enlarging: from 2 to 4, destination 1 has both edges at 1, so p = 1.5 × 0.5 -
      // 0.5 = 0.25 and it takes 0.75 of pixel 0 and 0.25 of pixel 1.
      float p = (static_cast<float>(i) + 0.5f) * ratio - 0.5f;
      p = std::clamp(p, 0.0f, static_cast<float>(src - 1));
      const auto l = static_cast<std::uint32_t>(p);
      const float frac = p - static_cast<float>(l);
      t.add(l, 1.0f - frac);
      // The second neighbour is left out at the last source pixel, where it would lie outside the
      // picture.
      if (l + 1 < src && frac > 0.0f) t.add(l + 1, frac);
    }
    t.close();
  }
  return t;
}

float lanczos3(float x) {
  x = std::fabs(x);
  // The formula below would divide zero by zero here; its limit is 1.
  if (x < 1e-7f) return 1.0f;
  if (x >= 3.0f) return 0.0f;
  const float px = std::numbers::pi_v<float> * x;
  return 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

Taps lanczos_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  t.first.push_back(0);
  const float ratio = static_cast<float>(src) / static_cast<float>(dst);
  // When shrinking, the filter is widened by the ratio so that every source pixel contributes: a
  // ratio of 4 reaches 12 source pixels to each side. When enlarging, it stays at 3.
  const float scale = std::max(ratio, 1.0f);
  const float support = 3.0f * scale;
  for (std::uint32_t i = 0; i < dst; ++i) {
    const float centre = (static_cast<float>(i) + 0.5f) * ratio;
    const auto left = static_cast<std::int64_t>(std::max(0.0f, std::floor(centre - support)));
    const auto right = static_cast<std::int64_t>(std::min(static_cast<float>(src), std::ceil(centre + support)));
    const std::size_t start = t.index.size();
    float sum = 0.0f;
    for (std::int64_t j = left; j < right; ++j) {
      // Distances are measured between pixel centres, hence the half.
      const float w = lanczos3((static_cast<float>(j) + 0.5f - centre) / scale);
      if (w == 0.0f) continue;
      t.add(static_cast<std::uint32_t>(j), w);
      sum += w;
    }
    // If no weight was added, the source pixel nearest the centre is taken whole, which also keeps
    // the division below from dividing by zero.
    if (t.index.size() == start) {
      t.add(static_cast<std::uint32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(centre), src - 1)), 1.0f);
      sum = 1.0f;
    }
    // The window is cut off at the picture's edges, so the weights are scaled to add up to 1;
    // otherwise flat areas would change brightness there.
    for (std::size_t k = start; k < t.weight.size(); ++k) t.weight[k] /= sum;
    t.close();
  }
  return t;
}

// Clamping matters for Lanczos, whose negative weights can push a sum below 0 or above 255.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Rows first (each destination row from its source rows), then columns; one pass over the source.
Image resample(const Image& src, std::uint32_t w, std::uint32_t h, const Taps& xt, const Taps& yt) {
  Image out;
  out.width = w;
  out.height = h;
  out.channels = src.channels;
  out.pixels.resize(static_cast<std::size_t>(w) * h * src.channels);
  // Must come before any use of the taps: callers pass empty ones for these cases.
  if (src.empty() || w == 0 || h == 0) return out;
  const std::size_t c = src.channels;
  const std::size_t src_stride = static_cast<std::size_t>(src.width) * c;
  // One blended source row at full width is the only intermediate storage, reused for each
  // destination row.
  std::vector<float> row(src_stride);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (std::uint32_t k = yt.first[y]; k < yt.first[y + 1]; ++k) {
      const std::uint8_t* s = &src.pixels[yt.index[k] * src_stride];
      const float wy = yt.weight[k];
      for (std::size_t i = 0; i < src_stride; ++i) row[i] += wy * static_cast<float>(s[i]);
    }
    std::uint8_t* d = &out.pixels[static_cast<std::size_t>(y) * w * c];
    for (std::uint32_t x = 0; x < w; ++x) {
      // Room for four channels, the most that an Image may have here.
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t k = xt.first[x]; k < xt.first[x + 1]; ++k) {
        const float* s = &row[xt.index[k] * c];
        const float wx = xt.weight[k];
        for (std::size_t ch = 0; ch < c; ++ch) acc[ch] += wx * s[ch];
      }
      for (std::size_t ch = 0; ch < c; ++ch) d[x * c + ch] = to_byte(acc[ch]);
    }
  }
  return out;
}

}  // namespace

// Keeps the proportions and enlarges as well as shrinks: in a 400 × 400 box, 4000 × 3000 becomes
// 400 × 300 and 100 × 50 becomes 400 × 200.
void fit_in_box(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h,
                std::uint32_t& out_w, std::uint32_t& out_h) {
  if (w == 0 || h == 0) {
    out_w = out_h = 0;
    return;
  }
  const double ratio = std::min(static_cast<double>(box_w) / w, static_cast<double>(box_h) / h);
  auto side = [&](std::uint32_t s) {
    const double v = std::round(static_cast<double>(s) * ratio);
    // A very thin picture keeps at least one pixel: 5000 × 10 in a 100 × 100 box would otherwise
    // get a height of 0.
    return v < 1.0 ? 1u : v > 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
  };
  out_w = side(w);
  out_h = side(h);
}

Image thumbnail_resample(const Image& src, std::uint32_t w, std::uint32_t h) {
  if (src.empty() || w == 0 || h == 0) return resample(src, w, h, Taps{}, Taps{});
  // An unchanged size returns a plain copy without resampling.
  if (w == src.width && h == src.height) return src;
  return resample(src, w, h, area_taps(src.width, w), area_taps(src.height, h));
}

Image fit_thumbnail(const Image& src, std::uint32_t box_w, std::uint32_t box_h) {
  std::uint32_t w = 0, h = 0;
  fit_in_box(src.width, src.height, box_w, box_h, w, h);
  return thumbnail_resample(src, w, h);
}

Image resize_lanczos3(const Image& src, std::uint32_t w, std::uint32_t h) {
  if (src.empty() || w == 0 || h == 0) return resample(src, w, h, Taps{}, Taps{});
  return resample(src, w, h, lanczos_taps(src.width, w), lanczos_taps(src.height, h));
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
    // The weights add up to 10000, so white stays 255, and the division rounds down: pure red
    // gives 542130 / 10000 = 54. Alpha is ignored, and with one or two channels the first is taken
    // as it is.
    out.pixels[i] = c >= 3 ? static_cast<std::uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u) : p[0];
  }
  return out;
}

}  // namespace engine::image
