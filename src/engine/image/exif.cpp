// exiv2 behind a small interface; every exiv2 exception ends inside this file.
#include "engine/image/exif.h"

#include <sys/stat.h>

#include <cstring>
#include <exiv2/exiv2.hpp>

#include "core/regular_file.h"
#include "engine/image/embedded_jpeg.h"
#include "engine/image/exif_io.h"
#include "engine/image/heic.h"
#include "engine/image/webp_exif.h"

namespace engine::exif {
namespace {

// Turns a file's EXIF block into a shared, read-only Metadata, and separately extracts the
// embedded thumbnail. A metadata read takes the first 12 bytes, hands exiv2 either a WebP's
// metadata chunks in memory or a source over the descriptor, then discards the result if the file
// shrank or a read failed. Only the path-based read retries a HEIF container through libheif. The
// thumbnail path bypasses exiv2's image classes: it locates the TIFF header itself, because
// thumbnail offsets count from there. initialize must run before any of this.
constexpr std::size_t kThumbnailWindow = 65536;
constexpr std::uint32_t kMaxThumbnailLength = 0xFFFFF;

const char* group_name(Ifd ifd) {
  switch (ifd) {
    case Ifd::primary: return "Image";
    case Ifd::exif: return "Photo";
    case Ifd::thumbnail: return "Thumbnail";
  }
  return "Image";
}

const Exiv2::Exifdatum* find(const Exiv2::ExifData& data, std::uint16_t tag, Ifd ifd) {
  try {
    auto it = data.findKey(Exiv2::ExifKey(tag, group_name(ifd)));
    // The pointer refers into `data`, so it is valid only while that ExifData lives and is not
    // changed.
    return it == data.end() ? nullptr : &*it;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<std::uint32_t> as_unsigned(const Exiv2::Exifdatum& d) {
  const Exiv2::TypeId t = d.typeId();
  // Signed, rational and text values are refused rather than converted. The count check comes
  // first because a value without components has no element 0 to read.
  if ((t != Exiv2::unsignedByte && t != Exiv2::unsignedShort && t != Exiv2::unsignedLong) || d.count() == 0)
    return std::nullopt;
  try {
    return static_cast<std::uint32_t>(d.toLong(0));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// exiv2's messages can quote the path; keep error texts plain ASCII so they survive JSON.
core::Error exiv2_error(const std::exception& e) {
  std::string text = std::string("EXIF: ") + e.what();
  for (char& c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) c = '?';
  return core::error(std::move(text));
}

// The bytes 00 00 01 00 give 256 when `big` is set and 65536 when it is not.
std::uint32_t be_or_le32(const std::uint8_t* p, bool big) {
  return big ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
             : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Where the TIFF header that carries the EXIF block starts, for the containers whose layout is
// plain enough to find it in the first bytes: TIFF itself, JPEG APP1, PNG eXIf and WebP EXIF.
std::optional<std::size_t> locate_tiff_header(const std::vector<std::uint8_t>& b) {
  const std::size_t n = b.size();
  // The bounds test precedes the compare, so a signature cut off by the end of the buffer simply
  // does not match. The length is passed explicitly because some signatures contain NUL bytes.
  auto at = [&](std::size_t i, const char* s, std::size_t len) { return i + len <= n && std::memcmp(&b[i], s, len) == 0; };
  if (at(0, "II*\0", 4) || at(0, "MM\0*", 4)) return 0;
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    std::size_t i = 2;
    while (i + 4 <= n && b[i] == 0xFF) {
      const std::uint8_t m = b[i + 1];
      if (m == 0xD9 || m == 0xDA) break;
      // These markers carry no length field, so there is nothing to skip after them. A second FF
      // is a fill byte: moving on by one lets it serve as the start of the next marker.
      if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7) || m == 0xFF) {
        i += m == 0xFF ? 1 : 2;
        continue;
      }
      const std::size_t len = (std::size_t{b[i + 2]} << 8) | b[i + 3];
      // Skips the marker (2), the length (2) and the Exif identifier (6): an APP1 right after the
      // start marker, at 2, puts the TIFF header at 12. Otherwise the step below adds only 2,
      // since `len` already counts its own two bytes.
      if (m == 0xE1 && at(i + 4, "Exif\0\0", 6)) return i + 10;
      i += 2 + len;
    }
    return std::nullopt;
  }
  if (at(0, "\x89PNG\r\n\x1A\n", 8)) {
    for (std::size_t i = 8; i + 8 <= n;) {
      const std::uint32_t len = be_or_le32(&b[i], true);
      if (at(i + 4, "eXIf", 4)) return i + 8;
      if (at(i + 4, "IDAT", 4) || at(i + 4, "IEND", 4)) break;
      // Length, type and CRC take 12 bytes around the data: a 13-byte IHDR at 8 leads to the next
      // chunk at 33.
      i += 12 + std::size_t{len};
    }
    return std::nullopt;
  }
  if (at(0, "RIFF", 4) && at(8, "WEBP", 4)) {
    for (std::size_t i = 12; i + 8 <= n;) {
      const std::uint32_t len = be_or_le32(&b[i + 4], false);
      // The TIFF header may follow the chunk header directly or come after a six-byte Exif
      // identifier; both layouts are accepted.
      if (at(i, "EXIF", 4)) return at(i + 8, "Exif\0\0", 6) ? i + 14 : i + 8;
      // RIFF chunks are padded to even length and the pad byte is not counted in `len`: 5 bytes of
      // data at 12 put the next chunk at 26.
      i += 8 + std::size_t{len} + (len & 1);
    }
  }
  return std::nullopt;
}

bool read_exact_at(const std::filesystem::path& path, std::uint64_t offset, std::vector<std::uint8_t>& out) {
  auto file = core::open_regular_file(path);
  if (!file) return false;
  auto got = core::read_at(file->fd.get(), offset, out.data(), out.size());
  // A short read counts as failure, so `out` is never accepted partly filled.
  return got && *got == out.size();
}

}  // namespace

void initialize() {
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  Exiv2::XmpParser::initialize();
#ifdef EXV_ENABLE_BMFF
  Exiv2::enableBMFF(true);
#endif
}

bool Metadata::has(std::uint16_t tag, Ifd ifd) const { return find(*data_, tag, ifd) != nullptr; }

std::optional<std::uint32_t> Metadata::unsigned_value(std::uint16_t tag, Ifd ifd) const {
  const Exiv2::Exifdatum* d = find(*data_, tag, ifd);
  return d ? as_unsigned(*d) : std::nullopt;
}

std::optional<std::string> Metadata::date_text(std::uint16_t tag, Ifd ifd) const {
  const Exiv2::Exifdatum* d = find(*data_, tag, ifd);
  if (!d) return std::nullopt;
  try {
    std::string stored = d->toString();
    if (d->typeId() != Exiv2::asciiString) return "\"" + stored + "\"";
    // Text after the first NUL is dropped before the shape is judged, so it cannot show up in a
    // quoted value.
    if (auto nul = stored.find('\0'); nul != std::string::npos) stored.resize(nul);
    return date_display_text(stored);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// HEIF files whose EXIF item exiv2 cannot reach are read through libheif instead.
core::Result<Metadata> read_heif_exif(const std::filesystem::path& path) {
  auto tiff = heic::read_exif_tiff(path);
  if (!tiff) return tiff.take_error();
  try {
    auto data = std::make_shared<Exiv2::ExifData>();
    // read_exif_tiff has already removed the offset prefix, so the data starts at the TIFF header
    // as decode expects. Its 64 MiB cap keeps the size within 32 bits.
    Exiv2::ExifParser::decode(*data, tiff->data(), static_cast<std::uint32_t>(tiff->size()));
    if (data->empty()) return core::error("The file holds no EXIF data");
    return Metadata(std::move(data));
  } catch (const std::exception& e) {
    return exiv2_error(e);
  }
}

bool is_heif_container(const std::uint8_t* head, std::size_t size) {
  // The first four bytes hold the box size, so the type is compared at 4. The brand is not
  // checked, so other files of the same box format pass too.
  return size >= 12 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

bool is_webp(const std::uint8_t* head, std::size_t size) {
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

// `image` keeps exiv2's image, and with it the source, for a look at how the read went.
core::Result<Metadata> parse_with_exiv2(const core::RegularFile& file, const std::uint8_t* head, std::size_t head_size,
                                        Exiv2::Image::AutoPtr& image) {
  try {
    // exiv2 would read and zero-fill a WebP's picture chunks: it is given the metadata chunks
    // alone, which the image reads in place, so they outlive it.
    std::vector<std::uint8_t> webp;
    if (is_webp(head, head_size)) {
      auto chunks = webp_metadata_chunks(file);
      if (!chunks) return chunks.take_error();
      webp = std::move(*chunks);
      image = Exiv2::ImageFactory::open(webp.data(), static_cast<long>(webp.size()));
    } else {
      // `image` is set before the parse starts, so the caller can still ask its source about
      // errors when readMetadata throws.
      image = Exiv2::ImageFactory::open(descriptor_io(file.fd.get(), file.size));
    }
    if (!image.get()) return core::error("The file holds no readable metadata");
    image->readMetadata();
    // Copies the EXIF data out, because the image is destroyed when read_with_exiv2 returns while
    // Metadata lives on.
    auto data = std::make_shared<Exiv2::ExifData>(image->exifData());
    if (data->empty()) return core::error("The file holds no EXIF data");
    return Metadata(std::move(data));
  } catch (const std::exception& e) {
    return exiv2_error(e);
  }
}

bool shrank(const core::RegularFile& file) {
  struct stat st;
  // Growth does not count, since reads stop at the size seen at opening. A failing fstat reports
  // no shrinkage.
  return ::fstat(file.fd.get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) < file.size;
}

core::Result<Metadata> read_with_exiv2(const core::RegularFile& file, const std::uint8_t* head, std::size_t head_size) {
  Exiv2::Image::AutoPtr image;
  // The checks below run even after a successful parse, as zeros read past a cut can still parse.
  // The image may be null here if opening it failed. The descriptor source keeps its error flag
  // after closing, so asking this late still works.
  auto md = parse_with_exiv2(file, head, head_size, image);
  // Whatever exiv2 made of a file another program cut short (or that failed) while it was read
  // (the source read zeros past the cut), none of it is trusted.
  if (shrank(file) || (image.get() && image->io().error() != 0))
    return core::error(core::ErrorKind::Io, "The file could not be read to its end");
  return md;
}

}  // namespace

core::Result<Metadata> read_file(const std::filesystem::path& path) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  std::uint8_t head[12];
  auto got = core::read_at(file->fd.get(), 0, head, sizeof head);
  if (!got) return got.take_error();
  // Passing the count actually read matters: a file under 12 bytes leaves the rest of `head`
  // unset, and both container tests refuse such sizes before comparing.
  auto md = read_with_exiv2(*file, head, *got);
  // If libheif fails as well, its error is dropped and the caller gets the one from the exiv2
  // read.
  if (!md && is_heif_container(head, *got)) {
    if (auto heif = read_heif_exif(path)) return heif;
  }
  return md;
}

core::Result<Metadata> read_open_file(const core::RegularFile& file) {
  std::uint8_t head[12];
  auto got = core::read_at(file.fd.get(), 0, head, sizeof head);
  if (!got) return got.take_error();
  return read_with_exiv2(file, head, *got);
}

std::string date_display_text(const std::string& s) {
  auto digit = [&](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
  if (s.size() >= 19) {
    static const char kShape[] = "dddd:dd:dd dd:dd:dd";
    bool digits = true, blank = true;
    // One pass tests two shapes at once. `blank` accepts spaces with or without the separators in
    // place. Only the form is checked, not the ranges, so month 99 passes as digits.
    for (std::size_t i = 0; i < 19; ++i) {
      if (kShape[i] == 'd') {
        digits = digits && digit(i);
        blank = blank && s[i] == ' ';
      } else {
        digits = digits && s[i] == kShape[i];
        blank = blank && (s[i] == ' ' || s[i] == kShape[i]);
      }
    }
    if (digits) {
      // Anything past 19 characters is cut and only the date's colons change: "2024:05:01
      // 10:20:30+02:00" becomes "2024-05-01 10:20:30".
      std::string out = s.substr(0, 19);
      out[4] = '-';
      out[7] = '-';
      return out;
    }
    if (blank) return "unknown";
  }
  return "\"" + s + "\"";
}

std::optional<std::vector<std::uint8_t>> read_thumbnail(const std::filesystem::path& path) {
  auto window = embedded_jpeg::read_window(path, kThumbnailWindow);
  if (!window) return std::nullopt;
  const auto tiff_at = locate_tiff_header(*window);
  // An Exif identifier that ends exactly at the window's end yields a position equal to its size,
  // which would leave nothing to decode.
  if (!tiff_at || *tiff_at >= window->size()) return std::nullopt;

  std::optional<std::uint32_t> offset, length;
  try {
    Exiv2::ExifData data;
    Exiv2::ExifParser::decode(data, window->data() + *tiff_at, static_cast<std::uint32_t>(window->size() - *tiff_at));
    for (const Exiv2::Exifdatum& d : data) {
      if (d.tag() != kJpegInterchangeFormat) continue;
      const std::string group = d.groupName();
      // Only directories that use the TIFF tag numbers; maker notes and the Exif IFD have their own.
      if (group == "Photo" || group == "GPSInfo" || group == "Iop" || group == "MpfInfo" ||
          Exiv2::ExifTags::isMakerGroup(group))
        continue;
      // Each accepted entry overwrites the one before, so a last entry that is not an unsigned
      // integer clears an offset found earlier.
      offset = as_unsigned(d);
    }
    if (const Exiv2::Exifdatum* d = find(data, kJpegInterchangeFormatLength, Ifd::thumbnail)) length = as_unsigned(*d);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The length comes from the file, so it is bounded before the buffer is allocated.
  if (!offset || !length || *length == 0 || *length > kMaxThumbnailLength) return std::nullopt;

  std::vector<std::uint8_t> bytes(*length);
  // Reads from the file, not the window, so the thumbnail may lie beyond the first 64 KiB. With
  // the header at 12 and an offset of 500, reading starts at 512; the 64-bit sum cannot wrap.
  if (!read_exact_at(path, std::uint64_t{*tiff_at} + *offset, bytes)) return std::nullopt;
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  return bytes;
}

}  // namespace engine::exif
