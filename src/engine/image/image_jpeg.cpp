// JPEG: decoding through libjpeg (full or DCT-scaled, a cap on progressive scans, a cap on its
// working memory), header-only sizes, and quality-75 encoding through TurboJPEG.
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "core/os_error.h"
#include "core/regular_file.h"
#include "engine/image/image_codecs.h"

namespace engine::image {
namespace {

// No camera or editor writes more than a few dozen scans; thousands of tiny ones are an attack
// that costs a pass over the whole picture each.
constexpr int kMaxScans = 100;

tjhandle compressor() {
  struct Handle {
    tjhandle h = nullptr;
    ~Handle() { if (h) tjDestroy(h); }
  };
  thread_local Handle handle;
  if (!handle.h) handle.h = tjInitCompress();
  return handle.h;
}

// libjpeg reports errors by a jump out of its calls. Each stage below sets its own jump target and
// holds nothing with a destructor, so the jump skips no C++ object.
struct Errors {
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
  bool ran_out;  // the data ended before the picture did
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<Errors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->text);
  std::longjmp(e->jump, 1);
}

// Warnings on damaged but complete data are tolerated; running out of data is not.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* e = reinterpret_cast<Errors*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF && !e->ran_out) {
    e->ran_out = true;
    (*cinfo->err->format_message)(cinfo, e->text);
  }
  ++cinfo->err->num_warnings;
}

void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number <= kMaxScans) return;
  auto* e = reinterpret_cast<Errors*>(cinfo->err);
  std::snprintf(e->text, sizeof e->text, "the picture has more than %d scans", kMaxScans);
  std::longjmp(e->jump, 1);
}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  Errors errors{};
  jpeg_progress_mgr progress{};
  Decompressor() = default;
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }  // also after a failed or no creation
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  core::Error error() const { return core::error(std::string("JPEG: ") + errors.text); }
};

bool read_header(Decompressor& d, const std::uint8_t* data, std::size_t size) {
  d.cinfo.err = jpeg_std_error(&d.errors.mgr);
  d.errors.mgr.error_exit = on_error;
  d.errors.mgr.emit_message = on_message;
  if (setjmp(d.errors.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.progress.progress_monitor = on_progress;
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d.cinfo, TRUE);
  return true;
}

bool set_output(Decompressor& d, J_COLOR_SPACE space, unsigned scale_eighths) {
  if (setjmp(d.errors.jump)) return false;
  d.cinfo.out_color_space = space;
  d.cinfo.scale_num = scale_eighths;
  d.cinfo.scale_denom = 8;
  jpeg_calc_output_dimensions(&d.cinfo);
  return true;
}

bool read_pixels(Decompressor& d, std::uint8_t* out, std::size_t stride) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_start_decompress(&d.cinfo);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = out + static_cast<std::size_t>(d.cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

// Eighths for the smallest DCT scaling whose output still covers the fit-in-box size (8: none).
unsigned choose_scale(std::uint32_t w, std::uint32_t h, const codecs::Box& box) {
  if (box.width == 0 || box.height == 0) return 8;
  std::uint32_t tw = 0, th = 0;
  fit_in_box(w, h, box.width, box.height, tw, th);
  unsigned best = 8;
  std::uint64_t best_area = std::uint64_t{w} * h;
  for (unsigned m = 7; m >= 1; --m) {
    const std::uint64_t sw = (std::uint64_t{w} * m + 7) / 8, sh = (std::uint64_t{h} * m + 7) / 8;
    if (sw < tw || sh < th) continue;
    if (sw * sh < best_area) {
      best_area = sw * sh;
      best = m;
    }
  }
  return best;
}

// What libjpeg allocates beyond the output: a picture stored in several scans keeps every
// coefficient of the full-size picture (128 bytes per 8 × 8 block), the rest is a few rows.
std::uint64_t working_bytes(const jpeg_decompress_struct& c) {
  std::uint64_t bytes = (std::uint64_t{c.image_width} + 64) * 64 * static_cast<unsigned>(c.num_components) + (4u << 20);
  if (jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&c))) {
    for (int i = 0; i < c.num_components; ++i) {
      const jpeg_component_info& comp = c.comp_info[i];
      const std::uint64_t bw = (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
      const std::uint64_t bh = (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
      bytes += bw * bh * sizeof(JBLOCK);
    }
  }
  return bytes;
}

}  // namespace

namespace codecs {

core::Result<Image> decode_jpeg(const std::uint8_t* data, std::size_t size, const Box& box) {
  if (size > 0xFFFFFFFFul) return core::error("JPEG: the file is too large");
  Decompressor d;
  if (!read_header(d, data, size)) return d.error();
  const std::uint32_t w = d.cinfo.image_width, h = d.cinfo.image_height;
  // The full size bounds libjpeg's own buffers, so it is checked even when decoding scaled.
  if (auto st = check_picture_size(w, h, size, "JPEG"); !st) return st.take_error();

  const bool grey = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  if (!set_output(d, grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_RGB, choose_scale(w, h, box))) return d.error();
  const std::uint32_t sw = d.cinfo.output_width, sh = d.cinfo.output_height;
  const auto channels = static_cast<std::uint8_t>(d.cinfo.output_components);

  const std::uint64_t working = working_bytes(d.cinfo);
  auto share = reserve_memory(working + std::uint64_t{sw} * sh * channels, "JPEG", w, h);
  if (!share) return share.take_error();
  // libjpeg refuses (rather than allocates) beyond what was reserved for it.
  d.cinfo.mem->max_memory_to_use = static_cast<long>(working);
  auto img = make_image(sw, sh, channels);
  if (!img) return img;
  if (!read_pixels(d, img->pixels.data(), std::size_t{sw} * channels) || d.errors.ran_out) return d.error();

  if (cmyk) {
    // Adobe writes inverted CMYK; the decoded values are already "amount of ink left".
    Image& im = *img;
    const std::size_t n = static_cast<std::size_t>(im.width) * im.height;
    std::uint8_t* px = im.pixels.data();
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned k = px[i * 4 + 3];
      px[i * 3 + 0] = static_cast<std::uint8_t>((px[i * 4 + 0] * k + 127) / 255);
      px[i * 3 + 1] = static_cast<std::uint8_t>((px[i * 4 + 1] * k + 127) / 255);
      px[i * 3 + 2] = static_cast<std::uint8_t>((px[i * 4 + 2] * k + 127) / 255);
    }
    im.channels = 3;
    im.pixels.resize(n * 3);
  }
  return img;
}

core::Result<Size> jpeg_size_from_file(const std::string& path) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  std::unique_ptr<FILE, int (*)(FILE*)> f(::fdopen(file->fd.get(), "rb"), &std::fclose);
  if (!f) return core::error(core::os_error_text(errno));
  file->fd.release();  // the stream closes it now
  FILE* fp = f.get();
  const core::Error not_jpeg = core::error("JPEG: no frame header found");
  if (std::fgetc(fp) != 0xFF || std::fgetc(fp) != 0xD8) return core::error("JPEG: not a JPEG file");
  for (;;) {
    int c = std::fgetc(fp);
    if (c == EOF) return not_jpeg;
    if (c != 0xFF) continue;
    int m;
    do m = std::fgetc(fp); while (m == 0xFF);
    if (m == EOF) return not_jpeg;
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (m == 0xD9 || m == 0xDA) return not_jpeg;
    int hi = std::fgetc(fp), lo = std::fgetc(fp);
    if (hi == EOF || lo == EOF) return not_jpeg;
    const int seg = (hi << 8) | lo;
    if (seg < 2) return not_jpeg;
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      unsigned char b[5];
      if (seg < 7 || std::fread(b, 1, 5, fp) != 5) return not_jpeg;
      Size s{static_cast<std::uint32_t>((b[3] << 8) | b[4]), static_cast<std::uint32_t>((b[1] << 8) | b[2])};
      if (s.width == 0 || s.height == 0) return core::error("JPEG: the frame header gives no size");
      return s;
    }
    if (std::fseek(fp, seg - 2, SEEK_CUR) != 0) return not_jpeg;
  }
}

}  // namespace codecs

core::Result<Size> jpeg_dimensions(const std::uint8_t* data, std::size_t size, std::size_t* walked) {
  if (size > 0xFFFFFFFFul) return core::error("JPEG: the file is too large");
  Decompressor d;
  const bool read = read_header(d, data, size);
  if (walked) {
    // Past the end, the source points at its own fake end marker.
    const auto at = reinterpret_cast<std::uintptr_t>(d.cinfo.src ? d.cinfo.src->next_input_byte : nullptr);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    *walked = at >= begin && at - begin <= size ? at - begin : size;
  }
  if (!read) return d.error();
  return Size{d.cinfo.image_width, d.cinfo.image_height};
}

core::Result<std::vector<std::uint8_t>> encode_jpeg(const Image& src) {
  if (src.empty()) return core::error("JPEG: cannot encode an empty image");
  const Image* in = &src;
  Image grey;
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
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> guard(out, [](unsigned char* p) { tjFree(p); });
  if (rc != 0) return core::error(std::string("JPEG: ") + tjGetErrorStr2(h));
  return std::vector<std::uint8_t>(out, out + out_size);
}

}  // namespace engine::image
