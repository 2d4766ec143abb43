// TIFF through libtiff's RGBA reader, from memory, a band of strips or tiles at a time; sizes from
// the first directory only.
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/os_error.h"
#include "core/regular_file.h"
#include "engine/image/image_codecs.h"
#include "engine/image/image_rows.h"

namespace engine::image::codecs {
namespace {

// The handle behind the mem_ callbacks: a read position over bytes it does not own. The bytes and
// this struct must both outlive the TIFF handle that points to them.
struct MemFile {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  std::string error;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  // Reading at the end returns 0, and a read that crosses it returns just the bytes left, which
  // libtiff sees as a short read.
  if (n <= 0 || f->pos >= f->size) return 0;
  std::size_t take = std::min(static_cast<std::size_t>(n), f->size - f->pos);
  std::memcpy(buf, f->data + f->pos, take);
  f->pos += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  // Offsets are unsigned, so a step back works by wrapping: from position 10, an offset of -4
  // arrives as 2^64-4 and the sum is 6. A target before the start wraps to a huge number and, like
  // one past the end, is cut to the file size.
  std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  std::uint64_t to = base + off;
  if (to > f->size) to = f->size;
  f->pos = static_cast<std::size_t>(to);
  return to;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->size; }
int mem_map(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemFile*>(h);
  *base = const_cast<std::uint8_t*>(f->data);
  *size = f->size;
  return 1;
}
void mem_unmap(thandle_t, void*, toff_t) {}

// The first message is kept because later ones are often just consequences of it; vsnprintf cuts
// it to 255 characters. Returning 1 tells libtiff the message is handled, so its global handler,
// which may print to stderr, is not run.
int keep_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* text = static_cast<std::string*>(user);
  if (text->empty()) {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *text = buf;
  }
  return 1;
}
int drop_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct Options {
  TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
  ~Options() { TIFFOpenOptionsFree(o); }
};

// Options that keep libtiff quiet, collect its first error text and bound its allocations.
void configure(Options& opts, std::string* error_text) {
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.o, static_cast<tmsize_t>(kDecodeBudgetBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(opts.o, keep_error, error_text);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.o, drop_warning, nullptr);
}

// libtiff messages can quote the file name; bytes outside plain ASCII would not survive JSON.
core::Error tiff_error(std::string text, const char* fallback) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) c = '?';
  return core::error(std::string("TIFF: ") + (text.empty() ? fallback : text));
}

}  // namespace

core::Result<Image> decode_tiff(const std::uint8_t* data, std::size_t size, const Box& box) {
  // Declared before the TIFF handle so that it is destroyed after it: TIFFClose still calls back
  // into mf, and errors are written to mf.error.
  MemFile mf{data, size, 0, {}};
  Options opts;
  configure(opts, &mf.error);
  // The "m" in the mode asks libtiff not to map the file, so the data comes through mem_read and
  // mem_seek.
  TiffPtr tif(TIFFClientOpenExt("memory", "rm", &mf, mem_read, mem_write, mem_seek, mem_close, mem_size,
                                mem_map, mem_unmap, opts.o));
  if (!tif) return tiff_error(mf.error, "not a TIFF file");
  // TIFFGetField leaves its target alone when a tag is absent, so a missing side reaches the size
  // check as 0.
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  if (auto st = check_picture_size(w, h, size, "TIFF"); !st) return st.take_error();
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tif.get(), emsg)) return tiff_error(emsg, "unsupported image layout");

  std::uint16_t spp = 1, photometric = PHOTOMETRIC_MINISBLACK, extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  const bool alpha = extra_count > 0;
  // Grey needs exactly one sample besides the extra ones. Two samples with one extra give 2
  // channels, four RGB samples with one extra give 4, and a palette picture gives 3 because its
  // colours come from the colour map.
  const bool grey = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                    spp - extra_count == 1;
  const std::uint8_t channels = grey ? (alpha ? 2 : 1) : (alpha ? 4 : 3);

  // The picture is read in bands of whole strips, or rows of tiles: libtiff decodes a whole strip
  // or tile at a time, so a band costs one strip or one row of tiles, never the picture.
  const bool tiled = TIFFIsTiled(tif.get()) != 0;
  std::uint32_t band = 0;
  if (tiled) TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &band);
  else TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &band);
  // Without a rows-per-strip tag libtiff answers 2^32-1, meaning a single strip, and the clamp
  // turns that into h. The lower bound keeps the division by band below valid.
  band = std::clamp<std::uint32_t>(band, 1, h);
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  // With separate planes libtiff holds a strip or tile of each plane at once, up to three colours
  // and alpha.
  const std::uint64_t chunk = (tiled ? TIFFTileSize64(tif.get()) : TIFFStripSize64(tif.get())) *
                              (planar == PLANARCONFIG_SEPARATE ? 4 : 1);
  PictureRows rows(w, h, channels, box);
  const std::uint64_t raster_bytes = std::uint64_t{w} * band * 4;
  // The whole need is reserved before any of the large buffers is allocated.
  auto share = reserve_memory(rows.bytes() + raster_bytes + chunk + std::min<std::uint64_t>(chunk, size), "TIFF", w, h);
  if (!share) return share.take_error();
  if (auto st = rows.allocate(); !st) return st.take_error();
  std::vector<std::uint32_t> raster;
  try {
    raster.resize(static_cast<std::size_t>(w) * band);
  } catch (const std::bad_alloc&) {
    return core::error("Not enough memory to decode the image");
  }

  TIFFRGBAImage reader;
  // The argument 1 makes libtiff stop at the first read error, so damaged data fails the decode
  // instead of leaving gaps in the picture.
  if (!TIFFRGBAImageBegin(&reader, tif.get(), 1, emsg)) return tiff_error(mf.error, "the image data could not be read");
  // TIFFRGBAImageBegin sets its own default of bottom-left, so this has to come after it. With
  // top-left, row 0 of the raster is the top row of the band.
  reader.req_orientation = ORIENTATION_TOPLEFT;
  // A picture stored bottom-up comes out of each band flipped, so its bands are read last first.
  const bool bottom_up = reader.orientation == ORIENTATION_BOTLEFT || reader.orientation == ORIENTATION_BOTRIGHT ||
                         reader.orientation == ORIENTATION_LEFTBOT || reader.orientation == ORIENTATION_RIGHTBOT;
  // Rounded up so that a partial band counts: 100 rows in bands of 32 make 4 bands, the last
  // holding 4 rows. A bottom-up picture then starts with first = 96 and n = 4, followed by 64, 32
  // and 0 with 32 rows each.
  const std::uint32_t bands = (h + band - 1) / band;
  bool ok = true;
  for (std::uint32_t i = 0; ok && i < bands; ++i) {
    const std::uint32_t first = (bottom_up ? bands - 1 - i : i) * band;
    const std::uint32_t n = std::min(band, h - first);
    // The offset is a multiple of band, so each read starts on a strip or tile border and no strip
    // is decoded for two bands.
    reader.row_offset = static_cast<int>(first);
    reader.col_offset = 0;
    ok = TIFFRGBAImageGet(&reader, raster.data(), w, n) != 0;
    for (std::uint32_t r = 0; ok && r < n; ++r) {
      std::uint8_t* out = rows.row();
      const std::uint32_t* in = &raster[static_cast<std::size_t>(r) * w];
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t p = in[x];
        // libtiff expands grey to equal red, green and blue, so red alone carries the value.
        if (grey) {
          *out++ = static_cast<std::uint8_t>(TIFFGetR(p));
        } else {
          *out++ = static_cast<std::uint8_t>(TIFFGetR(p));
          *out++ = static_cast<std::uint8_t>(TIFFGetG(p));
          *out++ = static_cast<std::uint8_t>(TIFFGetB(p));
        }
        if (alpha) *out++ = static_cast<std::uint8_t>(TIFFGetA(p));
      }
      rows.commit();
    }
  }
  // Released before ok is tested, so a failed read frees the reader's buffers too.
  TIFFRGBAImageEnd(&reader);
  if (!ok) return tiff_error(mf.error, "the image data could not be read");
  return rows.finish();
}

core::Result<Size> tiff_size_from_file(const std::string& path) {
  // Declared ahead of the TIFF handle because the error handler keeps a pointer to it for as long
  // as the handle is open.
  std::string error_text;
  Options opts;
  configure(opts, &error_text);
  // A missing file reads as the system's own error; only a regular file reaches libtiff.
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  TiffPtr tif(TIFFFdOpenExt(file->fd.get(), path.c_str(), "rm", opts.o));
  // When opening fails, libtiff has not taken over the descriptor and file still owns it.
  // Ownership is given up only after success; otherwise the descriptor would be closed twice.
  if (!tif) return tiff_error(error_text, "not a TIFF file");
  file->fd.release();  // TIFFClose closes it now
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0) return core::error("TIFF: the header gives no size");
  return Size{w, h};
}

}  // namespace engine::image::codecs
