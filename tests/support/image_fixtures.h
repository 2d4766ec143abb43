#pragma once
// Generated picture fixtures for tests: pixel patterns, every decoder's file format, HEIC, EXIF
// blocks (dates, dimensions, thumbnails) and RAW-like TIFF files holding several JPEG spans.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/image/image.h"

struct GifFileType;

namespace testing_support::images {

using Bytes = std::vector<std::uint8_t>;
using engine::image::Image;

// RGB pictures (3 channels).
Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b);
Image gradient(std::uint32_t w, std::uint32_t h);  // red rises left to right, green top to bottom
Image pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 1);  // blocks of pseudo-random colour

// Encoded bytes of `img` in each format (JPEG at the given quality, the others lossless).
Bytes jpeg(const Image& img, int quality = 90);
Bytes png(const Image& img);
Bytes webp(const Image& img);
Bytes gif(const Image& img);  // colours reduced to a 6 × 6 × 6 cube
// giflib's encoder writing into `out` (null on failure, with giflib's code in `err`).
GifFileType* gif_writer(Bytes& out, int& err);
Bytes bmp(const Image& img);  // 24-bit, bottom-up
Bytes tiff(const Image& img);  // 8-bit RGB, uncompressed
// A JPEG whose frame header claims w × h but carries no picture data.
Bytes jpeg_header_only(std::uint16_t w, std::uint16_t h);

// HEIC through libheif's HEVC encoder; `exif` (TIFF bytes, see exif_block) is attached when given.
bool heic_encoding_available();
Bytes heic(const Image& img, const Bytes& exif = {});

// EXIF fields to put into a block; absent fields are left out.
struct ExifFields {
  std::optional<std::string> date_time;            // IFD0 0x0132
  std::optional<std::string> date_time_original;   // Exif 0x9003
  std::optional<std::string> date_time_digitized;  // Exif 0x9004
  std::optional<std::uint32_t> image_width;        // IFD0 0x0100 (LONG)
  std::optional<std::uint32_t> image_length;       // IFD0 0x0101 (LONG)
  std::optional<std::uint32_t> pixel_x;            // Exif 0xA002 (LONG)
  std::optional<std::uint32_t> pixel_y;            // Exif 0xA003 (LONG)
  Bytes thumbnail;                                 // IFD1 JPEGInterchangeFormat(Length)
};

// A little-endian TIFF structure holding the fields (IFD0, Exif IFD, IFD1 with the thumbnail).
Bytes exif_block(const ExifFields& fields);
// A JPEG of `img` with an APP1 "Exif" segment right after SOI.
Bytes jpeg_with_exif(const Image& img, const ExifFields& fields, int quality = 90);
// A RAW-like TIFF: the EXIF structure, then `gap` zero bytes, then each span followed by 16 zero bytes.
Bytes raw_like(const ExifFields& fields, const std::vector<Bytes>& jpeg_spans, std::size_t gap = 0);

// Adds the fields' DateTimeOriginal (and DateTime) to an existing PNG, WebP, TIFF or JPEG file
// through exiv2. Returns false when exiv2 could not write it.
bool add_exif_dates(const std::filesystem::path& path, const ExifFields& fields);

void write_bytes(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace testing_support::images
