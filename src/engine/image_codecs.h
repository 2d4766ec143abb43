#pragma once
// Per-format decoders behind engine::image; internal to the image module.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image.h"

namespace engine::image::codecs {

// Each decoder takes the whole encoded file; scale_box (when non-zero) lets JPEG decode smaller.
core::Result<Image> decode_jpeg(const std::uint8_t* data, std::size_t size, std::uint32_t box_w = 0,
                                std::uint32_t box_h = 0);
core::Result<Image> decode_png(const std::uint8_t* data, std::size_t size);
core::Result<Image> decode_tiff(const std::uint8_t* data, std::size_t size);
core::Result<Image> decode_gif(const std::uint8_t* data, std::size_t size);
core::Result<Image> decode_webp(const std::uint8_t* data, std::size_t size);
core::Result<Image> decode_bmp(const std::uint8_t* data, std::size_t size);

// Header-only sizes; `data` is the start of the file (as much as the caller read).
core::Result<Size> jpeg_size_from_file(const std::string& path);
core::Result<Size> png_size(const std::uint8_t* data, std::size_t size);
core::Result<Size> tiff_size_from_file(const std::string& path);
core::Result<Size> gif_size(const std::uint8_t* data, std::size_t size);
core::Result<Size> webp_size(const std::uint8_t* data, std::size_t size);
core::Result<Size> bmp_size(const std::uint8_t* data, std::size_t size);

// Allocates width × height × channels samples, or fails instead of throwing.
core::Result<Image> make_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels);

}  // namespace engine::image::codecs
