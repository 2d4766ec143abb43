#pragma once
// Where a decoder puts the rows of a picture, top to bottom; internal to the image module. Without
// a box, or for a picture within it, the rows make up the full picture. For a picture larger than
// the box they go straight into its fit-in-box resampling, so a huge canvas costs a few rows.
#include <cstdint>
#include <optional>

#include "engine/image/image_codecs.h"
#include "engine/image/image_resampler.h"

namespace engine::image::codecs {

class PictureRows {
 public:
  // A width × height picture (both at least 1) of `channels` samples per pixel. Allocates nothing
  // until allocate().
  PictureRows(std::uint32_t width, std::uint32_t height, std::uint8_t channels, const Box& box);

  // The memory allocate() and the rows will take.
  std::uint64_t bytes() const;
  core::Status allocate();

  // The next row's buffer (width × channels samples), valid until commit(). row() hands it out
  // unset, for a decoder that writes every sample; cleared_row() all zero.
  std::uint8_t* row();
  std::uint8_t* cleared_row();
  void commit();
  // The next row stays all zero.
  void commit_blank();
  std::uint32_t rows_done() const { return next_; }

  // The picture, full size or fit-in-box; rows never committed are zero.
  Image finish();

 private:
  std::uint32_t width_, height_;
  std::uint8_t channels_;
  std::optional<RowResampler> resampler_;
  Image full_;
  core::UninitVector<std::uint8_t> scratch_;
  std::uint32_t next_ = 0;
};

}  // namespace engine::image::codecs
