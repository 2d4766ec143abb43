#pragma once
// Decoded pictures and the operations on them: decoding (by extension from a file, by content from
// memory), reading dimensions from the header only, fit-in-box area resampling, exact Lanczos3
// resize, 8-bit grey conversion and JPEG encoding. Decoders cap pixel counts, absolutely and relative
// to the encoded size, so a hostile header is "not decodable" rather than an allocation; they reserve
// their working memory from one budget shared by every thread (image_budget.h) and give up on a
// progressive JPEG with more scans than any real file has. Animations give their first frame.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/uninit_buffer.h"

namespace engine::image {

// 8-bit samples, rows top to bottom, `channels` interleaved samples per pixel:
// 1 = grey, 2 = grey + alpha, 3 = RGB, 4 = RGBA. Pictures with deeper samples are reduced to 8 bits
// when decoded. pixels.resize() leaves new samples unset: whoever sizes a picture writes all of it.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 3;
  core::UninitVector<std::uint8_t> pixels;  // width * height * channels

  bool empty() const { return width == 0 || height == 0; }
  // 8-bit R, G, B of one pixel (grey repeated); alpha ignored.
  void rgb_at(std::uint32_t x, std::uint32_t y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const {
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    if (channels >= 3) { r = p[0]; g = p[1]; b = p[2]; } else { r = g = b = p[0]; }
  }
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Largest picture any decoder will allocate; larger headers are reported as not decodable.
inline constexpr std::uint64_t kMaxPixels = 200'000'000;
// Above this many pixels a picture must also come from at least one encoded byte per
// kMaxPixelsPerByte pixels, so a tiny file cannot make a decoder allocate hundreds of megabytes.
inline constexpr std::uint64_t kPixelsWithoutSizeCheck = 1ull << 25;
inline constexpr std::uint64_t kMaxPixelsPerByte = 2048;

// Success when a decoder may allocate a width × height picture read from `encoded_bytes` bytes;
// otherwise an error naming `format` (an empty or oversized picture).
core::Status check_picture_size(std::uint64_t width, std::uint64_t height, std::uint64_t encoded_bytes,
                                const char* format);

enum class Format { unknown, jpeg, png, tiff, gif, webp, bmp };

// The file name's extension (after the last dot of the final component; a leading-dot-only name
// has none), ASCII lower-cased; "" when there is none.
std::string lower_extension(const std::filesystem::path& path);
// The decoder an extension names (jpg, jpeg, png, tif, tiff, gif, webp, bmp), else unknown.
Format format_from_extension(const std::filesystem::path& path);
// The format the first bytes announce, else unknown.
Format format_from_content(const std::uint8_t* data, std::size_t size);

// Opens a file with the decoder its extension names (jpg, jpeg, png, tif, tiff, gif, webp, bmp).
// Any other extension, content that does not match, or a truncated or oversized picture is an error.
core::Result<Image> open_file(const std::filesystem::path& path);

// How a picture is shrunk while it is decoded: as thumbnail_resample or as resize_lanczos3 would.
enum class Resampling { area, lanczos3 };

// Like open_file, but a picture larger than box_w × box_h (both non-zero) comes out smaller, so its
// full size is never held: a JPEG with the smallest DCT scaling whose output still covers the
// fit-in-box size on both sides; a WebP scaled by its own decoder to the fit-in-box size; any other
// format at the fit-in-box size, resampled row by row while it is decoded (the pixels `resampling`
// would give from the full picture). A picture within the box, or a zero box, decodes in full.
core::Result<Image> open_file_scaled(const std::filesystem::path& path, std::uint32_t box_w,
                                     std::uint32_t box_h, Resampling resampling = Resampling::area);

// Decodes bytes held in memory, recognising the format from the content.
core::Result<Image> decode_memory(const std::uint8_t* data, std::size_t size);
inline core::Result<Image> decode_memory(const std::vector<std::uint8_t>& bytes) {
  return decode_memory(bytes.data(), bytes.size());
}

// Width and height from the header alone, the format chosen by the extension as in open_file.
core::Result<Size> read_dimensions(const std::filesystem::path& path);

// Width and height from the header of JPEG bytes held in memory, read as decode_memory reads it, so
// bytes that decode give a picture of this size. No pixel is decoded. `walked`, when given, receives
// how far into the bytes the reader went before it answered (all of them when they ran out).
core::Result<Size> jpeg_dimensions(const std::uint8_t* data, std::size_t size, std::size_t* walked = nullptr);

// Fit-in-box size: ratio = min(box_w / W, box_h / H) (not capped at 1), each side
// max(1, round-half-away(side * ratio)).
void fit_in_box(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h,
                std::uint32_t& out_w, std::uint32_t& out_h);

// Fast thumbnail resampling (area average; blends neighbours when enlarging) to exactly w × h.
Image thumbnail_resample(const Image& src, std::uint32_t w, std::uint32_t h);
// fit_in_box then thumbnail_resample.
Image fit_thumbnail(const Image& src, std::uint32_t box_w, std::uint32_t box_h);

// Exact separable Lanczos3 resize to w × h, ignoring aspect ratio, in the picture's own channels.
Image resize_lanczos3(const Image& src, std::uint32_t w, std::uint32_t h);

// 8-bit grey: (2126 R + 7152 G + 722 B) / 10000, truncated; grey pictures keep their values.
Image to_grey(const Image& src);

// JPEG at quality 75 (alpha dropped).
core::Result<std::vector<std::uint8_t>> encode_jpeg(const Image& src);

// Silences the decoders' process-wide warning output; call once before threads start.
void initialize();

}  // namespace engine::image
