/*
 * Turns one photo into base64 JPEG text for a large preview. A RAW file with an embedded JPEG has
 * those bytes passed through as they are; other pictures are decoded, fitted into the preview box
 * and encoded again. The pooled entry point runs the same work on another thread and blocks its
 * caller until the result arrives.
 */
#include "previews/previews.h"

#include <future>
#include <memory>

#include <openssl/evp.h>

#include "core/pools.h"
#include "engine/image/embedded_jpeg.h"
#include "engine/image/image.h"
#include "engine/image/metadata.h"
#include "previews/source_file.h"

namespace previews {

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
  // Every 3 input bytes, or part of them, become 4 characters, and one more byte holds the NUL
  // that EVP_EncodeBlock writes at the end. Five bytes need 4 * 2 + 1 = 9; the call returns 8, and
  // the resize below drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

core::Result<std::string> make_full_image(const std::string& path) {
  namespace image = engine::image;
  if (auto source = check_source_file(path); !source) return source.take_error();

  if (engine::scanner::is_raw_extension(path)) {
    auto embedded = engine::embedded_jpeg::extract_embedded_jpeg(path, kRawPreviewWindow);
    // A RAW file without a usable embedded JPEG is not an error here: it goes on to the general
    // decode below.
    if (embedded && !embedded->empty()) return base64_encode(*embedded);
  }

  auto dims = image::read_dimensions(path);
  // A larger picture comes out of the decoder already shrunk (a JPEG only DCT-scaled, covering the
  // box); the output size still follows the full dimensions.
  auto img = image::open_file_scaled(path, kPreviewBox, kPreviewBox, image::Resampling::lanczos3);
  if (!img) return img.take_error();
  // The decoded image may already be shrunk, so the target comes from the full dimensions when
  // they could be read. For a 6000 x 3000 picture the target is 2000 x 1000: an image decoded at
  // 3000 x 1500 is resized, one already at 2000 x 1000 is left alone.
  const std::uint32_t full_w = dims ? dims->width : img->width;
  const std::uint32_t full_h = dims ? dims->height : img->height;
  if (full_w > kPreviewBox || full_h > kPreviewBox) {
    std::uint32_t w = 0, h = 0;
    image::fit_in_box(full_w, full_h, kPreviewBox, kPreviewBox, w, h);
    if (img->width != w || img->height != h) *img = image::resize_lanczos3(*img, w, h);
  }
  auto jpeg = image::encode_jpeg(*img);
  if (!jpeg) return jpeg.take_error();
  return base64_encode(*jpeg);
}

core::Result<std::string> get_full_image(const std::string& path) {
  auto shared_path = std::make_shared<const std::string>(path);
  // A promise can only be moved, so sharing it keeps the job copyable, and it stays alive until
  // the worker has let go of it.
  auto promise = std::make_shared<std::promise<core::Result<std::string>>>();
  auto future = promise->get_future();
  core::blocking_pool().post([shared_path, promise] {
    try {
      promise->set_value(make_full_image(*shared_path));
    } catch (...) {
      promise->set_value(core::error("Image load failed"));
    }
  });
  return future.get();
}

}  // namespace previews
