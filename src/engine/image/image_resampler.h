#pragma once
// Separable resampling fed one source row at a time, top to bottom; internal to the image module.
// Only the destination rows still being summed are held, so a decoder can shrink a picture while
// decoding it without the full picture ever existing. Resampling a picture held in memory goes the
// same way, so both give the same pixels.
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "core/uninit_buffer.h"
#include "engine/image/image.h"

namespace engine::image {

// Source indices and weights that make up each destination index along one axis.
struct Taps {
  std::vector<std::uint32_t> first;  // offset into index/weight per destination index, plus an end
  std::vector<std::uint32_t> index;  // increasing within one destination index
  std::vector<float> weight;

  void add(std::uint32_t i, float w) {
    index.push_back(i);
    weight.push_back(w);
  }
  void close() { first.push_back(static_cast<std::uint32_t>(index.size())); }
};

// Area average (blending neighbours when enlarging), and Lanczos3; src and dst at least 1.
Taps area_taps(std::uint32_t src, std::uint32_t dst);
Taps lanczos_taps(std::uint32_t src, std::uint32_t dst);
Taps taps_for(Resampling resampling, std::uint32_t src, std::uint32_t dst);

class RowResampler {
 public:
  // A src_w × src_h picture of `channels` samples per pixel to dst_w × dst_h (all at least 1),
  // rows by `yt`, then columns by `xt`. Allocates nothing but the taps until begin().
  RowResampler(std::uint32_t src_w, std::uint32_t src_h, std::uint8_t channels, std::uint32_t dst_w,
               std::uint32_t dst_h, Taps xt, Taps yt);

  // The memory begin() and the rows will take, output included.
  std::uint64_t bytes() const;
  // Allocates the output; fails instead of throwing.
  core::Status begin();
  // The next source row (src_w × channels samples).
  void add_row(const std::uint8_t* row);
  // The next source row, all zeros.
  void add_blank_row();
  std::uint32_t rows_added() const { return next_src_; }
  // The result; rows never added count as zeros.
  Image finish();

 private:
  // A destination row still being summed; its sums are unset until its first tap arrives.
  struct Open {
    std::uint32_t y;      // destination row
    std::uint32_t tap;    // its next tap
    core::UninitVector<float> sum;
  };
  void open_rows(std::uint32_t src_row);
  void finish_row(Open& o);
  template <class AddRow>
  void take_row(AddRow&& add);

  std::uint32_t src_w_, src_h_;
  std::uint8_t channels_;
  Taps xt_, yt_;
  std::vector<std::uint32_t> opens_at_;  // source row at which each destination row starts summing
  std::uint32_t most_open_ = 0;
  Image out_;
  std::vector<Open> open_;
  std::vector<core::UninitVector<float>> spare_;
  std::uint32_t next_src_ = 0;
  std::uint32_t next_dst_ = 0;  // next destination row to open
};

}  // namespace engine::image
