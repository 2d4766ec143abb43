#pragma once
// Per-format decoders behind engine::image; internal to the image module.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image/image.h"
#include "engine/image/image_budget.h"

namespace engine::image::codecs {

// The box a caller wants the picture in; zero sides mean full size.
struct Box {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Resampling resampling = Resampling::area;

  // True when a w × h picture is larger than the box and should come out at its fit-in-box size.
  bool shrinks(std::uint64_t w, std::uint64_t h) const {
    return width != 0 && height != 0 && (w > width || h > height);
  }
};

// Each decoder takes the whole encoded file. Given a box, a larger picture comes out smaller:
// JPEG by DCT scaling (covering the box), WebP by its decoder's scaling, the others at the
// fit-in-box size through PictureRows.
core::Result<Image> decode_jpeg(const std::uint8_t* data, std::size_t size, const Box& box = {});
core::Result<Image> decode_png(const std::uint8_t* data, std::size_t size, const Box& box = {});
// A PNG read from `fd` (a regular file of `size` bytes, read from its start) a buffer at a time.
core::Result<Image> decode_png_file(int fd, std::uint64_t size, const Box& box = {});
core::Result<Image> decode_tiff(const std::uint8_t* data, std::size_t size, const Box& box = {});
core::Result<Image> decode_gif(const std::uint8_t* data, std::size_t size, const Box& box = {});
core::Result<Image> decode_webp(const std::uint8_t* data, std::size_t size, const Box& box = {});
core::Result<Image> decode_bmp(const std::uint8_t* data, std::size_t size, const Box& box = {});

// Header-only sizes; `data` is the start of the file (as much as the caller read).
core::Result<Size> jpeg_size_from_file(const std::string& path);
core::Result<Size> png_size(const std::uint8_t* data, std::size_t size);
core::Result<Size> tiff_size_from_file(const std::string& path);
core::Result<Size> gif_size(const std::uint8_t* data, std::size_t size);
core::Result<Size> webp_size(const std::uint8_t* data, std::size_t size);
core::Result<Size> bmp_size(const std::uint8_t* data, std::size_t size);

// Allocates width × height × channels samples, left unset for the decoder to write, or fails
// instead of throwing.
core::Result<Image> make_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels);

// Holds `bytes` of the process-wide decode budget for one decode, waiting while other decodes hold
// it. A picture whose decode could never fit in the budget is refused as too large (the same text
// as check_picture_size, naming `format`, width and height).
core::Result<DecodeBudget::Share> reserve_memory(std::uint64_t bytes, const char* format, std::uint64_t width,
                                                 std::uint64_t height);

}  // namespace engine::image::codecs
