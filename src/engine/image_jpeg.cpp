// JPEG through TurboJPEG: full and DCT-scaled decoding, header-only size, quality-75 encoding.
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/os_error.h"
#include "core/regular_file.h"
#include "engine/image_codecs.h"

namespace engine::image {
namespace {

// One handle per thread and direction: creating them costs more than a small decode.
struct TjHandle {
  tjhandle h = nullptr;
  ~TjHandle() { if (h) tjDestroy(h); }
};

// Kept outside decompressor() so that fail_and_reset can replace the handle too.
thread_local TjHandle decompress_handle;

// Creates the thread's handle on first use and again after fail_and_reset has cleared it; null
// when TurboJPEG cannot make one.
tjhandle decompressor() {
  if (!decompress_handle.h) decompress_handle.h = tjInitDecompress();
  return decompress_handle.h;
}

// A handle that failed can keep stale decoder state (it then reports a 0 × 0 header for the next
// picture), so the error text is taken and the handle replaced.
core::Error fail_and_reset(tjhandle h) {
  // The text belongs to the handle, so it is copied into the error before the handle is destroyed.
  core::Error e = core::error(std::string("JPEG: ") + tjGetErrorStr2(h));
  if (h == decompress_handle.h) {
    tjDestroy(decompress_handle.h);
    decompress_handle.h = nullptr;
  }
  return e;
}

tjhandle compressor() {
  thread_local TjHandle handle;
  if (!handle.h) handle.h = tjInitCompress();
  return handle.h;
}

// Warnings on damaged but complete data are tolerated; running out of data is not.
bool decode_failed(tjhandle h, int rc) {
  if (rc == 0) return false;
  // Truncated data is reported as a mere warning, so it can only be told from harmless ones by
  // libjpeg's message text.
  if (tjGetErrorCode(h) != TJERR_WARNING) return true;
  return std::strstr(tjGetErrorStr2(h), "Premature end") != nullptr;
}

// Picks the smallest scaled size that still covers the picture's fitted size, so that later
// resampling only has to shrink. A 4000 × 3000 picture for a 400 × 400 box needs 400 × 300, and
// 1/8 gives 500 × 375. Without a box the scale stays 1/1.
tjscalingfactor choose_scale(int w, int h, std::uint32_t box_w, std::uint32_t box_h) {
  tjscalingfactor best{1, 1};
  if (box_w == 0 || box_h == 0) return best;
  std::uint32_t tw = 0, th = 0;
  fit_in_box(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), box_w, box_h, tw, th);
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  if (!factors) return best;
  long long best_area = static_cast<long long>(w) * h;
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor sf = factors[i];
    long long sw = TJSCALED(w, sf), sh = TJSCALED(h, sf);
    if (sw < tw || sh < th) continue;
    // best_area starts at the full size, so TurboJPEG's enlarging factors are never chosen, even
    // when the box is larger than the picture.
    if (sw * sh < best_area) {
      best_area = sw * sh;
      best = sf;
    }
  }
  return best;
}

}  // namespace

namespace codecs {

core::Result<Image> decode_jpeg(const std::uint8_t* data, std::size_t size, std::uint32_t box_w,
                                std::uint32_t box_h) {
  tjhandle h = decompressor();
  if (!h) return core::error("JPEG: the decoder could not be created");
  // TurboJPEG takes the length as an unsigned long, which is 32 bits wide on some platforms.
  if (size > 0xFFFFFFFFul) return core::error("JPEG: the file is too large");
  auto* buf = const_cast<unsigned char*>(data);
  const auto len = static_cast<unsigned long>(size);
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h, buf, len, &w, &ht, &subsamp, &colorspace) != 0) return fail_and_reset(h);
  // The full size bounds libjpeg's own buffers, so it is checked even when decoding scaled.
  if (auto st = check_picture_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(ht), size, "JPEG"); !st) {
    fail_and_reset(h);
    return st.take_error();
  }

  const tjscalingfactor sf = choose_scale(w, ht, box_w, box_h);
  const int sw = TJSCALED(w, sf), sh = TJSCALED(ht, sf);
  const bool grey = colorspace == TJCS_GRAY;
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  // TurboJPEG does not convert CMYK or YCCK to RGB, so these are decoded as four channels and
  // converted below.
  const int pf = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;

  auto img = make_image(static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh), cmyk ? 4 : grey ? 1 : 3);
  if (!img) return img;
  // The pitch of 0 means rows without padding, which is how make_image's buffer is laid out.
  int rc = tjDecompress2(h, buf, len, img->pixels.data(), sw, 0, sh, pf, 0);
  if (decode_failed(h, rc)) return fail_and_reset(h);
  if (rc != 0) fail_and_reset(h);  // tolerated warning: keep the picture, renew the handle

  if (cmyk) {
    // Adobe writes inverted CMYK; the decoded values are already "amount of ink left".
    Image& im = *img;
    const std::size_t n = static_cast<std::size_t>(im.width) * im.height;
    std::uint8_t* px = im.pixels.data();
    // Converts in place: pixel i is written at 3i and read from 4i, so going forwards never
    // overwrites a pixel still to be read.
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned k = px[i * 4 + 3];
      // Scales the colour by K, with 127 added for rounding: 200 with K 128 gives (25600 + 127) /
      // 255 = 100.
      px[i * 3 + 0] = static_cast<std::uint8_t>((px[i * 4 + 0] * k + 127) / 255);
      px[i * 3 + 1] = static_cast<std::uint8_t>((px[i * 4 + 1] * k + 127) / 255);
      px[i * 3 + 2] = static_cast<std::uint8_t>((px[i * 4 + 2] * k + 127) / 255);
    }
    im.channels = 3;
    im.pixels.resize(n * 3);
  }
  return img;
}

// Walks the marker segments from the start of the file to the first frame header, seeking over the
// others, so no picture data is decoded.
core::Result<Size> jpeg_size_from_file(const std::string& path) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  // Until release() below, the descriptor still belongs to file, which closes it if fdopen fails.
  std::unique_ptr<FILE, int (*)(FILE*)> f(::fdopen(file->fd.get(), "rb"), &std::fclose);
  if (!f) return core::error(core::os_error_text(errno));
  file->fd.release();  // the stream closes it now
  FILE* fp = f.get();
  const core::Error not_jpeg = core::error("JPEG: no frame header found");
  if (std::fgetc(fp) != 0xFF || std::fgetc(fp) != 0xD8) return core::error("JPEG: not a JPEG file");
  for (;;) {
    int c = std::fgetc(fp);
    if (c == EOF) return not_jpeg;
    // Bytes between segments are skipped until the next 0xFF.
    if (c != 0xFF) continue;
    int m;
    // A marker may be preceded by any number of 0xFF fill bytes.
    do m = std::fgetc(fp); while (m == 0xFF);
    if (m == EOF) return not_jpeg;
    // A stuffed zero, TEM and the restart markers carry no length field, so none may be read for
    // them.
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    // The end of the image or the start of scan data before any frame header means there is no
    // size to find.
    if (m == 0xD9 || m == 0xDA) return not_jpeg;
    int hi = std::fgetc(fp), lo = std::fgetc(fp);
    if (hi == EOF || lo == EOF) return not_jpeg;
    // The length counts its own two bytes, hence the minimum of 2 here and the seek by seg - 2
    // below.
    const int seg = (hi << 8) | lo;
    if (seg < 2) return not_jpeg;
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning).
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      unsigned char b[5];
      if (seg < 7 || std::fread(b, 1, 5, fp) != 5) return not_jpeg;
      // After the precision byte comes the height, then the width, both big-endian: 0x0F 0xA0 is
      // 4000.
      Size s{static_cast<std::uint32_t>((b[3] << 8) | b[4]), static_cast<std::uint32_t>((b[1] << 8) | b[2])};
      if (s.width == 0 || s.height == 0) return core::error("JPEG: the frame header gives no size");
      return s;
    }
    // Seeking past the end succeeds, and the next fgetc then returns EOF, which ends the loop.
    if (std::fseek(fp, seg - 2, SEEK_CUR) != 0) return not_jpeg;
  }
}

}  // namespace codecs

core::Result<std::vector<std::uint8_t>> encode_jpeg(const Image& src) {
  if (src.empty()) return core::error("JPEG: cannot encode an empty image");
  const Image* in = &src;
  Image grey;
  // TurboJPEG has no grey-with-alpha format, so to_grey keeps the first channel alone.
  if (src.channels == 2) {
    grey = to_grey(src);
    in = &grey;
  }
  int pf = TJPF_RGB;
  if (in->channels == 1) pf = TJPF_GRAY;
  else if (in->channels == 4) pf = TJPF_RGBX;
  tjhandle h = compressor();
  if (!h) return core::error("JPEG: the encoder could not be created");
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  int rc = tjCompress2(h, in->pixels.data(), static_cast<int>(in->width), 0, static_cast<int>(in->height), pf,
                       &out, &out_size, in->channels == 1 ? TJSAMP_GRAY : TJSAMP_420, 75, 0);
  // TurboJPEG allocates the output because out starts null, and it must be freed with tjFree; the
  // guard is set before rc is checked so that a failure frees it too.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> guard(out, [](unsigned char* p) { tjFree(p); });
  if (rc != 0) return core::error(std::string("JPEG: ") + tjGetErrorStr2(h));
  return std::vector<std::uint8_t>(out, out + out_size);
}

}  // namespace engine::image
