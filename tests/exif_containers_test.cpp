// EXIF found in PNG and WebP files from their chunk headers, and a HEIF primary picture's size from
// its boxes. Each layout is also read the old way (exiv2 through its own file class, which reads
// the whole container) and the capture date must agree with it.
#include <gtest/gtest.h>

#include <cstring>
#include <exiv2/exiv2.hpp>
#include <functional>

#include "commands/register.h"
#include "core/regular_file.h"
#include "engine/image/exif.h"
#include "engine/image/heic.h"
#include "engine/image/heif_size.h"
#include "engine/image/webp_exif.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace exif = engine::exif;
namespace fx = testing_support::images;
using fx::Bytes;
using testing_support::TempDir;

// Sets up the libraries during static initialisation, before the tests run; the comma operator
// then gives the constant its value.
const bool kLibrariesReady = (commands::initialize_libraries(), true);

constexpr const char* kDate = "2022:07:14 18:45:09";
// The same moment as kDate, in the form that date_display_text produces, with dashes in the date.
constexpr const char* kShown = "2022-07-14 18:45:09";

Bytes tiff_block() {
  fx::ExifFields f;
  f.date_time_original = kDate;
  return fx::exif_block(f);
}

// PNG stores its lengths and checksums high byte first: 0x01020304 is written as 01 02 03 04.
void put_be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// RIFF, the container of WebP, stores its lengths low byte first: 0x01020304 is written as 04 03
// 02 01.
void put_le32(Bytes& b, std::uint32_t v) {
  for (int s = 0; s <= 24; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The CRC-32 that PNG uses, worked out one bit at a time with the reflected polynomial.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// A PNG chunk whose length field says `length` (the data's own length unless given).
Bytes png_chunk(const char* type, const Bytes& data, std::optional<std::uint32_t> length = {}) {
  Bytes c;
  put_be32(c, length.value_or(static_cast<std::uint32_t>(data.size())));
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, hence the start at byte 4 and
  // the 4 extra bytes. It stays right for the real data even when the length field is made to lie.
  put_be32(c, crc32(&c[4], data.size() + 4));
  return c;
}

// A real PNG taken apart: signature and IHDR, its pixel data split over `idat_chunks` IDAT chunks,
// and IEND.
struct PngParts {
  Bytes head, idat, iend;
};
PngParts png_parts(int idat_chunks) {
  const Bytes png = fx::png(fx::pattern(96, 64));
  // The first 33 bytes are the 8-byte signature and the IHDR chunk: 12 bytes of length, type and
  // checksum around 13 of data. The last 12 are IEND, which has no data.
  PngParts parts{Bytes(png.begin(), png.begin() + 33), {}, Bytes(png.end() - 12, png.end())};
  Bytes data;
  // Walks the chunks between IHDR and IEND, each taking 12 bytes plus its data: a first chunk with
  // 100 data bytes puts the next at 145. Only IDAT data is gathered; other chunks are dropped.
  for (std::size_t at = 33; at + 12 <= png.size() - 12;) {
    const std::uint32_t len = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) data.insert(data.end(), &png[at + 8], &png[at + 8 + len]);
    at += 12 + len;
  }
  // Rounds up so that no data is left over: 1000 bytes in 9 chunks gives a step of 112, eight full
  // chunks and a last one of 104. The cuts may fall anywhere, because a PNG reader joins all IDAT
  // data into one stream.
  const std::size_t step = (data.size() + idat_chunks - 1) / idat_chunks;
  for (std::size_t at = 0; at < data.size(); at += step)
    parts.idat = cat({parts.idat, png_chunk("IDAT", Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + step)))});
  return parts;
}

Bytes riff_chunk(const char* type, const Bytes& data, std::optional<std::uint32_t> length = {}) {
  Bytes c(type, type + 4);
  put_le32(c, length.value_or(static_cast<std::uint32_t>(data.size())));
  c.insert(c.end(), data.begin(), data.end());
  // RIFF chunks start at even offsets. The pad byte is not counted in the length: 7 bytes of data
  // are stored as length 7 and take 8.
  if (data.size() % 2) c.push_back(0);
  return c;
}
Bytes vp8x(std::uint8_t flags) {
  // Width and height are stored less one, in three bytes each, low byte first. In the flags, 0x08
  // announces EXIF, 0x04 XMP and 0x20 an ICC profile, so 0x28 means profile and EXIF.
  Bytes d{flags, 0, 0, 0, 95, 0, 0, 63, 0, 0};  // 96 × 64
  return riff_chunk("VP8X", d);
}
// The picture chunk (VP8L) of a small lossless WebP.
Bytes webp_picture() {
  const Bytes simple = fx::webp(fx::pattern(96, 64));
  // Drops the 12 bytes of RIFF, size and WEBP, leaving the chunks alone for use in another file.
  return Bytes(simple.begin() + 12, simple.end());
}
// RIFF header (its size field `riff_size` when given) around `chunks`.
Bytes webp_file(const Bytes& chunks, std::optional<std::uint32_t> riff_size = {}) {
  Bytes out = text("RIFF");
  // The size field counts what follows it: the four letters WEBP and the chunks.
  put_le32(out, riff_size.value_or(static_cast<std::uint32_t>(chunks.size() + 4)));
  return cat({out, text("WEBP"), chunks});
}

// DateTimeOriginal as exiv2 reads it from the whole file through its own file class.
std::optional<std::string> whole_file_date(const std::filesystem::path& path) {
  // A file that exiv2 refuses with an exception counts as having no date, the same as one without
  // the tag, so both readers can be compared as optionals.
  try {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    if (it == image->exifData().end()) return std::nullopt;
    return exif::date_display_text(it->toString());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> read_date(const std::filesystem::path& path) {
  // A failed read and a missing date both give no value here.
  auto md = exif::read_file(path);
  return md ? md->date_text(exif::kDateTimeOriginal, exif::Ifd::exif) : std::nullopt;
}

TEST(ContainerExif, ChunkLayouts) {
  const Bytes tiff = tiff_block();
  const Bytes exif_chunk = png_chunk("eXIf", tiff);
  const PngParts one = png_parts(1), many = png_parts(9);
  const Bytes pic = webp_picture();
  const Bytes exif_prefixed = cat({Bytes{'E', 'x', 'i', 'f', 0, 0}, tiff});
  const Bytes odd_tiff = cat({tiff, Bytes{0}});
  // The length of the first IDAT chunk with its 12 bytes of framing, used to cut between two
  // chunks. Only the two low length bytes are read, which holds while a chunk has fewer than
  // 65,536 data bytes.
  const std::size_t first_idat = 12 + (std::size_t{many.idat[2]} << 8 | many.idat[3]);

  // A case is dated only if the date must be found. Several undated ones contain an intact EXIF
  // block inside a broken container, because damage elsewhere, such as a missing IEND or an
  // oversized length, must also give no date.
  struct Case {
    const char* name;
    Bytes bytes;
    bool dated;
  } cases[] = {
      {"png eXIf before IDAT", cat({one.head, exif_chunk, one.idat, one.iend}), true},
      {"png eXIf after nine IDAT", cat({many.head, many.idat, exif_chunk, many.iend}), true},
      {"png eXIf between IDAT chunks", cat({many.head, Bytes(many.idat.begin(), many.idat.begin() + first_idat), exif_chunk,
                                            Bytes(many.idat.begin() + first_idat, many.idat.end()), many.iend}), true},
      {"png without eXIf", cat({one.head, one.idat, one.iend}), false},
      {"png without IEND", cat({one.head, exif_chunk, one.idat}), false},
      {"png cut inside IDAT", cat({one.head, exif_chunk, Bytes(one.idat.begin(), one.idat.end() - 5)}), false},
      {"png IDAT length past the end", cat({one.head, exif_chunk, png_chunk("IDAT", Bytes(20, 1), 0x7FFFFFF0), one.iend}), false},
      {"png eXIf length past the end", cat({one.head, png_chunk("eXIf", tiff, 0xFFFFFFF0), one.idat, one.iend}), false},
      {"png eXIf holding junk", cat({one.head, png_chunk("eXIf", Bytes(40, 0x5A)), one.idat, one.iend}), false},

      {"webp EXIF after the picture", webp_file(cat({vp8x(0x08), pic, riff_chunk("EXIF", tiff)})), true},
      {"webp EXIF before the picture", webp_file(cat({vp8x(0x08), riff_chunk("EXIF", tiff), pic})), true},
      {"webp EXIF behind Exif\\0\\0", webp_file(cat({vp8x(0x08), pic, riff_chunk("EXIF", exif_prefixed)})), true},
      {"webp odd chunk padded before EXIF", webp_file(cat({vp8x(0x08), riff_chunk("ABCD", Bytes(7, 3)), pic,
                                                           riff_chunk("EXIF", tiff)})), true},
      {"webp damaged ICC profile", webp_file(cat({vp8x(0x28), riff_chunk("ICCP", Bytes(7, 3)), pic,
                                                  riff_chunk("EXIF", tiff)})), false},
      {"webp XMP beside EXIF", webp_file(cat({vp8x(0x0C), pic, riff_chunk("XMP ", text("<x:xmpmeta/>")),
                                              riff_chunk("EXIF", tiff)})), true},
      {"webp odd EXIF chunk", webp_file(cat({vp8x(0x08), pic, riff_chunk("EXIF", odd_tiff)})), true},
      {"webp simple layout with EXIF", webp_file(cat({pic, riff_chunk("EXIF", tiff)})), true},
      {"webp without EXIF", webp_file(cat({vp8x(0), pic})), false},
      {"webp RIFF size past the end", webp_file(cat({vp8x(0x08), pic, riff_chunk("EXIF", tiff)}), 0x00FFFFFF), false},
      {"webp picture length past RIFF", webp_file(cat({vp8x(0x08), riff_chunk("VP8L", Bytes(30, 1), 0x0FFFFFFF),
                                                       riff_chunk("EXIF", tiff)})), false},
      {"webp EXIF length past RIFF", webp_file(cat({vp8x(0x08), pic, riff_chunk("EXIF", tiff, 0x0FFFFFFF)})), false},
      {"webp cut inside EXIF", [&] {
         Bytes b = webp_file(cat({vp8x(0x08), pic, riff_chunk("EXIF", tiff)}));
         // Cutting after the file is built leaves the RIFF size and the EXIF length claiming the
         // ten lost bytes.
         b.resize(b.size() - 10);
         return b;
       }(), false},
      {"webp first canvas chunk too short", webp_file(cat({riff_chunk("VP8X", Bytes(4, 0)), pic, riff_chunk("EXIF", tiff)})), false},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    // The first letter of the case name picks the extension, so a new case must begin with png or
    // webp. The counter gives each case its own file.
    const auto path = dir / ("f" + std::to_string(n++) + (c.name[0] == 'p' ? ".png" : ".webp"));
    fx::write_bytes(path, c.bytes);
    const auto date = read_date(path);
    EXPECT_EQ(date, c.dated ? std::optional<std::string>(kShown) : std::nullopt) << c.name;
    // The second check holds the expectation itself to account: a table entry that exiv2 does not
    // agree with fails too.
    EXPECT_EQ(date, whole_file_date(path)) << c.name << ": differs from the whole-file read";
  }
}

TEST(ContainerExif, WebpChunksKeptAreTheMetadataOnes) {
  TempDir dir;
  const Bytes tiff = tiff_block();
  // The first four bytes give the profile's own length, 6, high byte first, which matches the data
  // here. The damaged profile in the test above has no such match.
  const Bytes icc{0, 0, 0, 6, 1, 2};
  fx::write_bytes(dir / "a.webp", webp_file(cat({vp8x(0x28), riff_chunk("ICCP", icc), webp_picture(),
                                                 riff_chunk("EXIF", tiff), riff_chunk("XMP ", text("<x/>"))})));
  auto file = core::open_regular_file(dir / "a.webp");
  ASSERT_TRUE(file);
  auto kept = exif::webp_metadata_chunks(*file);
  ASSERT_TRUE(kept) << kept.error();
  // The canvas and picture chunks are gone, the metadata chunks keep their order, and the RIFF
  // size is that of the smaller file.
  EXPECT_EQ(*kept, webp_file(cat({riff_chunk("ICCP", icc), riff_chunk("EXIF", tiff), riff_chunk("XMP ", text("<x/>"))})));
}

TEST(HeifSize, FromBoxesAsLibheifReadsIt) {
  if (!fx::heic_encoding_available()) GTEST_SKIP() << "no HEVC encoder";
  TempDir dir;
  const Bytes heic = fx::heic(fx::pattern(120, 80), tiff_block());
  fx::write_bytes(dir / "a.heic", heic);
  auto file = core::open_regular_file(dir / "a.heic");
  ASSERT_TRUE(file);
  const auto plain = engine::heic::read_plain_heif_size(*file);
  const auto libheif = engine::heic::read_heic_dimensions(dir / "a.heic");
  // Both readers must succeed before their sizes are compared; the plain one is held to what
  // libheif reports for the same file.
  ASSERT_TRUE(plain && libheif);
  EXPECT_EQ(plain->width, libheif->width);
  EXPECT_EQ(plain->height, libheif->height);
  EXPECT_EQ(read_date(dir / "a.heic"), kShown);

  // Damaged or unusual layouts are left to libheif.
  struct Case {
    const char* name;
    // Each change works on a fresh copy of the good file, so the cases do not add up.
    std::function<void(Bytes&)> change;
  } cases[] = {
      {"cut short", [](Bytes& b) { b.resize(b.size() - 100); }},
      {"no ftyp", [](Bytes& b) { std::memcpy(&b[4], "free", 4); }},
      {"box larger than the file", [](Bytes& b) { b[0] = 0x7F; }},
      {"clean aperture crop", [](Bytes& b) {
         // Both names are four bytes long, so writing over them in place leaves all box sizes and
         // offsets as they were. No ispe size property remains afterwards.
         for (std::size_t i = 0; i + 4 <= b.size(); ++i)
           if (std::memcmp(&b[i], "ispe", 4) == 0) std::memcpy(&b[i], "clap", 4);
       }},
  };
  for (const Case& c : cases) {
    Bytes changed = heic;
    c.change(changed);
    fx::write_bytes(dir / "b.heic", changed);
    auto f = core::open_regular_file(dir / "b.heic");
    ASSERT_TRUE(f);
    // The plain reader must give no size rather than a guess, though the file itself opens
    // normally.
    EXPECT_FALSE(engine::heic::read_plain_heif_size(*f)) << c.name;
  }
}

}  // namespace
