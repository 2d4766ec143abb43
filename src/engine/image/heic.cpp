// HEIC/HEIF through libheif in process.
#include "engine/image/heic.h"

#include <libheif/heif.h>

#include <cstring>
#include <algorithm>
#include <memory>

#include "core/regular_file.h"
#include "engine/image/heic_canvas.h"
#include "engine/image/heic_hevc.h"
#include "engine/image/image_resampler.h"

namespace engine::heic {
namespace {

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using HeifImage = std::unique_ptr<heif_image, ImageRelease>;

core::Error heif_failure(const heif_error& e) {
  return core::error(std::string("HEIC: ") + (e.message && *e.message ? e.message : "the file could not be read"));
}

// libheif reads through this, over a descriptor opened as a regular file, never by name: a FIFO or
// device named like a photo is refused before libheif sees it. Reads stop at the size seen at open.
struct FileSource {
  core::RegularFile file;
  std::uint64_t position = 0;
};

std::int64_t source_position(void* user) { return static_cast<std::int64_t>(static_cast<FileSource*>(user)->position); }

int source_read(void* data, std::size_t size, void* user) {
  auto* source = static_cast<FileSource*>(user);
  if (size > source->file.size || source->position > source->file.size - size) return 1;
  auto got = core::read_at(source->file.fd.get(), source->position, static_cast<std::uint8_t*>(data), size);
  if (!got || *got != size) return 1;
  source->position += size;
  return 0;
}

int source_seek(std::int64_t position, void* user) {
  auto* source = static_cast<FileSource*>(user);
  if (position < 0 || static_cast<std::uint64_t>(position) > source->file.size) return 1;
  source->position = static_cast<std::uint64_t>(position);
  return 0;
}

heif_reader_grow_status source_wait_for_size(std::int64_t target, void* user) {
  const auto* source = static_cast<FileSource*>(user);
  return target >= 0 && static_cast<std::uint64_t>(target) <= source->file.size ? heif_reader_grow_status_size_reached
                                                                                 : heif_reader_grow_status_size_beyond_eof;
}

// libheif's own bound on either side of any picture it decodes.
constexpr std::int64_t kLibheifSideLimit = 32768;
// Coded HEVC pictures are padded past the declared size to whole coding blocks, and grid tiles may
// reach past a small canvas; neither comes near this.
constexpr std::int64_t kCodedSideSlack = 64;
constexpr std::int64_t kSmallestSideLimit = 1024;

// True when the picture behind `handle` asks libheif for more memory than its declared size allows:
// a grid or overlay canvas larger than the declared picture (libheif does not compare them). Also
// makes libheif refuse, before it decodes, any canvas or coded picture (tiles included, read from
// their decoder configuration) wider or taller than the declared picture plus padding.
bool bound_working_memory(heif_context* ctx, heif_image_handle* handle, heif_item_id id, const core::RegularFile& file) {
  std::int64_t w = heif_image_handle_get_ispe_width(handle);
  std::int64_t h = heif_image_handle_get_ispe_height(handle);
  if (w <= 0 || h <= 0) {
    w = heif_image_handle_get_width(handle);
    h = heif_image_handle_get_height(handle);
  }
  if (auto canvas = derived_item_canvas(file, id);
      canvas && (canvas->width > static_cast<std::uint64_t>(w) || canvas->height > static_cast<std::uint64_t>(h)))
    return false;
  const std::int64_t side = std::max({w, h, kSmallestSideLimit}) + kCodedSideSlack;
  heif_context_set_maximum_image_size_limit(ctx, static_cast<int>(std::min(side, kLibheifSideLimit)));
  return true;
}

const heif_reader kFileReader = {1, source_position, source_read, source_seek, source_wait_for_size};

// The context reads from `source` for its whole life, so the source is declared first and freed last.
struct Primary {
  std::unique_ptr<FileSource> source;
  Context ctx;
  Handle handle;
};

// The primary picture of a file opened as a regular file.
core::Result<Primary> open_primary(core::RegularFile file) {
  Primary p;
  p.source = std::make_unique<FileSource>(FileSource{std::move(file)});
  p.ctx.reset(heif_context_alloc());
  if (!p.ctx) return core::error("HEIC: the decoder could not be created");
  heif_error e = heif_context_read_from_reader(p.ctx.get(), &kFileReader, p.source.get(), nullptr);
  if (e.code != heif_error_Ok) return heif_failure(e);
  heif_image_handle* raw = nullptr;
  e = heif_context_get_primary_image_handle(p.ctx.get(), &raw);
  if (e.code != heif_error_Ok) return heif_failure(e);
  p.handle.reset(raw);
  return p;
}

// Opens the file and its primary picture; a missing file reads as the system's own error.
core::Result<Primary> open_primary(const std::filesystem::path& path) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  return open_primary(std::move(file).value());
}

}  // namespace

void initialize() { heif_init(nullptr); }

bool is_heic_extension(const std::filesystem::path& path) {
  const std::string ext = image::lower_extension(path);
  return ext == "heic" || ext == "heif" || ext == "heics" || ext == "heifs";
}

core::Result<image::Image> decode_heic_to_image(const std::filesystem::path& path, std::uint32_t size) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  // Camera-plain files go straight to the HEVC decoder; everything else, and any error, is libheif's.
  if (auto direct = decode_plain_hevc(*file, size)) return std::move(*direct);
  auto opened = open_primary(std::move(file).value());
  if (!opened) return opened.take_error();
  Handle handle = std::move(opened->handle);
  heif_item_id item = 0;
  heif_context_get_primary_image_ID(opened->ctx.get(), &item);

  // A stored thumbnail that still covers the requested size saves decoding the full picture.
  const int thumbs = heif_image_handle_get_number_of_thumbnails(handle.get());
  if (size > 0 && thumbs > 0) {
    heif_item_id id = 0;
    heif_image_handle_get_list_of_thumbnail_IDs(handle.get(), &id, 1);
    heif_image_handle* t = nullptr;
    if (heif_image_handle_get_thumbnail(handle.get(), id, &t).code == heif_error_Ok) {
      Handle thumb(t);
      const int longer = std::max(heif_image_handle_get_width(t), heif_image_handle_get_height(t));
      if (longer >= static_cast<int>(size)) {
        handle = std::move(thumb);
        item = id;
      }
    }
  }

  const int w = heif_image_handle_get_width(handle.get());
  const int h = heif_image_handle_get_height(handle.get());
  if (w <= 0 || h <= 0 ||
      !image::check_picture_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                                 opened->source->file.size, "HEIC") ||
      !bound_working_memory(opened->ctx.get(), handle.get(), item, opened->source->file))
    return core::error("HEIC: the picture is too large to decode");
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  heif_image* raw = nullptr;
  heif_error e = heif_decode_image(handle.get(), &raw, heif_colorspace_RGB,
                                   alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  if (e.code != heif_error_Ok) return heif_failure(e);
  HeifImage decoded(raw);

  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  const int dw = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int dh = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  if (!plane || dw <= 0 || dh <= 0) return core::error("HEIC: the decoded picture has no pixels");
  const auto width = static_cast<std::uint32_t>(dw), height = static_cast<std::uint32_t>(dh);
  const std::uint8_t channels = alpha ? 4 : 3;
  // Larger than the box, the decoded rows are resampled where libheif left them, not copied first.
  if (size > 0 && (width > size || height > size)) {
    std::uint32_t fw = 0, fh = 0;
    image::fit_in_box(width, height, size, size, fw, fh);
    image::RowResampler rows(width, height, channels, fw, fh, image::area_taps(width, fw), image::area_taps(height, fh));
    if (!rows.begin()) return core::error("Not enough memory to decode the image");
    for (std::uint32_t y = 0; y < height; ++y) rows.add_row(plane + static_cast<std::ptrdiff_t>(y) * stride);
    return rows.finish();
  }
  image::Image out;
  out.width = width;
  out.height = height;
  out.channels = channels;
  const std::size_t row = static_cast<std::size_t>(dw) * out.channels;
  out.pixels.resize(row * static_cast<std::size_t>(dh));
  for (int y = 0; y < dh; ++y) std::memcpy(&out.pixels[row * static_cast<std::size_t>(y)], plane + static_cast<std::ptrdiff_t>(y) * stride, row);
  return out;
}

core::Result<image::Size> read_heic_dimensions(const std::filesystem::path& path) {
  auto opened = open_primary(path);
  if (!opened) return opened.take_error();
  const int w = heif_image_handle_get_width(opened->handle.get());
  const int h = heif_image_handle_get_height(opened->handle.get());
  if (w <= 0 || h <= 0) return core::error("HEIC: the picture has no size");
  return image::Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

core::Result<std::vector<std::uint8_t>> read_exif_tiff(const std::filesystem::path& path) {
  auto opened = open_primary(path);
  if (!opened) return opened.take_error();
  heif_image_handle* h = opened->handle.get();
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) < 1)
    return core::error("HEIC: the file holds no EXIF data");
  const std::size_t size = heif_image_handle_get_metadata_size(h, id);
  if (size < 4 || size > (64u << 20)) return core::error("HEIC: the EXIF block is damaged");
  std::vector<std::uint8_t> block(size);
  heif_error e = heif_image_handle_get_metadata(h, id, block.data());
  if (e.code != heif_error_Ok) return heif_failure(e);
  // The block starts with the big-endian distance from its end to the TIFF header.
  const std::uint32_t skip = (std::uint32_t{block[0]} << 24) | (std::uint32_t{block[1]} << 16) |
                             (std::uint32_t{block[2]} << 8) | block[3];
  if (skip > size - 4) return core::error("HEIC: the EXIF block is damaged");
  return std::vector<std::uint8_t>(block.begin() + 4 + skip, block.end());
}

}  // namespace engine::heic
