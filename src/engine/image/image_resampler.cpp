/*
 * Resizes an image while its source rows arrive one at a time from the top, so the source is never
 * held whole. Each axis has a list of weighted source positions (taps) per destination cell, and
 * the constructor derives from the vertical list when each destination row starts and how many
 * overlap. begin must succeed before the first row is added. Each source row is then added,
 * weighted, into the float sums of the open rows, which keep the source width; a row whose last
 * tap has arrived is reduced horizontally, rounded and stored. finish supplies any rows still owed
 * and gives the image away.
 */
#include "engine/image/image_resampler.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace engine::image {
namespace {

// sinc(x) * sinc(x / 3), zero from 3 outwards. At 0 the formula would be 0 / 0, so its limit 1 is
// returned. Values can be negative: x = 1.5 gives about -0.135.
float lanczos3(float x) {
  x = std::fabs(x);
  if (x < 1e-7f) return 1.0f;
  if (x >= 3.0f) return 0.0f;
  const float px = std::numbers::pi_v<float> * x;
  return 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

// Negative weights can push a sum outside the byte range, so it is clamped: -3.2 becomes 0 and
// 259.6 becomes 255.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Cells whose edges lie at ceil(i * ratio); a cell without a whole source pixel blends its two
// nearest source pixels by the fractional position instead.
Taps area_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  // The taps of cell i run from first[i] up to first[i + 1], so the list has to begin with 0.
  t.first.push_back(0);
  const float ratio = static_cast<float>(src) / static_cast<float>(dst);
  for (std::uint32_t i = 0; i < dst; ++i) {
    // For 10 to 4 the ratio is 2.5 and the edges are 0, 3, 5, 8, 10, so cells average 3, 2, 3 and
    // 2 pixels. The min keeps float rounding from passing the last pixel.
    auto a = static_cast<std::uint32_t>(std::min<float>(std::ceil(static_cast<float>(i) * ratio), static_cast<float>(src)));
    auto b = static_cast<std::uint32_t>(std::min<float>(std::ceil(static_cast<float>(i + 1) * ratio), static_cast<float>(src)));
    if (b > a) {
      const float w = 1.0f / static_cast<float>(b - a);
      for (std::uint32_t j = a; j < b; ++j) t.add(j, w);
    } else {
      // For 2 to 4, cell 1 has both edges at 1, so p = 1.5 * 0.5 - 0.5 = 0.25 and pixels 0 and 1
      // weigh 0.75 and 0.25. Cell 3 gets 1.25, clamped to 1, and uses pixel 1 alone.
      float p = (static_cast<float>(i) + 0.5f) * ratio - 0.5f;
      p = std::clamp(p, 0.0f, static_cast<float>(src - 1));
      const auto l = static_cast<std::uint32_t>(p);
      const float frac = p - static_cast<float>(l);
      t.add(l, 1.0f - frac);
      if (l + 1 < src && frac > 0.0f) t.add(l + 1, frac);
    }
    t.close();
  }
  return t;
}

Taps lanczos_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  t.first.push_back(0);
  const float ratio = static_cast<float>(src) / static_cast<float>(dst);
  // Shrinking widens the kernel by the ratio so that no source pixels are stepped over; enlarging
  // keeps it at 3 pixels to each side.
  const float scale = std::max(ratio, 1.0f);
  const float support = 3.0f * scale;
  for (std::uint32_t i = 0; i < dst; ++i) {
    const float centre = (static_cast<float>(i) + 0.5f) * ratio;
    // The window is half open and cut at the image edges. For 100 to 50, cell 10 has centre 21 and
    // support 6, so it covers pixels 15 to 26.
    const auto left = static_cast<std::int64_t>(std::max(0.0f, std::floor(centre - support)));
    const auto right = static_cast<std::int64_t>(std::min(static_cast<float>(src), std::ceil(centre + support)));
    const std::size_t start = t.index.size();
    float sum = 0.0f;
    for (std::int64_t j = left; j < right; ++j) {
      const float w = lanczos3((static_cast<float>(j) + 0.5f - centre) / scale);
      if (w == 0.0f) continue;
      t.add(static_cast<std::uint32_t>(j), w);
      sum += w;
    }
    // Guarantees at least one tap per cell, which the RowResampler constructor relies on, and a
    // sum that can be divided by.
    if (t.index.size() == start) {
      t.add(static_cast<std::uint32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(centre), src - 1)), 1.0f);
      sum = 1.0f;
    }
    // Scaling the weights to a total of 1 keeps flat areas at their value, also where the window
    // was cut at an edge.
    for (std::size_t k = start; k < t.weight.size(); ++k) t.weight[k] /= sum;
    t.close();
  }
  return t;
}

Taps taps_for(Resampling resampling, std::uint32_t src, std::uint32_t dst) {
  return resampling == Resampling::lanczos3 ? lanczos_taps(src, dst) : area_taps(src, dst);
}

RowResampler::RowResampler(std::uint32_t src_w, std::uint32_t src_h, std::uint8_t channels, std::uint32_t dst_w,
                           std::uint32_t dst_h, Taps xt, Taps yt)
    : src_w_(src_w), src_h_(src_h), channels_(channels), xt_(std::move(xt)), yt_(std::move(yt)) {
  out_.width = dst_w;
  out_.height = dst_h;
  out_.channels = channels;
  // A destination row starts summing at the earliest first tap of itself and every later row, so
  // rows open in order; the most rows summing at once bounds the memory.
  opens_at_.resize(dst_h);
  // Walking up from the bottom gives a running minimum: first taps 0, 2, 1 open at 0, 1, 1.
  std::uint32_t earliest = src_h;
  for (std::uint32_t y = dst_h; y-- > 0;) {
    earliest = std::min(earliest, yt_.index[yt_.first[y]]);
    opens_at_[y] = earliest;
  }
  // Plus one where a row opens, minus one just after its last tap; the running total is the number
  // open. Rows spanning 0 to 3 and 2 to 5 give 1 1 2 2 1 1 0, so at most 2. The extra slot takes
  // the minus for rows ending on the last source row.
  std::vector<std::int32_t> change(static_cast<std::size_t>(src_h) + 1, 0);
  for (std::uint32_t y = 0; y < dst_h; ++y) {
    ++change[opens_at_[y]];
    --change[yt_.index[yt_.first[y + 1] - 1] + 1];
  }
  std::int64_t open = 0;
  for (std::int32_t c : change) {
    open += c;
    most_open_ = std::max(most_open_, static_cast<std::uint32_t>(std::max<std::int64_t>(open, 0)));
  }
}

// Uses only what the constructor set, so it can be asked before begin allocates. Six open rows of
// 1000 RGB pixels come to 72,000 bytes of sums.
std::uint64_t RowResampler::bytes() const {
  const std::uint64_t output = std::uint64_t{out_.width} * out_.height * channels_;
  const std::uint64_t sums = std::uint64_t{most_open_} * src_w_ * channels_ * sizeof(float);
  const std::uint64_t taps = (xt_.index.size() + yt_.index.size()) * 8 + (xt_.first.size() + yt_.first.size()) * 4;
  return output + sums + taps + std::uint64_t{src_h_} * 4;
}

core::Status RowResampler::begin() {
  try {
    // Every destination row is written by finish_row, once its last tap has arrived.
    out_.pixels.resize(static_cast<std::size_t>(out_.width) * out_.height * channels_);
    open_.reserve(most_open_);
  } catch (const std::bad_alloc&) {
    return core::error("Not enough memory to decode the image");
  }
  return core::Status::success();
}

void RowResampler::open_rows(std::uint32_t src_row) {
  const std::size_t stride = static_cast<std::size_t>(src_w_) * channels_;
  // opens_at_ never decreases, so one forward cursor is enough. A source row may open several rows
  // when enlarging.
  while (next_dst_ < out_.height && opens_at_[next_dst_] <= src_row) {
    Open o{next_dst_, yt_.first[next_dst_], {}};
    // A reused buffer still holds the sums of a finished row.
    if (!spare_.empty()) {
      o.sum = std::move(spare_.back());
      spare_.pop_back();
    } else {
      o.sum.resize(stride);
    }
    open_.push_back(std::move(o));
    ++next_dst_;
  }
}

void RowResampler::finish_row(Open& o) {
  const std::size_t c = channels_;
  const std::uint32_t w = out_.width;
  std::uint8_t* d = &out_.pixels[static_cast<std::size_t>(o.y) * w * c];
  for (std::uint32_t x = 0; x < w; ++x) {
    // Four slots, so an image may have at most four channels.
    float acc[4] = {0, 0, 0, 0};
    for (std::uint32_t k = xt_.first[x]; k < xt_.first[x + 1]; ++k) {
      const float* s = &o.sum[xt_.index[k] * c];
      const float wx = xt_.weight[k];
      for (std::size_t ch = 0; ch < c; ++ch) acc[ch] += wx * s[ch];
    }
    for (std::size_t ch = 0; ch < c; ++ch) d[x * c + ch] = to_byte(acc[ch]);
  }
}

template <class AddRow>
void RowResampler::take_row(AddRow&& add) {
  // Rows beyond the source height are ignored.
  if (next_src_ >= src_h_) return;
  const std::uint32_t r = next_src_++;
  open_rows(r);
  for (Open& o : open_) {
    // An open row may have no tap here, having been opened early for the sake of a later row. Its
    // cursor moves only on a match, so tap indices must ascend or the row would never complete.
    if (o.tap < yt_.first[o.y + 1] && yt_.index[o.tap] == r) {
      add(o.sum, yt_.weight[o.tap], o.tap == yt_.first[o.y]);
      ++o.tap;
    }
  }
  for (std::size_t i = 0; i < open_.size();) {
    Open& o = open_[i];
    if (o.tap < yt_.first[o.y + 1]) {
      ++i;
      continue;
    }
    finish_row(o);
    // The buffer is moved out before erase, which invalidates o. Erasing shifts the next row into
    // slot i, so i stays put.
    spare_.push_back(std::move(o.sum));
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// A row's first tap sets its sums, so they never need clearing first.
void RowResampler::add_row(const std::uint8_t* s) {
  const std::size_t stride = static_cast<std::size_t>(src_w_) * channels_;
  take_row([&](core::UninitVector<float>& sum, float wy, bool first) {
    float* row = sum.data();
    // With weights 0.25 and 0.75, bytes 100 and 200 give 25, then 175.
    if (first) {
      for (std::size_t i = 0; i < stride; ++i) row[i] = wy * static_cast<float>(s[i]);
    } else {
      for (std::size_t i = 0; i < stride; ++i) row[i] += wy * static_cast<float>(s[i]);
    }
  });
}

// Adding zero times a weight leaves every sum exactly as it was, so a blank row only moves on.
void RowResampler::add_blank_row() {
  take_row([](core::UninitVector<float>& sum, float, bool first) {
    if (first) std::fill(sum.begin(), sum.end(), 0.0f);
  });
}

// Missing source rows count as zeros. Feeding them completes the rows still open, whose pixels
// would otherwise stay unwritten. The image is moved out, so the resampler is spent afterwards.
Image RowResampler::finish() {
  while (next_src_ < src_h_) add_blank_row();
  return std::move(out_);
}

}  // namespace engine::image
