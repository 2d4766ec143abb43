/*
 * Takes a picture's rows in order and either stores them at full size or passes them to a
 * resampler that sums up the smaller picture. The constructor chooses the route once, and whether
 * resampler_ is set steers every later step. allocate() has to succeed before the first row is
 * requested; after that the caller fills a buffer and commits it, row by row, and finish() moves
 * the result out, so it is called once.
 */
#include "engine/image/image_rows.h"

#include <algorithm>
#include <new>

namespace engine::image::codecs {

PictureRows::PictureRows(std::uint32_t width, std::uint32_t height, std::uint8_t channels, const Box& box)
    : width_(width), height_(height), channels_(channels) {
  if (!box.shrinks(width, height)) return;
  std::uint32_t w = 0, h = 0;
  fit_in_box(width, height, box.width, box.height, w, h);
  resampler_.emplace(width, height, channels, w, h, taps_for(box.resampling, width, w),
                     taps_for(box.resampling, height, h));
}

std::uint64_t PictureRows::bytes() const {
  const std::uint64_t row = std::uint64_t{width_} * channels_;
  return resampler_ ? resampler_->bytes() + row : row * height_;
}

core::Status PictureRows::allocate() {
  if (resampler_) {
    if (auto st = resampler_->begin(); !st) return st;
    try {
      scratch_.resize(static_cast<std::size_t>(width_) * channels_);
    } catch (const std::bad_alloc&) {
      return core::error("Not enough memory to decode the image");
    }
    return core::Status::success();
  }
  auto img = make_image(width_, height_, channels_);
  if (!img) return img.take_error();
  full_ = std::move(*img);
  return core::Status::success();
}

std::uint8_t* PictureRows::row() {
  if (resampler_) return scratch_.data();
  // After the last commit next_ equals height_; the clamp then keeps the pointer on the last row
  // instead of past the end.
  return &full_.pixels[static_cast<std::size_t>(std::min(next_, height_ - 1)) * width_ * channels_];
}

std::uint8_t* PictureRows::cleared_row() {
  std::uint8_t* r = row();
  std::fill_n(r, static_cast<std::size_t>(width_) * channels_, std::uint8_t{0});
  return r;
}

void PictureRows::commit() {
  if (next_ >= height_) return;
  ++next_;
  if (resampler_) resampler_->add_row(scratch_.data());
}

void PictureRows::commit_blank() {
  if (next_ >= height_) return;
  // cleared_row() works on the row at next_, so the count may move on only after it.
  if (resampler_) resampler_->add_blank_row();
  else cleared_row();
  ++next_;
}

Image PictureRows::finish() {
  if (resampler_) return resampler_->finish();
  const std::size_t stride = static_cast<std::size_t>(width_) * channels_;
  // Rows from next_ onwards may hold unset memory or a half-written row, so they are zeroed before
  // the picture leaves.
  std::fill(full_.pixels.begin() + static_cast<std::ptrdiff_t>(next_ * stride), full_.pixels.end(), std::uint8_t{0});
  return std::move(full_);
}

}  // namespace engine::image::codecs
