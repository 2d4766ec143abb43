// Capture dates, dimensions, the RAW test and local availability for photo records.
#include "engine/image/metadata.h"

#include <sys/stat.h>

#include <string_view>

#include "core/image_extensions.h"
#include "core/regular_file.h"
#include "engine/image/embedded_jpeg.h"
#include "engine/image/exif.h"
#include "engine/image/heic.h"
#include "engine/image/heif_size.h"

namespace engine::scanner {
namespace {

constexpr std::size_t kEmbeddedWindow = 524288;

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Taking off 399 first makes negative years round down:
  // year -1 gives -400 / 400 = -1, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March = 0, and (153 * month + 2) / 5 is the number of days before that month:
  // April is 1, and 155 / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 itself y is 1969, era 4,
  // yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// One form: four-digit year, then month, day, hour, minute, second of one or two digits each;
// `date_sep` between the date fields, a space, then colons. The whole text must match.
std::optional<std::int64_t> parse_form(std::string_view s, char date_sep) {
  std::size_t i = 0;
  // Reads greedily up to max_digits and fails below min_digits. At most four digits are taken, so
  // out cannot overflow; a fifth digit of a year is left for expect(), which rejects it.
  auto number = [&](std::size_t min_digits, std::size_t max_digits, int& out) {
    std::size_t start = i;
    out = 0;
    while (i < s.size() && i - start < max_digits && s[i] >= '0' && s[i] <= '9') out = out * 10 + (s[i++] - '0');
    return i - start >= min_digits;
  };
  // The position moves on even on a mismatch, which is fine because the && chain below stops at
  // the first failure.
  auto expect = [&](char c) { return i < s.size() && s[i++] == c; };
  int y, mo, d, h, mi, se;
  if (!(number(4, 4, y) && expect(date_sep) && number(1, 2, mo) && expect(date_sep) && number(1, 2, d) &&
        expect(' ') && number(1, 2, h) && expect(':') && number(1, 2, mi) && expect(':') && number(1, 2, se)))
    return std::nullopt;
  if (i != s.size()) return std::nullopt;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be checked before it indexes kDays.
  if (mo < 1 || mo > 12 || d < 1) return std::nullopt;
  // 2024-02-29 passes because the leap year raises the limit to 29, while 2023-02-29 is refused.
  if (d > kDays[mo - 1] + (mo == 2 && leap(y) ? 1 : 0)) return std::nullopt;
  if (h > 23 || mi > 59 || se > 59) return std::nullopt;
  // No time zone is applied; the fields count as if they were UTC, so "1970:01:02 00:00:10" gives
  // 86410.
  return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + se;
}

// Both date separators must be the same: "2020:01-02 10:00:00" fits neither form.
std::optional<std::int64_t> parse_either(std::string_view s) {
  if (auto v = parse_form(s, ':')) return v;
  return parse_form(s, '-');
}

// A time before 1970 counts as no date: 1969-12-31 23:59:59 is -1 and gives nothing.
std::optional<std::uint64_t> non_negative(std::optional<std::int64_t> v) {
  if (!v || *v < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

// Largest decodable JPEG span in the first 512 KiB, every start marker included.
image::Size largest_embedded_jpeg(const std::filesystem::path& path) {
  auto window = embedded_jpeg::read_window(path, kEmbeddedWindow);
  if (!window) return {};
  const auto starts = embedded_jpeg::find_jpeg_start_markers(*window);
  const auto best = embedded_jpeg::largest_decodable_span(window->data(), window->size(), starts);
  return best ? best->size : image::Size{};
}

}  // namespace

bool is_raw_extension(const std::filesystem::path& path) {
  return core::image_extensions::is_raw(image::lower_extension(path));
}

std::optional<std::uint64_t> parse_exif_date(const std::string& text) { return non_negative(parse_either(text)); }

std::optional<std::uint64_t> get_exif_date(const std::filesystem::path& path) {
  const bool raw = is_raw_extension(path);
  auto md = exif::read_file(path);
  if (!md) return std::nullopt;
  // Files that are not RAW have just this one tag consulted, and its text is parsed as it stands,
  // without the quote trimming done for RAW files.
  if (!raw) {
    auto text = md->date_text(exif::kDateTimeOriginal, exif::Ifd::exif);
    if (!text) return std::nullopt;
    return non_negative(parse_either(*text));
  }
  const std::pair<std::uint16_t, exif::Ifd> tags[] = {{exif::kDateTimeOriginal, exif::Ifd::exif},
                                                      {exif::kDateTimeDigitized, exif::Ifd::exif},
                                                      {exif::kDateTime, exif::Ifd::primary}};
  // The order is the preference. A tag that is missing or does not parse passes the turn to the
  // next one.
  for (auto [tag, ifd] : tags) {
    auto text = md->date_text(tag, ifd);
    if (!text) continue;
    // v only views the characters held by text, so text must stay alive until parsing is done.
    std::string_view v = *text;
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    // The first tag that parses decides, even when its date lies before 1970.
    if (auto seconds = parse_either(v)) return non_negative(seconds);
  }
  return std::nullopt;
}

image::Size get_image_dimensions(const std::filesystem::path& path) {
  if (!is_raw_extension(path)) {
    if (heic::is_heic_extension(path)) {
      // libheif reads the whole file to answer; the boxes alone tell for plainly laid out files.
      if (auto file = core::open_regular_file(path)) {
        if (auto plain = heic::read_plain_heif_size(*file)) return *plain;
      }
      auto size = heic::read_heic_dimensions(path);
      return size ? *size : image::Size{};
    }
    auto size = image::read_dimensions(path);
    return size ? *size : image::Size{};
  }
  // Each side falls back to its Exif tag on its own, so width and height may come from different
  // directories. If either is still missing or zero, both are dropped and the embedded JPEG
  // previews decide.
  if (auto md = exif::read_file(path)) {
    auto w = md->unsigned_value(exif::kImageWidth, exif::Ifd::primary);
    if (!w) w = md->unsigned_value(exif::kPixelXDimension, exif::Ifd::exif);
    auto h = md->unsigned_value(exif::kImageLength, exif::Ifd::primary);
    if (!h) h = md->unsigned_value(exif::kPixelYDimension, exif::Ifd::exif);
    if (w && h && *w != 0 && *h != 0) return {*w, *h};
  }
  return largest_embedded_jpeg(path);
}

bool is_locally_available(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links, so a dangling link gives false, as does a directory on the way
  // that may not be searched. The kind of file is not checked, so a directory gives true.
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace engine::scanner
