// Embedded JPEG search and thumbnail-sized re-encoding.
#include "engine/embedded_jpeg.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/os_error.h"
#include "core/regular_file.h"
#include "engine/image.h"

namespace engine::embedded_jpeg {
namespace {

// Compared with the frame header's sides, before any decoding; both sides must be within it.
constexpr std::uint32_t kPassThroughSide = 200;
constexpr std::uint32_t kThumbnailBox = 300;

core::Result<std::vector<std::uint8_t>> shrink(const image::Image& img) {
  return image::encode_jpeg(image::fit_thumbnail(img, kThumbnailBox, kThumbnailBox));
}

}  // namespace

// Testing i + 1 < size, not i < size - 1, keeps an empty buffer from wrapping around.
std::vector<std::size_t> find_jpeg_start_markers(const std::uint8_t* data, std::size_t size) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i + 1 < size; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xD8) out.push_back(i);
  return out;
}

// A plain byte search that does not parse segments. The result is the offset of the FF, so callers
// add 2 to include the whole marker.
std::optional<std::size_t> find_jpeg_end(const std::uint8_t* data, std::size_t size, std::size_t start) {
  for (std::size_t i = start; i + 1 < size; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xD9) return i;
  return std::nullopt;
}

core::Result<std::vector<std::uint8_t>> read_window(const std::filesystem::path& path, std::size_t max) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  // Never more than the size seen at open: a file that grows meanwhile does not grow the window.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(max, file->size)));
  ssize_t n;
  // Repeated only when a signal interrupts the call; a short read is accepted and the buffer is
  // cut to what arrived.
  do n = ::read(file->fd.get(), buf.data(), buf.size()); while (n < 0 && errno == EINTR);
  if (n < 0) return core::error(core::os_error_text(errno));
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

// Decodes every candidate that has an end marker and keeps the one with the most pixels: 1600 x
// 1200 (1,920,000) beats 160 x 120 (19,200). Starts that have no end or do not decode are passed
// over.
std::optional<Span> largest_decodable_span(const std::uint8_t* data, std::size_t size,
                                           std::span<const std::size_t> starts) {
  std::optional<Span> best;
  std::uint64_t best_pixels = 0;
  for (std::size_t s : starts) {
    const auto end = find_jpeg_end(data, size, s);
    if (!end) continue;
    auto img = image::decode_memory(data + s, *end + 2 - s);
    if (!img) continue;
    const std::uint64_t pixels = std::uint64_t{img->width} * img->height;
    // Strictly greater, so the earlier of two equal pictures stays, and one without pixels is
    // never chosen.
    if (pixels > best_pixels) {
      best_pixels = pixels;
      best = Span{s, *end + 2, {img->width, img->height}};
    }
  }
  return best;
}

core::Result<std::vector<std::uint8_t>> extract_embedded_jpeg(const std::filesystem::path& path,
                                                              std::size_t window) {
  auto buf = read_window(path, window);
  if (!buf) return buf.take_error();
  const std::vector<std::uint8_t>& b = *buf;
  const auto starts = find_jpeg_start_markers(b);
  // Finding no embedded picture is a success with empty bytes; errors come only from reading the
  // file.
  if (starts.size() < 2) return std::vector<std::uint8_t>{};
  // The first marker is the file's own start (or its first thumbnail); it never begins a span.
  const auto best = largest_decodable_span(b.data(), b.size(), std::span(starts).subspan(1));
  if (!best) return std::vector<std::uint8_t>{};
  return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(best->begin),
                                   b.begin() + static_cast<std::ptrdiff_t>(best->end));
}

core::Result<std::vector<std::uint8_t>> resize_jpeg_if_needed(std::vector<std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n >= 7 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    // Walk the segments to the frame header so small thumbnails pass without decoding.
    std::size_t i = 2;
    while (i + 4 < n) {
      // Steps one byte at a time until an FF is followed by something other than another FF, which
      // passes over fill bytes.
      if (bytes[i] != 0xFF || bytes[i + 1] == 0xFF) {
        ++i;
        continue;
      }
      const std::uint8_t m = bytes[i + 1];
      if ((m == 0xC0 || m == 0xC1 || m == 0xC2) && n - i >= 10) {
        // After the two marker bytes come two of length and one of precision, so the height starts
        // at offset 5 and the width at 7, both big-endian.
        const std::uint32_t h = (std::uint32_t{bytes[i + 5]} << 8) | bytes[i + 6];
        const std::uint32_t w = (std::uint32_t{bytes[i + 7]} << 8) | bytes[i + 8];
        if (h <= kPassThroughSide && w <= kPassThroughSide) return bytes;
        auto img = image::decode_memory(bytes);
        if (!img) return bytes;
        return shrink(*img);
      }
      if (n - i < 4) break;
      const std::size_t len = (std::size_t{bytes[i + 2]} << 8) | bytes[i + 3];
      // The length counts its own two bytes but not the marker, hence the 2: length 16 at i = 2
      // leads to i = 20. Even a length of 0 moves forward, so the loop ends.
      i += len + 2;
    }
  }
  // Reached when the walk met no frame header it accepts, or the bytes do not start as a JPEG.
  // Here pictures up to 300 x 300 stay as they are, and bytes that do not decode are handed back
  // unchanged.
  auto img = image::decode_memory(bytes);
  if (!img) return bytes;
  if (img->width > kThumbnailBox || img->height > kThumbnailBox) return shrink(*img);
  return bytes;
}

}  // namespace engine::embedded_jpeg
