/*
 * Builds pictures in memory and encodes them into file bytes a test can feed to a decoder. `solid`
 * allocates the RGB buffer that `gradient` and `pattern` overwrite, and the encoders other than
 * `png` first pass their picture through `rgb_of`, so they handle three packed bytes per pixel.
 * The metadata half lays out a TIFF structure by hand: `exif_block` works out where each directory
 * will sit, then calls `write_ifd` in that same order. `jpeg_with_exif` and `raw_like` build on
 * its result, while `add_exif_dates` edits a file already on disk.
 */
#include "support/image_fixtures.h"

#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <fstream>
#include <stdexcept>

namespace testing_support::images {
namespace {

// Appends the low byte first, so 0x1234 becomes 34 12. BMP headers and "II" TIFF structures need
// this order; JPEG segment lengths are big-endian and must not go through here.
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, which keeps the whole value little-endian: 0x00010002 is stored as 02
// 00 01 00.
void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A three-channel picture is copied as it is; others are converted pixel by pixel through
// `rgb_at`. Either way the caller's picture stays untouched.
Image rgb_of(const Image& img) {
  if (img.channels == 3) return img;
  Image out;
  out.width = img.width;
  out.height = img.height;
  out.channels = 3;
  out.pixels.reserve(std::size_t{img.width} * img.height * 3);
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint8_t r, g, b;
      img.rgb_at(x, y, r, g, b);
      out.pixels.insert(out.pixels.end(), {r, g, b});
    }
  return out;
}

// One TIFF directory entry; values longer than 4 bytes go to the data area.
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;  // 2 ASCII, 4 LONG
  // Counts elements of `type`, not bytes: a single LONG has count 1 but four bytes in `value`.
  std::uint32_t count;
  Bytes value;
};

// The count includes the closing NUL, as TIFF asks. A 19-character EXIF date gives count 20, too
// long to be stored inside the entry.
Entry ascii(std::uint16_t tag, const std::string& s) {
  Bytes v(s.begin(), s.end());
  v.push_back(0);
  return {tag, 2, static_cast<std::uint32_t>(v.size()), v};
}
// The value is exactly four bytes, so `write_ifd` keeps it inside the entry. That lets
// `exif_block` swap a placeholder for the real offset without moving anything else.
Entry long_entry(std::uint16_t tag, std::uint32_t value) {
  Bytes v;
  put32(v, value);
  return {tag, 4, 1, v};
}

// Two bytes for the entry count, 12 per entry and four for the next directory's offset: three
// entries take 42 bytes. Values stored in the data area are not counted.
std::size_t ifd_size(const std::vector<Entry>& e) { return 2 + 12 * e.size() + 4; }

// Writes one directory at b's end; out-of-line values go to `data` at data_base + data.size().
void write_ifd(Bytes& b, const std::vector<Entry>& entries, std::uint32_t next, Bytes& data, std::uint32_t data_base) {
  // Entries go out in the order given. TIFF wants them by ascending tag, so the caller has to add
  // them sorted.
  put16(b, static_cast<std::uint16_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(b, e.tag);
    put16(b, e.type);
    put32(b, e.count);
    if (e.value.size() <= 4) {
      // A short value sits at the start of the four-byte field with zeros after it; one character
      // and its NUL leave two zero bytes.
      Bytes v = e.value;
      v.resize(4, 0);
      b.insert(b.end(), v.begin(), v.end());
    } else {
      // The offset is taken before the value is appended, so it names the value's first byte: with
      // `data_base` 44 and 20 bytes already in `data`, it is 64.
      put32(b, data_base + static_cast<std::uint32_t>(data.size()));
      data.insert(data.end(), e.value.begin(), e.value.end());
      // TIFF values must start at even offsets, so an odd-sized value is followed by one padding
      // byte.
      if (data.size() % 2) data.push_back(0);
    }
  }
  put32(b, next);
}

// Output callback for `heif_context_write`. `user` is the `Bytes` given to that call, and
// appending keeps the output in order if it arrives in several pieces.
struct HeifWriter {
  static heif_error write(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<Bytes*>(user);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
  }
};

}  // namespace

// Rows are packed without padding, so pixel (x, y) starts at (y * w + x) * 3; the other generators
// rely on this when they write into the buffer.
Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.pixels.resize(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < img.pixels.size(); i += 3) {
    img.pixels[i] = r;
    img.pixels[i + 1] = g;
    img.pixels[i + 2] = b;
  }
  return img;
}

Image gradient(std::uint32_t w, std::uint32_t h) {
  Image img = solid(w, h, 0, 0, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 3];
      // Dividing by w - 1 makes the ramp reach both ends: width 3 gives 0, 127, 255. A width of 1
      // would divide by zero, so it gets 0; the height is handled the same way.
      p[0] = static_cast<std::uint8_t>(w > 1 ? x * 255 / (w - 1) : 0);
      p[1] = static_cast<std::uint8_t>(h > 1 ? y * 255 / (h - 1) : 0);
      p[2] = 128;
    }
  return img;
}

Image pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Image img = solid(w, h, 0, 0, 0);
  // The shorter side holds about eight blocks: 160 × 120 gives blocks of 15 pixels. A side below 8
  // would give 0, so the floor of 1 keeps the divisions below defined.
  const std::uint32_t block = std::max<std::uint32_t>(1, std::min(w, h) / 8);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Hashes the block's column and row with the seed, so all pixels of a block share one colour
      // and the same seed repeats the same picture. The unsigned products may wrap, which is well
      // defined.
      std::uint32_t v = (x / block) * 73856093u ^ (y / block) * 19349663u ^ seed * 83492791u;
      v ^= v >> 13;
      v *= 0x5bd1e995u;
      v ^= v >> 15;
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
    }
  return img;
}

Bytes jpeg(const Image& src, int quality) {
  Image img = rgb_of(src);
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // `out` is null, so TurboJPEG allocates the buffer itself and `tjFree` has to release it after
  // the copy. The 0 after the width is the pitch and means packed rows.
  if (tjCompress2(h, img.pixels.data(), static_cast<int>(img.width), 0, static_cast<int>(img.height), TJPF_RGB, &out,
                  &size, TJSAMP_420, quality, 0) != 0)
    throw std::runtime_error(tjGetErrorStr2(h));
  Bytes b(out, out + size);
  tjFree(out);
  tjDestroy(h);
  return b;
}

// Unlike the other encoders it keeps the channel count, so grey, grey with alpha and RGBA pictures
// reach the decoder in their own layout.
Bytes png(const Image& img) {
  png_image pi;
  // The structure must start zeroed: libpng's simplified API expects its `opaque` pointer to be
  // null before the first call.
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  pi.width = img.width;
  pi.height = img.height;
  pi.format = img.channels == 1 ? PNG_FORMAT_GRAY : img.channels == 2 ? PNG_FORMAT_GA
              : img.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call does the writing.
  png_image_write_to_memory(&pi, nullptr, &size, 0, img.pixels.data(), 0, nullptr);
  Bytes b(size);
  if (!png_image_write_to_memory(&pi, b.data(), &size, 0, img.pixels.data(), 0, nullptr))
    throw std::runtime_error("png write failed");
  b.resize(size);
  return b;
}

Bytes webp(const Image& src) {
  Image img = rgb_of(src);
  std::uint8_t* out = nullptr;
  // Lossless, so decoded pixels can be compared exactly with the source. A size of 0 is the
  // encoder's only sign of failure.
  std::size_t size = WebPEncodeLosslessRGB(img.pixels.data(), static_cast<int>(img.width), static_cast<int>(img.height),
                                           static_cast<int>(img.width * 3), &out);
  if (size == 0) throw std::runtime_error("webp encode failed");
  Bytes b(out, out + size);
  WebPFree(out);
  return b;
}

// `out` travels as giflib's `UserData` pointer, so it must stay alive and in place until the
// writer is closed.
GifFileType* gif_writer(Bytes& out, int& err) {
  return EGifOpen(&out,
                  [](GifFileType* f, const GifByteType* d, int n) {
                    auto* o = static_cast<Bytes*>(f->UserData);
                    o->insert(o->end(), d, d + n);
                    // giflib compares this with the count it asked for and treats a difference as
                    // a write error.
                    return n;
                  },
                  &err);
}

Bytes gif(const Image& src) {
  Image img = rgb_of(src);
  Bytes out;
  int err = 0;
  GifFileType* g = gif_writer(out, err);
  GifColorType colours[256] = {};
  // Each channel has six levels, 0, 51 and so on up to 255, and the index is red * 36 + green * 6
  // + blue. The other 40 entries stay black; they are there because giflib wants a power of two as
  // the map size.
  for (int i = 0; i < 216; ++i) {
    colours[i].Red = static_cast<GifByteType>((i / 36) * 51);
    colours[i].Green = static_cast<GifByteType>(((i / 6) % 6) * 51);
    colours[i].Blue = static_cast<GifByteType>((i % 6) * 51);
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifSetGifVersion(g, true);
  // The calls must follow the file's order: screen with its global map, image, then lines. The
  // null map in the image descriptor makes the image use the global one.
  EGifPutScreenDesc(g, static_cast<int>(img.width), static_cast<int>(img.height), 8, 0, map);
  EGifPutImageDesc(g, 0, 0, static_cast<int>(img.width), static_cast<int>(img.height), false, nullptr);
  std::vector<GifPixelType> line(img.width);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 3];
      // Rounds to the nearest level: 25 gives 0, 26 gives 1 and 128 gives 3, which is 153 in the
      // palette. A pixel (255, 128, 0) becomes index 5 * 36 + 3 * 6 + 0 = 198.
      auto q = [](std::uint8_t v) { return (v + 25) / 51; };
      line[x] = static_cast<GifPixelType>(q(p[0]) * 36 + q(p[1]) * 6 + q(p[2]));
    }
    EGifPutLine(g, line.data(), static_cast<int>(img.width));
  }
  // Closing writes the end of the file through the callback, so `out` is complete only after this
  // call.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

Bytes bmp(const Image& src) {
  Image img = rgb_of(src);
  // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16.
  const std::uint32_t stride = (img.width * 3 + 3) & ~3u;
  const std::uint32_t data_size = stride * img.height;
  Bytes b{'B', 'M'};
  put32(b, 54 + data_size);
  put32(b, 0);
  // The pixels start right after the 14-byte file header and the 40-byte info header.
  put32(b, 54);
  put32(b, 40);
  put32(b, img.width);
  put32(b, img.height);
  put16(b, 1);
  put16(b, 24);
  put32(b, 0);
  put32(b, data_size);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  for (std::uint32_t row = 0; row < img.height; ++row) {
    // A positive height in the header means the bottom row is stored first, so the picture is
    // walked upwards.
    const std::uint32_t y = img.height - 1 - row;
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 3];
      // BMP stores blue, green, red.
      b.insert(b.end(), {p[2], p[1], p[0]});
    }
    b.resize(b.size() + (stride - img.width * 3), 0);
  }
  return b;
}

// libtiff writes to a named file here, so the picture takes a detour through a temporary file that
// is removed once read back.
Bytes tiff(const Image& src) {
  Image img = rgb_of(src);
  char name[] = "/tmp/mq-fixture-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  TIFF* t = TIFFOpen(name, "w");
  // The layout tags must be set before the first scanline, because libtiff sizes its strips from
  // them.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  for (std::uint32_t y = 0; y < img.height; ++y)
    TIFFWriteScanline(t, &img.pixels[std::size_t{y} * img.width * 3], y, 0);
  // Closing writes out the directory, so the file can be read back only after this.
  TIFFClose(t);
  std::ifstream in(name, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(name);
  return b;
}

Bytes jpeg_header_only(std::uint16_t w, std::uint16_t h) {
  Bytes b = jpeg(solid(16, 16, 10, 20, 30));
  // Patch the frame header's size; the scan data stays that of a 16 × 16 picture.
  for (std::size_t i = 2; i + 8 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      // Marker, segment length and precision take five bytes, then come height and width, both
      // big-endian. A width of 40000 (0x9C40) is written as 9C 40.
      b[i + 5] = static_cast<std::uint8_t>(h >> 8);
      b[i + 6] = static_cast<std::uint8_t>(h);
      b[i + 7] = static_cast<std::uint8_t>(w >> 8);
      b[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  return b;
}

// Asks for at most one HEVC encoder descriptor, since only the presence of one matters. Tests
// check this first because `heic` throws without an encoder.
bool heic_encoding_available() {
  heif_encoder_descriptor const* d[1];
  return heif_context_get_encoder_descriptors(nullptr, heif_compression_HEVC, nullptr, d, 1) > 0;
}

Bytes heic(const Image& src, const Bytes& exif) {
  Image img = rgb_of(src);
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok)
    throw std::runtime_error("no HEVC encoder");
  heif_encoder_set_lossy_quality(enc, 90);
  heif_image* hi = nullptr;
  heif_image_create(static_cast<int>(img.width), static_cast<int>(img.height), heif_colorspace_RGB,
                    heif_chroma_interleaved_RGB, &hi);
  heif_image_add_plane(hi, heif_channel_interleaved, static_cast<int>(img.width), static_cast<int>(img.height), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(hi, heif_channel_interleaved, &stride);
  // libheif may pad its rows, so each is copied to its own place by `stride` instead of the whole
  // buffer at once.
  for (std::uint32_t y = 0; y < img.height; ++y)
    std::memcpy(plane + std::size_t(y) * stride, &img.pixels[std::size_t{y} * img.width * 3], img.width * 3);
  heif_image_handle* handle = nullptr;
  heif_error e = heif_context_encode_image(ctx, hi, enc, nullptr, &handle);
  if (e.code != heif_error_Ok) throw std::runtime_error(e.message);
  // Metadata attaches to the encoded image's handle, so it has to come after encoding and before
  // the context is written.
  if (!exif.empty()) heif_context_add_exif_metadata(ctx, handle, exif.data(), static_cast<int>(exif.size()));
  Bytes out;
  heif_writer writer{1, &HeifWriter::write};
  heif_context_write(ctx, &writer, &out);
  heif_image_handle_release(handle);
  heif_image_release(hi);
  heif_encoder_release(enc);
  heif_context_free(ctx);
  return out;
}

// The layout is header, IFD0, Exif IFD, IFD1, then the data area. With just a 19-character
// `date_time_original`, IFD0 is at 8, the Exif IFD at 26 and the data at 44, where the date takes
// 20 bytes, 64 in total. With no fields, the header and an empty IFD0 remain, 14 bytes.
Bytes exif_block(const ExifFields& f) {
  std::vector<Entry> ifd0, exif_ifd, ifd1;
  if (f.image_width) ifd0.push_back(long_entry(0x0100, *f.image_width));
  if (f.image_length) ifd0.push_back(long_entry(0x0101, *f.image_length));
  if (f.date_time) ifd0.push_back(ascii(0x0132, *f.date_time));
  if (f.date_time_original) exif_ifd.push_back(ascii(0x9003, *f.date_time_original));
  if (f.date_time_digitized) exif_ifd.push_back(ascii(0x9004, *f.date_time_digitized));
  if (f.pixel_x) exif_ifd.push_back(long_entry(0xA002, *f.pixel_x));
  if (f.pixel_y) exif_ifd.push_back(long_entry(0xA003, *f.pixel_y));
  const bool has_exif = !exif_ifd.empty();
  const bool has_thumb = !f.thumbnail.empty();
  // The placeholder has to be in place before the sizes are taken, or every later offset would be
  // 12 bytes short. Its tag is the highest used in IFD0, so adding it last keeps the order.
  if (has_exif) ifd0.push_back(long_entry(0x8769, 0));  // patched below
  if (has_thumb) {
    ifd1.push_back(long_entry(0x0201, 0));  // patched below
    ifd1.push_back(long_entry(0x0202, static_cast<std::uint32_t>(f.thumbnail.size())));
  }
  const auto ifd0_at = 8u;
  // An absent directory adds no bytes, so the next part moves up to its place.
  const auto exif_at = static_cast<std::uint32_t>(ifd0_at + ifd_size(ifd0));
  const auto ifd1_at = static_cast<std::uint32_t>(exif_at + (has_exif ? ifd_size(exif_ifd) : 0));
  const auto data_at = static_cast<std::uint32_t>(ifd1_at + (has_thumb ? ifd_size(ifd1) : 0));
  for (Entry& e : ifd0)
    if (e.tag == 0x8769) e = long_entry(0x8769, exif_at);

  Bytes b{'I', 'I', 42, 0};
  put32(b, ifd0_at);
  Bytes data;
  // The writes must follow the order of the offsets above. All directories share `data`, so their
  // long values line up one after another from `data_at`.
  write_ifd(b, ifd0, has_thumb ? ifd1_at : 0, data, data_at);
  if (has_exif) write_ifd(b, exif_ifd, 0, data, data_at);
  if (has_thumb) {
    // The thumbnail follows every other value in the data area; its offset is known only now.
    Bytes probe;
    // The trial run works on a copy, so `data` is not changed before the real write.
    Bytes scratch = data;
    write_ifd(probe, ifd1, 0, scratch, data_at);
    const auto thumb_at = static_cast<std::uint32_t>(data_at + scratch.size());
    // Replaces the first entry, which must remain the thumbnail's offset. With the date from the
    // example above plus a thumbnail, IFD1 takes 30 bytes, the data starts at 74 and the thumbnail
    // at 94.
    ifd1[0] = long_entry(0x0201, thumb_at);
    write_ifd(b, ifd1, 0, data, data_at);
    data.insert(data.end(), f.thumbnail.begin(), f.thumbnail.end());
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes jpeg_with_exif(const Image& img, const ExifFields& fields, int quality) {
  Bytes body = jpeg(img, quality);
  Bytes tiff_bytes = exif_block(fields);
  // The length counts its own two bytes and the six of "Exif" with two NULs, but not the marker. A
  // 64-byte block gives 72, and the largest block that fits is 65527 bytes.
  const std::size_t seg_len = 2 + 6 + tiff_bytes.size();
  if (seg_len > 0xFFFF) throw std::runtime_error("EXIF block too large for APP1");
  const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(seg_len >> 8),
                               static_cast<std::uint8_t>(seg_len), 'E', 'x', 'i', 'f', 0, 0};
  Bytes out(std::begin(head), std::end(head));
  out.reserve(out.size() + tiff_bytes.size() + body.size());
  out.insert(out.end(), tiff_bytes.begin(), tiff_bytes.end());
  // `head` already holds the start marker, so the one opening `body` is skipped.
  out.insert(out.end(), body.begin() + 2, body.end());
  return out;
}

// No directory entry points at the spans, so a reader has to find them by their JPEG markers. The
// zeros between them contain no 0xFF and cannot be mistaken for one.
Bytes raw_like(const ExifFields& fields, const std::vector<Bytes>& spans, std::size_t gap) {
  Bytes b = exif_block(fields);
  b.resize(b.size() + gap, 0);
  for (const Bytes& s : spans) {
    b.insert(b.end(), s.begin(), s.end());
    b.resize(b.size() + 16, 0);
  }
  return b;
}

// Any exception on the way, whether from opening, reading or writing, turns into false.
bool add_exif_dates(const std::filesystem::path& path, const ExifFields& fields) {
  try {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    // Starting from the file's own EXIF data keeps the tags that are not set here.
    Exiv2::ExifData data = image->exifData();
    if (fields.date_time_original) data["Exif.Photo.DateTimeOriginal"] = *fields.date_time_original;
    if (fields.date_time_digitized) data["Exif.Photo.DateTimeDigitized"] = *fields.date_time_digitized;
    if (fields.date_time) data["Exif.Image.DateTime"] = *fields.date_time;
    image->setExifData(data);
    image->writeMetadata();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Replaces earlier content. The stream closes on return, so the file can be read straight away.
void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support::images
