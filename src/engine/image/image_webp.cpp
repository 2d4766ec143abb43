// WebP through libwebp; an animation gives its first frame on its canvas. A picture larger than the
// box is scaled by the decoder itself, so the full size is never allocated for the output.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/image/image_codecs.h"

namespace engine::image::codecs {
namespace {

// What libwebp allocates beside the output: a lossless bitstream keeps every pixel as 32 bits, a
// lossy one a few rows of macroblocks (and a whole plane for alpha).
std::uint64_t decoder_bytes(const WebPBitstreamFeatures& f) {
  const auto w = static_cast<std::uint64_t>(f.width), h = static_cast<std::uint64_t>(f.height);
  const std::uint64_t rows = w * 256 + (1u << 20);
  if (f.format == 1) return rows + (f.has_alpha ? w * h * 5 : 0);
  return rows + w * h * 4;
}

// Decodes a bitstream into `out` (out_w × out_h at `stride` bytes a row), scaling when that is not
// its own size.
bool decode_into(const std::uint8_t* data, std::size_t size, const WebPBitstreamFeatures& f, WEBP_CSP_MODE mode,
                 int out_w, int out_h, std::uint8_t* out, std::size_t stride, std::size_t out_size) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  if (out_w != f.width || out_h != f.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = out_w;
    config.options.scaled_height = out_h;
  }
  config.output.colorspace = mode;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out;
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = out_size;
  const bool ok = WebPDecode(data, size, &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  return ok;
}

struct DemuxCloser {
  WebPDemuxer* d;
  ~DemuxCloser() { WebPDemuxDelete(d); }
};

// The span [start, end) of `side` output pixels that [from, from + length) of `full` covers; at
// least one pixel.
void scaled_span(std::uint32_t from, std::uint32_t length, std::uint32_t full, std::uint32_t side,
                 std::uint32_t& start, std::uint32_t& end) {
  const double ratio = static_cast<double>(side) / full;
  start = std::min(side - 1, static_cast<std::uint32_t>(std::lround(from * ratio)));
  end = std::min(side, static_cast<std::uint32_t>(std::lround((static_cast<double>(from) + length) * ratio)));
  if (end <= start) end = start + 1;
}

// The first frame, drawn as libwebp's animation decoder draws it: on a transparent canvas, without
// blending.
core::Result<Image> first_frame(const std::uint8_t* data, std::size_t size, const Box& box) {
  WebPData wd{data, size};
  DemuxCloser demux{WebPDemux(&wd)};
  const core::Error failed = core::error("WebP: the animation could not be decoded");
  if (!demux.d) return failed;
  const std::uint32_t cw = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t ch = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_HEIGHT);
  if (!check_picture_size(cw, ch, size, "WebP")) return failed;
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.d, 1, &frame)) return failed;
  const std::uint8_t* bits = frame.fragment.bytes;
  const std::size_t bits_size = frame.fragment.size;
  const auto fx = static_cast<std::uint32_t>(frame.x_offset), fy = static_cast<std::uint32_t>(frame.y_offset);
  const auto fw = static_cast<std::uint32_t>(frame.width), fh = static_cast<std::uint32_t>(frame.height);
  WebPDemuxReleaseIterator(&frame);
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bits, bits_size, &features) != VP8_STATUS_OK) return failed;
  if (features.width != static_cast<int>(fw) || features.height != static_cast<int>(fh)) return failed;

  std::uint32_t ow = cw, oh = ch, x0 = fx, x1 = fx + fw, y0 = fy, y1 = fy + fh;
  if (box.shrinks(cw, ch)) {
    fit_in_box(cw, ch, box.width, box.height, ow, oh);
    scaled_span(fx, fw, cw, ow, x0, x1);
    scaled_span(fy, fh, ch, oh, y0, y1);
  }
  auto share = reserve_memory(std::uint64_t{ow} * oh * 4 + decoder_bytes(features), "WebP", cw, ch);
  if (!share) return share.take_error();
  auto img = make_image(ow, oh, 4);
  if (!img) return img;
  // Canvas outside the frame stays transparent.
  std::fill(img->pixels.begin(), img->pixels.end(), std::uint8_t{0});
  const std::size_t stride = std::size_t{ow} * 4;
  std::uint8_t* at = img->pixels.data() + y0 * stride + std::size_t{x0} * 4;
  const std::size_t room = img->pixels.size() - static_cast<std::size_t>(at - img->pixels.data());
  if (!decode_into(bits, bits_size, features, MODE_RGBA, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), at,
                   stride, room))
    return failed;
  return img;
}

}  // namespace

core::Result<Image> decode_webp(const std::uint8_t* data, std::size_t size, const Box& box) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return core::error("WebP: not a decodable WebP file");
  const auto w = static_cast<std::uint32_t>(features.width), h = static_cast<std::uint32_t>(features.height);
  if (auto st = check_picture_size(w, h, size, "WebP"); !st) return st.take_error();
  if (features.has_animation) return first_frame(data, size, box);

  std::uint32_t ow = w, oh = h;
  if (box.shrinks(w, h)) fit_in_box(w, h, box.width, box.height, ow, oh);
  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  auto share = reserve_memory(std::uint64_t{ow} * oh * channels + decoder_bytes(features), "WebP", w, h);
  if (!share) return share.take_error();
  auto img = make_image(ow, oh, channels);
  if (!img) return img;
  if (!decode_into(data, size, features, features.has_alpha ? MODE_RGBA : MODE_RGB, static_cast<int>(ow),
                   static_cast<int>(oh), img->pixels.data(), std::size_t{ow} * channels, img->pixels.size()))
    return core::error("WebP: the image data could not be decoded");
  return img;
}

core::Result<Size> webp_size(const std::uint8_t* d, std::size_t n) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(d, n, &features) != VP8_STATUS_OK) return core::error("WebP: not a WebP file");
  if (features.width <= 0 || features.height <= 0) return core::error("WebP: the header gives no size");
  return Size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

}  // namespace engine::image::codecs
