// Format choice and dispatch to the per-format decoders.
#include <cstring>
#include <new>

#include "core/regular_file.h"
#include "engine/image/image.h"
#include "engine/image/image_codecs.h"

namespace engine::image {
namespace {

constexpr std::uint64_t kMaxFileBytes = 2ULL << 30;

// Reads a whole regular file; the size is capped so a huge file is refused rather than allocated.
core::Result<core::UninitVector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  return core::read_regular_file(path, kMaxFileBytes);
}

core::Result<Image> decode_as(Format f, const std::uint8_t* data, std::size_t size, const codecs::Box& box) {
  switch (f) {
    case Format::jpeg: return codecs::decode_jpeg(data, size, box);
    case Format::png: return codecs::decode_png(data, size, box);
    case Format::tiff: return codecs::decode_tiff(data, size, box);
    case Format::gif: return codecs::decode_gif(data, size, box);
    case Format::webp: return codecs::decode_webp(data, size, box);
    case Format::bmp: return codecs::decode_bmp(data, size, box);
    case Format::unknown: break;
  }
  return core::error("The image format could not be determined");
}

core::Error unsupported_extension(const std::filesystem::path& path) {
  std::string ext = lower_extension(path);
  if (ext.empty()) return core::error("The image format could not be determined from the file name");
  // Error texts travel to the page as JSON, so a name that is not plain text stays out of them.
  for (char c : ext)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      return core::error("The file extension is not a supported image format");
  return core::error("The file extension \"" + ext + "\" is not a supported image format");
}

core::Result<Image> open_with(const std::filesystem::path& path, const codecs::Box& box) {
  Format f = format_from_extension(path);
  if (f == Format::unknown) return unsupported_extension(path);
  if (f == Format::png) {
    // libpng reads in order, so the file never has to be held whole.
    auto file = core::open_regular_file(path);
    if (!file) return file.take_error();
    if (file->size > kMaxFileBytes) return core::error("The file is too large to read");
    return codecs::decode_png_file(file->fd.get(), file->size, box);
  }
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes.take_error();
  return decode_as(f, bytes->data(), bytes->size(), box);
}

}  // namespace

std::string lower_extension(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

Format format_from_extension(const std::filesystem::path& path) {
  std::string ext = lower_extension(path);
  if (ext == "jpg" || ext == "jpeg") return Format::jpeg;
  if (ext == "png") return Format::png;
  if (ext == "tif" || ext == "tiff") return Format::tiff;
  if (ext == "gif") return Format::gif;
  if (ext == "webp") return Format::webp;
  if (ext == "bmp") return Format::bmp;
  return Format::unknown;
}

Format format_from_content(const std::uint8_t* d, std::size_t n) {
  auto starts = [&](const char* magic, std::size_t len, std::size_t at = 0) {
    return n >= at + len && std::memcmp(d + at, magic, len) == 0;
  };
  if (starts("\xFF\xD8\xFF", 3)) return Format::jpeg;
  if (starts("\x89PNG\r\n\x1A\n", 8)) return Format::png;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return Format::tiff;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::gif;
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return Format::webp;
  if (starts("BM", 2)) return Format::bmp;
  return Format::unknown;
}

core::Result<Image> open_file(const std::filesystem::path& path) { return open_with(path, {}); }

core::Result<Image> open_file_scaled(const std::filesystem::path& path, std::uint32_t box_w,
                                     std::uint32_t box_h, Resampling resampling) {
  return open_with(path, codecs::Box{box_w, box_h, resampling});
}

core::Result<Image> decode_memory(const std::uint8_t* data, std::size_t size) {
  return decode_as(format_from_content(data, size), data, size, {});
}

core::Result<Size> read_dimensions(const std::filesystem::path& path) {
  Format f = format_from_extension(path);
  if (f == Format::unknown) return unsupported_extension(path);
  if (f == Format::jpeg) return codecs::jpeg_size_from_file(path.string());
  if (f == Format::tiff) return codecs::tiff_size_from_file(path.string());
  // The other headers sit in the first few hundred bytes.
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  std::uint8_t head[4096];
  auto read = core::read_at(file->fd.get(), 0, head, sizeof head);
  if (!read) return read.take_error();
  const std::size_t got = *read;
  switch (f) {
    case Format::png: return codecs::png_size(head, got);
    case Format::gif: return codecs::gif_size(head, got);
    case Format::webp: return codecs::webp_size(head, got);
    case Format::bmp: return codecs::bmp_size(head, got);
    default: break;
  }
  return core::error("The image format could not be determined");
}

core::Status check_picture_size(std::uint64_t width, std::uint64_t height, std::uint64_t encoded_bytes,
                                const char* format) {
  if (width == 0 || height == 0) return core::error(std::string("The ") + format + " image has no pixels");
  const bool too_many = width > 0xFFFFFFFFull || height > 0xFFFFFFFFull || width * height > kMaxPixels;
  const bool too_dense = !too_many && width * height > kPixelsWithoutSizeCheck &&
                         width * height / kMaxPixelsPerByte > encoded_bytes;
  if (too_many || too_dense)
    return core::error(std::string("The ") + format + " image is too large to decode (" +
                       std::to_string(width) + " x " + std::to_string(height) + ")");
  return core::Status::success();
}

namespace codecs {

core::Result<DecodeBudget::Share> reserve_memory(std::uint64_t bytes, const char* format, std::uint64_t width,
                                                 std::uint64_t height) {
  if (bytes > decode_budget().capacity())
    return core::error(std::string("The ") + format + " image is too large to decode (" + std::to_string(width) +
                       " x " + std::to_string(height) + ")");
  return decode_budget().reserve(bytes);
}

core::Result<Image> make_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  Image img;
  img.width = width;
  img.height = height;
  img.channels = channels;
  try {
    img.pixels.resize(static_cast<std::size_t>(width) * height * channels);
  } catch (const std::bad_alloc&) {
    return core::error("Not enough memory to decode the image");
  }
  return img;
}

}  // namespace codecs
}  // namespace engine::image

#include <malloc.h>
#include <tiffio.h>

namespace engine::image {

void initialize() {
  // Pictures being decoded take megabytes each, on every worker thread. Past a first free, glibc
  // raises its threshold for serving such blocks from the mapping to the heap, and each thread's
  // heap then keeps its freed pictures: a fixed threshold hands them back to the system at once.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Decoders report through their own error values; libtiff's defaults would print to stderr.
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
}

}  // namespace engine::image
