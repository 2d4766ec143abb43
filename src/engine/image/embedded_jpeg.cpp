// Embedded JPEG search and thumbnail-sized re-encoding.
#include "engine/image/embedded_jpeg.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/os_error.h"
#include "core/regular_file.h"
#include "engine/image/image.h"

namespace engine::embedded_jpeg {
namespace {

constexpr std::uint32_t kPassThroughSide = 200;
constexpr std::uint32_t kThumbnailBox = 300;

// What the header reads of one window may cost in all: the bytes each goes through, plus a fixed
// charge for setting up its reader. A real file's candidates need their own headers and a few
// kilobytes for each stray FF D8 in sensor data; without a limit, segments built to hide each start
// inside the one before would make every header read walk the rest of the window, and millions of
// starts would each pay the setup.
constexpr std::uint64_t kHeaderBudget = 32ull << 20;
constexpr std::uint64_t kHeaderReadCharge = 256;

// Full decodes per window. Real RAW files carry fewer than ten embedded JPEGs, so a window that
// needs more attempts is hostile: a small span can claim a huge picture and cost a pass over all
// of it before it fails. The pixel allowance lets any one picture the decoders accept be tried.
constexpr int kMaxDecodes = 32;
constexpr std::uint64_t kMaxDecodedPixels = 1ull << 28;
static_assert(kMaxDecodedPixels >= image::kMaxPixels);

core::Result<std::vector<std::uint8_t>> shrink(const image::Image& img) {
  return image::encode_jpeg(image::fit_thumbnail(img, kThumbnailBox, kThumbnailBox));
}

}  // namespace

std::vector<std::size_t> find_jpeg_start_markers(const std::uint8_t* data, std::size_t size) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i + 1 < size; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xD8) out.push_back(i);
  return out;
}

std::optional<std::size_t> find_jpeg_end(const std::uint8_t* data, std::size_t size, std::size_t start) {
  for (std::size_t i = start; i + 1 < size; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xD9) return i;
  return std::nullopt;
}

std::vector<std::optional<std::size_t>> find_jpeg_ends(const std::uint8_t* data, std::size_t size,
                                                       std::span<const std::size_t> starts) {
  std::vector<std::optional<std::size_t>> ends;
  ends.reserve(starts.size());
  // The end found for an earlier start is also the end of every later start up to it, and when
  // none was found no later start has one; a start below its predecessor searches afresh.
  std::optional<std::size_t> end;
  bool none_left = false;
  std::size_t previous = 0;
  for (std::size_t s : starts) {
    if (s < previous) {
      end.reset();
      none_left = false;
    }
    previous = s;
    if (!none_left && (!end || *end < s)) {
      end = find_jpeg_end(data, size, s);
      none_left = !end;
    }
    ends.push_back(none_left ? std::nullopt : end);
  }
  return ends;
}

core::Result<std::vector<std::uint8_t>> read_window(const std::filesystem::path& path, std::size_t max) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  // Never more than the size seen at open: a file that grows meanwhile does not grow the window.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(max, file->size)));
  ssize_t n;
  do n = ::read(file->fd.get(), buf.data(), buf.size()); while (n < 0 && errno == EINTR);
  if (n < 0) return core::error(core::os_error_text(errno));
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::vector<Span> readable_spans(const std::uint8_t* data, std::size_t size, std::span<const std::size_t> starts) {
  std::vector<Span> spans;
  const auto ends = find_jpeg_ends(data, size, starts);
  std::uint64_t spent = 0;
  for (std::size_t i = 0; i < starts.size() && spent <= kHeaderBudget; ++i) {
    if (!ends[i]) continue;
    const std::size_t begin = starts[i], end = *ends[i] + 2;
    // Bytes that decode_memory does not take for a JPEG never decode.
    if (image::format_from_content(data + begin, end - begin) != image::Format::jpeg) continue;
    std::size_t walked = 0;
    auto header = image::jpeg_dimensions(data + begin, end - begin, &walked);
    spent += walked + kHeaderReadCharge;
    if (header) spans.push_back(Span{begin, end, *header});
  }
  return spans;
}

std::optional<DecodedSpan> first_decodable_span(const std::uint8_t* data, std::span<const Span> spans) {
  int decodes = 0;
  std::uint64_t pixels_left = kMaxDecodedPixels;
  for (const Span& s : spans) {
    if (decodes == kMaxDecodes) break;
    const std::uint64_t pixels = std::uint64_t{s.size.width} * s.size.height;
    if (pixels > pixels_left) continue;
    ++decodes;
    pixels_left -= pixels;
    auto img = image::decode_memory(data + s.begin, s.end - s.begin);
    if (img && !img->empty()) return DecodedSpan{Span{s.begin, s.end, {img->width, img->height}}, std::move(img).value()};
  }
  return std::nullopt;
}

std::optional<Span> largest_decodable_span(const std::uint8_t* data, std::size_t size,
                                           std::span<const std::size_t> starts) {
  // A picture decodes at its header's size, so the first to decode in order of falling pixel
  // count (the earlier of equals first) is the largest.
  std::vector<Span> spans = readable_spans(data, size, starts);
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return std::uint64_t{a.size.width} * a.size.height > std::uint64_t{b.size.width} * b.size.height;
  });
  auto best = first_decodable_span(data, spans);
  if (!best) return std::nullopt;
  return best->span;
}

core::Result<std::vector<std::uint8_t>> extract_embedded_jpeg(const std::filesystem::path& path,
                                                              std::size_t window) {
  auto buf = read_window(path, window);
  if (!buf) return buf.take_error();
  const std::vector<std::uint8_t>& b = *buf;
  const auto starts = find_jpeg_start_markers(b);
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
      if (bytes[i] != 0xFF || bytes[i + 1] == 0xFF) {
        ++i;
        continue;
      }
      const std::uint8_t m = bytes[i + 1];
      if ((m == 0xC0 || m == 0xC1 || m == 0xC2) && n - i >= 10) {
        const std::uint32_t h = (std::uint32_t{bytes[i + 5]} << 8) | bytes[i + 6];
        const std::uint32_t w = (std::uint32_t{bytes[i + 7]} << 8) | bytes[i + 8];
        if (h <= kPassThroughSide && w <= kPassThroughSide) return bytes;
        auto img = image::decode_memory(bytes);
        if (!img) return bytes;
        return shrink(*img);
      }
      if (n - i < 4) break;
      const std::size_t len = (std::size_t{bytes[i + 2]} << 8) | bytes[i + 3];
      i += len + 2;
    }
  }
  auto img = image::decode_memory(bytes);
  if (!img) return bytes;
  if (img->width > kThumbnailBox || img->height > kThumbnailBox) return shrink(*img);
  return bytes;
}

}  // namespace engine::embedded_jpeg
