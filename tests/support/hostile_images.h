#pragma once
// Picture files built to cost a decoder far more than their size suggests: thousands of JPEG scans,
// huge canvases behind a few bytes, animations. Used by the decoder tests in small sizes and by the
// benchmark that measures the full-size ones (bench/hostile_files.cpp).
#include <cstdint>
#include <vector>

namespace testing_support::hostile {

using Bytes = std::vector<std::uint8_t>;

// A progressive grey JPEG of a flat w × h picture whose last scan (all its AC coefficients, a few
// bytes of end-of-band runs) is repeated until the file holds `scans` scans. Every repeat is a pass
// over every block of the picture.
Bytes jpeg_many_scans(std::uint32_t w, std::uint32_t h, int scans);
// The same, with as many scans as fill `size` bytes.
Bytes jpeg_many_scans_of_size(std::uint32_t w, std::uint32_t h, std::size_t size);

// A PNG whose header claims w × h RGB but which holds no pixel data, padded by an ancillary chunk
// to about `size` bytes.
Bytes png_header_only(std::uint32_t w, std::uint32_t h, std::size_t size);
// A real PNG of w × h black RGB pixels.
Bytes png_black(std::uint32_t w, std::uint32_t h, bool interlaced);

// A deflate-compressed RGB TIFF of w × h black pixels, `rows_per_strip` rows to a strip.
Bytes tiff_black(std::uint32_t w, std::uint32_t h, std::uint32_t rows_per_strip);

// A 24-bit BMP whose header claims w × h, cut off after `size` bytes.
Bytes bmp_cut(std::uint32_t w, std::uint32_t h, std::size_t size);

// One solid frame of an animation, placed on the canvas.
struct Frame {
  std::uint32_t x, y, width, height;
  std::uint8_t r, g, b;
};
// A GIF with a w × h canvas and the frames in order, padded by a comment to at least `size` bytes.
Bytes gif_animation(std::uint32_t w, std::uint32_t h, const std::vector<Frame>& frames, std::size_t size = 0);
// An animated WebP (lossless frames; even x and y) with a w × h canvas, padded by an unknown chunk
// to at least `size` bytes.
Bytes webp_animation(std::uint32_t w, std::uint32_t h, const std::vector<Frame>& frames, std::size_t size = 0);

}  // namespace testing_support::hostile
