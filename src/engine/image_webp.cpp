// WebP through libwebp; an animation gives its first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "engine/image_codecs.h"

namespace engine::image::codecs {

// Decodes a WebP held in memory to RGB or RGBA, or reads just its size from the header. The
// features libwebp reads first decide the path: a still picture is decoded straight into the
// Image's own buffer, while an animation goes through the animation decoder, whose first composed
// canvas is copied out. On both paths check_picture_size comes before the Image is allocated.
core::Result<Image> decode_webp(const std::uint8_t* data, std::size_t size) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return core::error("WebP: not a decodable WebP file");
  if (auto st = check_picture_size(static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height), size, "WebP"); !st)
    return st.take_error();

  if (features.has_animation) {
    WebPAnimDecoderOptions opts;
    if (!WebPAnimDecoderOptionsInit(&opts)) return core::error("WebP: the decoder could not be created");
    // Frames come out as RGBA whatever the file holds, so an animation gives four channels even
    // without transparency.
    opts.color_mode = MODE_RGBA;
    opts.use_threads = 0;
    WebPData wd{data, size};
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&wd, &opts);
    if (!dec) return core::error("WebP: the animation could not be decoded");
    WebPAnimInfo info;
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // Starts as the error, so that each failure below still reaches WebPAnimDecoderDelete and
    // returns a failed result.
    core::Result<Image> out = core::error("WebP: the animation could not be decoded");
    if (WebPAnimDecoderGetInfo(dec, &info) && check_picture_size(info.canvas_width, info.canvas_height, size, "WebP") &&
        WebPAnimDecoderGetNext(dec, &frame, &timestamp)) {
      out = make_image(info.canvas_width, info.canvas_height, 4);
      // frame points into the decoder's own memory and is gone after the delete below, hence the
      // copy.
      if (out) std::memcpy(out->pixels.data(), frame, out->pixels.size());
    }
    WebPAnimDecoderDelete(dec);
    return out;
  }

  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  auto img = make_image(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height), channels);
  if (!img) return img;
  // Rows are packed without padding, so the stride is the width times the channels: 100 pixels of
  // RGB take 300 bytes.
  const int stride = features.width * channels;
  std::uint8_t* ok = features.has_alpha
                         ? WebPDecodeRGBAInto(data, size, img->pixels.data(), img->pixels.size(), stride)
                         : WebPDecodeRGBInto(data, size, img->pixels.data(), img->pixels.size(), stride);
  if (!ok) return core::error("WebP: the image data could not be decoded");
  return img;
}

core::Result<Size> webp_size(const std::uint8_t* d, std::size_t n) {
  WebPBitstreamFeatures features;
  // WebPGetFeatures needs only the start of the file, so a partial read is enough as long as it
  // covers the headers.
  if (WebPGetFeatures(d, n, &features) != VP8_STATUS_OK) return core::error("WebP: not a WebP file");
  if (features.width <= 0 || features.height <= 0) return core::error("WebP: the header gives no size");
  return Size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

}  // namespace engine::image::codecs
