#pragma once
// The EXIF block of JPEG, TIFF-structured (most RAW), HEIC/HEIF, PNG and WebP files through exiv2:
// tag values by number and directory, the display text of date tags, and the embedded EXIF
// thumbnail. exiv2's exceptions stay inside this module.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace Exiv2 {
class ExifData;
}
namespace core {
struct RegularFile;
}

namespace engine::exif {

// Sets exiv2 up for use from many threads (BMFF on, log muted); call once before threads start.
void initialize();

// The image file directories a tag is looked up in.
enum class Ifd { primary, exif, thumbnail };

inline constexpr std::uint16_t kDateTime = 0x0132;
inline constexpr std::uint16_t kDateTimeOriginal = 0x9003;
inline constexpr std::uint16_t kDateTimeDigitized = 0x9004;
inline constexpr std::uint16_t kImageWidth = 0x0100;
inline constexpr std::uint16_t kImageLength = 0x0101;
inline constexpr std::uint16_t kPixelXDimension = 0xA002;
inline constexpr std::uint16_t kPixelYDimension = 0xA003;
inline constexpr std::uint16_t kJpegInterchangeFormat = 0x0201;
inline constexpr std::uint16_t kJpegInterchangeFormatLength = 0x0202;

// A parsed EXIF block; cheap to copy, safe to read from any thread.
class Metadata {
 public:
  explicit Metadata(std::shared_ptr<const Exiv2::ExifData> data) : data_(std::move(data)) {}

  bool has(std::uint16_t tag, Ifd ifd) const;
  // The tag's first value when it is stored as an unsigned integer (byte, short or long).
  std::optional<std::uint32_t> unsigned_value(std::uint16_t tag, Ifd ifd) const;
  // The display text of a date tag (see date_display_text); nullopt when the tag is absent.
  std::optional<std::string> date_text(std::uint16_t tag, Ifd ifd) const;

 private:
  std::shared_ptr<const Exiv2::ExifData> data_;
};

// Reads the EXIF block of a file, recognising the container from its first bytes; the picture data
// is skipped, not read (HEIF files whose EXIF exiv2 cannot reach are the exception: libheif reads
// them whole). Fails when the file cannot be read, is not a regular file (core::open_regular_file),
// or holds no EXIF block.
core::Result<Metadata> read_file(const std::filesystem::path& path);

// As read_file, for a file the caller opened: at most `file.size` bytes are read. HEIF files whose
// EXIF only libheif reaches are left to read_file. Both fail with ErrorKind::Io when the file was
// cut short after it was opened or could not be read to its end.
core::Result<Metadata> read_open_file(const core::RegularFile& file);

// How a stored date value is shown: "YYYY-MM-DD HH:MM:SS" when its first 19 characters read
// YYYY:MM:DD HH:MM:SS, "unknown" when blank, else the stored text in double quotes.
std::string date_display_text(const std::string& stored);

// The EXIF thumbnail found in the file's first 64 KiB: the last JPEGInterchangeFormat offset of any
// directory plus IFD1's length (1 to 1,048,575), read from the file relative to the TIFF header.
// nullopt when any of that is missing or the bytes do not begin with FF D8.
std::optional<std::vector<std::uint8_t>> read_thumbnail(const std::filesystem::path& path);

}  // namespace engine::exif
