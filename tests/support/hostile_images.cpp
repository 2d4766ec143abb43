/*
 * Builds picture files in memory that are small or cheap to make but costly to decode, and returns
 * each as a byte vector. JPEG, PNG, TIFF and GIF pixels go through their usual libraries, while
 * the broken PNG, the BMP and the WebP are put together byte by byte with the small writers at the
 * top. The JPEG builders first encode an ordinary two-scan picture, then find its last scan and
 * append copies of it. Nothing is shared between calls except the name of the temporary TIFF file.
 */
#include "support/hostile_images.h"
#include "support/image_fixtures.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace testing_support::hostile {
namespace {

// Most significant byte first, as PNG stores numbers: 0x01020304 becomes 01 02 03 04.
void put_be32(Bytes& b, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
// Least significant byte first, as BMP and RIFF need; only the low `bytes` bytes are kept, so 24
// in two bytes becomes 18 00.
void put_le(Bytes& b, std::uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void put_text(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

void png_chunk(Bytes& b, const char* type, const Bytes& data) {
  put_be32(b, static_cast<std::uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so its range starts after the
  // length field.
  const std::size_t start = b.size();
  put_text(b, type);
  b.insert(b.end(), data.begin(), data.end());
  put_be32(b, crc32(b.data() + start, b.size() - start));
}

// A progressive grey JPEG of a flat picture in two scans: DC, then every AC coefficient.
Bytes two_scan_jpeg(std::uint32_t w, std::uint32_t h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the output itself; the pointer and size are final only
  // after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.optimize_coding = TRUE;
  // Must be set after jpeg_set_defaults, which resets the scan script. Both scans carry full
  // precision, so decoding the second one again yields the same coefficients.
  static const jpeg_scan_info scans[2] = {{1, {0, 0, 0, 0}, 0, 0, 0, 0}, {1, {0, 0, 0, 0}, 1, 63, 0, 0}};
  c.scan_info = scans;
  c.num_scans = 2;
  jpeg_start_compress(&c, TRUE);
  // 128 is the middle grey that JPEG shifts to zero, so every coefficient is zero and the scans
  // stay tiny.
  std::vector<std::uint8_t> row(w, 128);
  while (c.next_scanline < h) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes b(out, out + size);
  std::free(out);
  return b;
}

// The start of the last scan's SOS marker and of the EOI marker.
void last_scan(const Bytes& b, std::size_t& scan, std::size_t& eoi) {
  // Starts after the two-byte SOI marker, which has no length field.
  std::size_t i = 2;
  scan = eoi = 0;
  while (i + 2 <= b.size()) {
    if (b[i] != 0xFF) throw std::runtime_error("JPEG: lost in the markers");
    const std::uint8_t m = b[i + 1];
    if (m == 0xD9) {
      eoi = i;
      return;
    }
    if (i + 4 > b.size()) break;
    // The length counts its own two bytes but not the marker, so the next marker lies 2 + len
    // further on.
    const std::size_t len = (std::size_t{b[i + 2]} << 8) | b[i + 3];
    if (m != 0xDA) {
      i += 2 + len;
      continue;
    }
    // Each SOS overwrites the position, leaving the last one. The compressed data behind it is
    // then skipped: FF 00 is a stuffed data byte and FF D0 to FF D7 are restart markers, so
    // neither ends the scan.
    scan = i;
    i += 2 + len;
    while (i + 1 < b.size() && !(b[i] == 0xFF && b[i + 1] != 0x00 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7))) ++i;
  }
  throw std::runtime_error("JPEG: no end marker");
}

Bytes repeat_last_scan(std::uint32_t w, std::uint32_t h, std::size_t repeats) {
  Bytes b = two_scan_jpeg(w, h);
  std::size_t scan = 0, eoi = 0;
  last_scan(b, scan, eoi);
  // Copied out first, because growing the vector would invalidate iterators into it. The Huffman
  // tables stand before the SOS marker and remain in force for the copies. With no repeats the
  // original file comes back.
  const Bytes unit(b.begin() + static_cast<std::ptrdiff_t>(scan), b.begin() + static_cast<std::ptrdiff_t>(eoi));
  b.resize(eoi);
  for (std::size_t i = 0; i < repeats; ++i) b.insert(b.end(), unit.begin(), unit.end());
  b.push_back(0xFF);
  b.push_back(0xD9);
  return b;
}

Bytes read_and_remove(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return b;
}

// Lossless WebP of one colour: every prefix code holds a single symbol, so no pixel costs a bit.
Bytes vp8l_solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes out{0x2F};
  std::uint64_t acc = 0;
  int n = 0;
  // Packs bits from the lowest up and writes out whole bytes; fewer than 8 bits wait for the next
  // call. The value must fit in `bits`, since nothing masks it.
  auto put = [&](std::uint32_t v, int bits) {
    acc |= std::uint64_t{v} << n;
    n += bits;
    while (n >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc));
      acc >>= 8;
      n -= 8;
    }
  };
  // Sizes are stored less one in 14 bits, so a side is 1 to 16384 pixels.
  put(w - 1, 14);
  put(h - 1, 14);
  put(0, 1);  // alpha unused
  put(0, 3);  // version
  put(0, 1);  // no transform
  put(0, 1);  // no colour cache
  put(0, 1);  // one set of prefix codes
  // The order is fixed by the format: green, red, blue, alpha, distance. Alpha is always 255, and
  // the distance code is required though no pixel uses it.
  for (std::uint32_t symbol : {std::uint32_t{g}, std::uint32_t{r}, std::uint32_t{b}, 255u, 0u}) {
    put(1, 1);  // simple code
    put(0, 1);  // one symbol
    put(1, 1);  // of 8 bits
    put(symbol, 8);
  }
  if (n > 0) out.push_back(static_cast<std::uint8_t>(acc));
  return out;
}

void riff_chunk(Bytes& b, const char* fourcc, const Bytes& data) {
  put_text(b, fourcc);
  put_le(b, static_cast<std::uint32_t>(data.size()), 4);
  b.insert(b.end(), data.begin(), data.end());
  // Chunks start at even offsets; the padding byte is not counted in the size field.
  if (data.size() % 2) b.push_back(0);
}

}  // namespace

Bytes jpeg_many_scans(std::uint32_t w, std::uint32_t h, int scans) {
  // The base file already has two scans, so 5 asks for 3 repeats, and anything below 2 still gives
  // 2.
  return repeat_last_scan(w, h, static_cast<std::size_t>(scans > 2 ? scans - 2 : 0));
}

Bytes jpeg_many_scans_of_size(std::uint32_t w, std::uint32_t h, std::size_t size) {
  const Bytes base = repeat_last_scan(w, h, 0);
  std::size_t scan = 0, eoi = 0;
  last_scan(base, scan, eoi);
  const std::size_t unit = eoi - scan;
  // The division rounds down, so the file stays within `size` unless the base alone is larger:
  // base 600, unit 10 and size 1005 give 40 repeats and 1000 bytes.
  return repeat_last_scan(w, h, size > base.size() ? (size - base.size()) / unit : 0);
}

Bytes png_header_only(std::uint32_t w, std::uint32_t h, std::size_t size) {
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  png_chunk(b, "IHDR", ihdr);
  // The 40 bytes leave room for the 12-byte frame of this chunk, the 14-byte IDAT and the 12-byte
  // IEND, so the file ends 2 bytes short of `size`. The lower-case first letter marks the chunk as
  // one a decoder may skip.
  if (size > b.size() + 40) png_chunk(b, "paDd", Bytes(size - b.size() - 40, 0));
  png_chunk(b, "IDAT", Bytes{0x78, 0x9C});  // a compressed stream that never gets going
  png_chunk(b, "IEND", {});
  return b;
}

Bytes png_black(std::uint32_t w, std::uint32_t h, bool interlaced) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("PNG: could not write");
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(std::size_t{w} * 3, 0);
  // Seven passes when interlaced, otherwise one. Full rows are handed over in every pass and
  // libpng picks the pixels it needs.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes tiff_black(std::uint32_t w, std::uint32_t h, std::uint32_t rows_per_strip) {
  // The process id keeps test processes running side by side apart; within one process the file is
  // removed before the name is used again.
  const auto path = std::filesystem::temp_directory_path() / ("mq-hostile-" + std::to_string(::getpid()) + ".tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) throw std::runtime_error("TIFF: could not write");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  std::vector<std::uint8_t> row(std::size_t{w} * 3, 0);
  for (std::uint32_t y = 0; y < h; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
  return read_and_remove(path);
}

Bytes bmp_cut(std::uint32_t w, std::uint32_t h, std::size_t size) {
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
  const std::uint32_t stride = (w * 3 + 3) & ~3u;
  Bytes b{'B', 'M'};
  // The header takes 14 + 40 = 54 bytes. The sizes in it describe the whole picture, however
  // little of it follows.
  put_le(b, 54 + stride * h, 4);
  put_le(b, 0, 4);
  put_le(b, 54, 4);
  put_le(b, 40, 4);
  put_le(b, w, 4);
  put_le(b, h, 4);
  put_le(b, 1, 2);
  put_le(b, 24, 2);
  put_le(b, 0, 4);
  put_le(b, stride * h, 4);
  put_le(b, 2835, 4);
  put_le(b, 2835, 4);
  put_le(b, 0, 4);
  put_le(b, 0, 4);
  // A `size` of 54 or less leaves just the header.
  if (size > b.size()) b.resize(size, 0x40);
  return b;
}

Bytes gif_animation(std::uint32_t w, std::uint32_t h, const std::vector<Frame>& frames, std::size_t size) {
  Bytes out;
  int err = 0;
  GifFileType* g = testing_support::images::gif_writer(out, err);
  // Entry 0 stays black and frame i uses entry i + 1, so at most 255 frames get a colour of their
  // own.
  GifColorType colours[256] = {};
  for (std::size_t i = 0; i < frames.size() && i < 255; ++i)
    colours[i + 1] = {frames[i].r, frames[i].g, frames[i].b};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, static_cast<int>(w), static_cast<int>(h), 8, 0, map);
  if (size > 0) EGifPutComment(g, std::string(size, 'x').c_str());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    const GifByteType control[4] = {0x04, 10, 0, 0};  // keep the frame, 0.1 s
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, control);
    EGifPutImageDesc(g, static_cast<int>(f.x), static_cast<int>(f.y), static_cast<int>(f.width),
                     static_cast<int>(f.height), false, nullptr);
    std::vector<GifPixelType> line(f.width, static_cast<GifPixelType>(i + 1));
    for (std::uint32_t y = 0; y < f.height; ++y) EGifPutLine(g, line.data(), static_cast<int>(f.width));
  }
  // Closing releases the writer, but giflib took its own copy of the colour map, so this one is
  // freed separately.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

Bytes webp_animation(std::uint32_t w, std::uint32_t h, const std::vector<Frame>& frames, std::size_t size) {
  // Holds everything after the RIFF size field, because that field leaves out the first 8 bytes of
  // the file.
  Bytes body;
  put_text(body, "WEBP");
  Bytes vp8x{0x12, 0, 0, 0};  // animation and alpha
  put_le(vp8x, w - 1, 3);
  put_le(vp8x, h - 1, 3);
  riff_chunk(body, "VP8X", vp8x);
  Bytes anim;
  put_le(anim, 0, 4);  // background
  put_le(anim, 0, 2);  // loop for ever
  riff_chunk(body, "ANIM", anim);
  for (const Frame& f : frames) {
    Bytes anmf;
    // Offsets are stored in units of two pixels, so an odd x of 5 would come out as 4.
    put_le(anmf, f.x / 2, 3);
    put_le(anmf, f.y / 2, 3);
    put_le(anmf, f.width - 1, 3);
    put_le(anmf, f.height - 1, 3);
    put_le(anmf, 100, 3);  // milliseconds
    anmf.push_back(0x02);  // drawn without blending
    riff_chunk(anmf, "VP8L", vp8l_solid(f.width, f.height, f.r, f.g, f.b));
    riff_chunk(body, "ANMF", anmf);
  }
  // The 16 bytes are the RIFF header and this chunk's own header, 8 each. The file then has
  // exactly `size` bytes, or one more when `size` is odd and the chunk is padded.
  if (size > body.size() + 16) riff_chunk(body, "PADD", Bytes(size - body.size() - 16, 0));
  Bytes out;
  put_text(out, "RIFF");
  put_le(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace testing_support::hostile
