/*
 * Produces JPEG thumbnails by trying sources in turn and falling back to a full decode, and keeps
 * the successes in the shared cache. A single request looks in the cache, generates on a miss and
 * stores the result. A batch does the same in three phases: look-ups under one lock, parallel
 * generation with the lock released, then stores under one lock again.
 */
#include "previews/thumbnails.h"

#include <optional>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "core/pools.h"
#include "engine/image/embedded_jpeg.h"
#include "engine/image/exif.h"
#include "engine/image/heic.h"
#include "engine/image/image.h"
#include "engine/image/metadata.h"
#include "previews/source_file.h"
#include "previews/thumbnail_cache.h"

namespace previews {

namespace {

// The image library's full decode, shrunk while decoding (JPEGs only DCT-scaled); the output size
// still follows the picture's own dimensions.
core::Result<ThumbnailBytes> full_decode_thumbnail(const std::string& path) {
  namespace image = engine::image;
  // The target size comes from the picture's own dimensions, or from the decoded image when those
  // cannot be read. A 3000 x 2000 picture gives 300 x 200, whatever size the decoder delivered.
  auto dims = image::read_dimensions(path);
  auto img = image::open_file_scaled(path, kThumbnailBox, kThumbnailBox);
  if (!img) return img.take_error();
  std::uint32_t w = 0, h = 0;
  if (dims) image::fit_in_box(dims->width, dims->height, kThumbnailBox, kThumbnailBox, w, h);
  else image::fit_in_box(img->width, img->height, kThumbnailBox, kThumbnailBox, w, h);
  return image::encode_jpeg(image::thumbnail_resample(*img, w, h));
}

}  // namespace

core::Result<ThumbnailBytes> system_thumbnail(const std::string& path) {
  namespace image = engine::image;
  if (!engine::heic::is_heic_extension(path)) return core::error("No system thumbnail for this file type");
  auto img = engine::heic::decode_heic_to_image(path, kThumbnailBox);
  if (!img) return img.take_error();
  return image::encode_jpeg(image::fit_thumbnail(*img, kThumbnailBox, kThumbnailBox));
}

core::Result<ThumbnailBytes> generate_thumbnail_internal(const std::string& path) {
  if (auto source = check_source_file(path); !source) return source.take_error();

  if (engine::scanner::is_raw_extension(path)) {
    auto embedded = engine::embedded_jpeg::extract_embedded_jpeg(path, kRawThumbnailWindow);
    // Once an embedded JPEG is found, the resize result is final: its error is returned and no
    // later source is tried. The EXIF thumbnail below is treated the same way.
    if (embedded && !embedded->empty()) return engine::embedded_jpeg::resize_jpeg_if_needed(std::move(*embedded));
  }
  if (auto exif_thumb = engine::exif::read_thumbnail(path))
    return engine::embedded_jpeg::resize_jpeg_if_needed(std::move(*exif_thumb));
  // A failure or an empty result here is dropped, so the caller sees the full decode's outcome
  // instead.
  if (auto sys = system_thumbnail(path); sys && !sys->empty()) return sys;
  return full_decode_thumbnail(path);
}

core::Result<ThumbnailBytes> get_thumbnail(const std::string& path) {
  if (auto hit = thumbnail_cache().look_up(path)) return std::move(*hit);
  auto made = generate_thumbnail_internal(path);
  // Failures are not cached, so the next request for the path tries again.
  if (made) thumbnail_cache().store(path, *made);
  return made;
}

std::vector<std::pair<std::string, ThumbnailBytes>> get_thumbnails_batch(const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, ThumbnailBytes>> reply;
  std::unordered_map<std::string, std::size_t> slot;  // path -> index in reply
  std::vector<std::string> misses;
  {
    // The lock lives only in this block. Generation must run without it, or other users of the
    // cache would wait for every decode.
    auto cache = thumbnail_cache().lock();
    for (const auto& p : paths) {
      // A repeated path is skipped, so it is generated at most once and has one place in the
      // reply.
      if (slot.count(p)) continue;
      slot.emplace(p, reply.size());
      if (auto hit = cache.look_up(p)) reply.emplace_back(p, std::move(*hit));
      else {
        // An empty placeholder holds the first-seen position until the thumbnail is made.
        reply.emplace_back(p, ThumbnailBytes{});
        misses.push_back(p);
      }
    }
  }
  if (!misses.empty()) {
    std::vector<std::optional<ThumbnailBytes>> made(misses.size());
    core::worker_pool().execute([&] {
      tbb::parallel_for(std::size_t{0}, misses.size(), [&](std::size_t i) {
        // Each task writes only its own element of a vector that was sized beforehand, so the
        // tasks need no lock among themselves. A failure leaves the element unset.
        if (auto t = generate_thumbnail_internal(misses[i])) made[i] = std::move(*t);
      });
    });
    auto cache = thumbnail_cache().lock();
    for (std::size_t i = 0; i < misses.size(); ++i) {
      if (!made[i]) continue;
      cache.store(misses[i], *made[i]);
      // The cache was given a copy above, so the bytes can be moved here. The slot indexes hold
      // because nothing is erased from the reply until this loop is done.
      reply[slot[misses[i]]].second = std::move(*made[i]);
    }
  }
  // Drop the misses that failed; a thumbnail is never empty.
  std::erase_if(reply, [](const auto& e) { return e.second.empty(); });
  return reply;
}

}  // namespace previews
