/*
 * Checks what is read from image files: the date taken, the pixel size, whether a name is a RAW
 * one and whether a file is present. Most tests build small images in memory, write them to a
 * temporary folder under a chosen name and compare the reader's answer with the expected one. The
 * name matters as much as the bytes, since the extension decides how a file is read. Missing data
 * shows as an empty optional for dates and as 0 for sizes.
 */
#include "engine/image/metadata.h"

#include <gtest/gtest.h>

#include "commands/register.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace sc = engine::scanner;
namespace fx = testing_support::images;
using testing_support::TempDir;

// The comma expression runs the set-up while this file's globals are initialised, ahead of the
// test bodies, and leaves true as the value.
const bool kLibrariesReady = (commands::initialize_libraries(), true);
// Dates are read as UTC with no local zone applied: midnight is 1622505600, and 12:30:05 adds
// 45005 seconds.
constexpr std::uint64_t kJune1st = 1622550605;  // 2021-06-01 12:30:05 UTC

// Sets just the original-date tag; a test that needs a second tag adds it to the result.
fx::ExifFields original(const char* date) {
  fx::ExifFields f;
  f.date_time_original = date;
  return f;
}

// Only the last extension counts, in either case, so "A.cr2.jpg" is not RAW. A leading dot starts
// a name rather than an extension, and a dot in a folder name does not count.
TEST(RawExtension, Names) {
  struct Case {
    const char* name;
    bool raw;
  } cases[] = {{"photo.CR2", true}, {"a.Nef", true},   {"x.rwl", true},     {"A.cr2.jpg", false}, {"x.jpg", false},
               {"raw", false},      {".raw", false},  {"a.cr2.bak", false}, {"dir.nef/file", false}, {"a.tif", false}};
  for (const Case& c : cases) EXPECT_EQ(sc::is_raw_extension(c.name), c.raw) << c.name;
}

// Date separators may be colons or dashes but not a mix, and single digits are accepted. The day
// must exist in the calendar, so 29 February passes in 2020 and fails in 2021. The epoch itself is
// a valid 0, distinct from the empty result for earlier dates.
TEST(ParseExifDate, Forms) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"2021:06:01 12:30:05", kJune1st},  {"2021-06-01 12:30:05", kJune1st}, {"2021:6:1 12:30:5", kJune1st},
      {"1970:01:01 00:00:00", 0},         {"1969:12:31 23:59:59", std::nullopt},
      {"2020:02:29 00:00:00", 1582934400}, {"2021:02:29 00:00:00", std::nullopt},
      {"2021:06:01 24:00:00", std::nullopt}, {"2021:06:01 12:30:05 ", std::nullopt},
      {"2021:06-01 12:30:05", std::nullopt}, {"\"2021:06:01 12:30:05\"", std::nullopt}, {"unknown", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sc::parse_exif_date(c.text), c.want) << c.text;
}

TEST(ExifDate, EveryContainer) {
  TempDir dir;
  const fx::Image pic = fx::pattern(64, 48);
  fx::write_bytes(dir / "a.jpg", fx::jpeg_with_exif(pic, original("2021:06:01 12:30:05")));
  fx::write_bytes(dir / "b.png", fx::png(pic));
  fx::write_bytes(dir / "c.webp", fx::webp(pic));
  fx::write_bytes(dir / "d.tif", fx::tiff(pic));
  // These three are written without a date and get their tags added on disk, so a failure here
  // would make the date check below meaningless.
  for (const char* name : {"b.png", "c.webp", "d.tif"})
    ASSERT_TRUE(fx::add_exif_dates(dir / name, original("2021:06:01 12:30:05"))) << name;
  std::vector<std::string> names = {"a.jpg", "b.png", "c.webp", "d.tif"};
  if (fx::heic_encoding_available()) {
    fx::write_bytes(dir / "e.heic", fx::heic(pic, fx::exif_block(original("2021:06:01 12:30:05"))));
    names.push_back("e.heic");
  }
  for (const std::string& name : names) EXPECT_EQ(sc::get_exif_date(dir / name), kJune1st) << name;
}

// A JPEG answers from the original-date tag alone, even when another tag holds a good date. A RAW
// file goes on to the other tags when the original is absent or blank, but an original from 1969
// ends the search with no date, although date_time is valid.
TEST(ExifDate, WhichTagsCount) {
  TempDir dir;
  const fx::Image pic = fx::pattern(32, 32);
  fx::ExifFields only_date_time;
  only_date_time.date_time = "2021:06:01 12:30:05";
  fx::ExifFields blank_then_digitized = original("    :  :     :  :  ");
  blank_then_digitized.date_time_digitized = "2021:06:01 12:30:05";
  fx::ExifFields early_then_valid = original("1969:12:31 23:59:59");
  early_then_valid.date_time = "2021:06:01 12:30:05";
  struct Case {
    const char* name;
    fx::Bytes bytes;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"jpeg-date-time-only.jpg", fx::jpeg_with_exif(pic, only_date_time), std::nullopt},
      {"jpeg-1969.jpg", fx::jpeg_with_exif(pic, original("1969:12:31 23:59:59")), std::nullopt},
      {"jpeg-blank.jpg", fx::jpeg_with_exif(pic, blank_then_digitized), std::nullopt},
      {"raw-original.CR2", fx::raw_like(original("2021:06:01 12:30:05"), {}), kJune1st},
      {"raw-date-time-only.nef", fx::raw_like(only_date_time, {}), kJune1st},
      {"raw-blank-original.dng", fx::raw_like(blank_then_digitized, {}), kJune1st},
      {"raw-1969-first.arw", fx::raw_like(early_then_valid, {}), std::nullopt},
      {"plain.jpg", fx::jpeg(pic), std::nullopt},
  };
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    EXPECT_EQ(sc::get_exif_date(dir / c.name), c.want) << c.name;
  }
  EXPECT_EQ(sc::get_exif_date(dir / "missing.jpg"), std::nullopt);
}

// The extension picks the header reader, regardless of case, so PNG bytes named .jpg give 0 by 0,
// as do an unsupported extension and a broken header.
TEST(Dimensions, HeadersByExtension) {
  TempDir dir;
  const fx::Image pic = fx::pattern(120, 80);
  struct Case {
    const char* name;
    fx::Bytes bytes;
    std::uint32_t w, h;
  } cases[] = {
      {"a.jpg", fx::jpeg_with_exif(pic, original("2021:06:01 12:30:05")), 120, 80},
      {"b.PNG", fx::png(pic), 120, 80},
      {"c.gif", fx::gif(pic), 120, 80},
      {"d.webp", fx::webp(pic), 120, 80},
      {"e.bmp", fx::bmp(pic), 120, 80},
      {"f.tiff", fx::tiff(pic), 120, 80},
      {"png-named.jpg", fx::png(pic), 0, 0},
      {"g.psd", fx::png(pic), 0, 0},
      {"broken.png", fx::Bytes(10, 0), 0, 0},
  };
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    const auto d = sc::get_image_dimensions(dir / c.name);
    EXPECT_EQ(d.width, c.w) << c.name;
    EXPECT_EQ(d.height, c.h) << c.name;
  }
  if (fx::heic_encoding_available()) {
    fx::write_bytes(dir / "h.heic", fx::heic(pic));
    EXPECT_EQ(sc::get_image_dimensions(dir / "h.heic").width, 120u);
    EXPECT_EQ(sc::get_image_dimensions(dir / "h.heic").height, 80u);
  }
  EXPECT_EQ(sc::get_image_dimensions(dir / "missing.png").width, 0u);
}

// A complete width and height pair in the tags wins over embedded JPEGs; a width alone is ignored.
// Otherwise the JPEG with the largest area is taken: 1620 x 1080 beats 160 x 120. On a tie the
// first stays, so 200 x 100 is kept over 100 x 200. In "beyond.orf" the extra argument is 512 KiB
// less half the preview's size, and the small thumbnail is the answer there instead of the
// preview.
TEST(Dimensions, RawFromExifThenEmbeddedJpegs) {
  TempDir dir;
  const fx::Bytes thumb = fx::jpeg(fx::pattern(160, 120));
  const fx::Bytes preview = fx::jpeg(fx::pattern(1620, 1080));
  fx::ExifFields ifd0;
  ifd0.image_width = 6000;
  ifd0.image_length = 4000;
  fx::ExifFields exif_ifd;
  exif_ifd.pixel_x = 5000;
  exif_ifd.pixel_y = 3000;
  fx::ExifFields width_only;
  width_only.image_width = 6000;
  struct Case {
    const char* name;
    fx::Bytes bytes;
    std::uint32_t w, h;
  } cases[] = {
      {"ifd0.nef", fx::raw_like(ifd0, {thumb, preview}), 6000, 4000},
      {"exif.dng", fx::raw_like(exif_ifd, {thumb}), 5000, 3000},
      {"width-only.cr2", fx::raw_like(width_only, {thumb, preview}), 1620, 1080},
      {"equal.arw", fx::raw_like(width_only, {fx::jpeg(fx::pattern(200, 100)), fx::jpeg(fx::pattern(100, 200))}), 200, 100},
      {"beyond.orf", fx::raw_like(width_only, {thumb, preview}, 512 * 1024 - preview.size() / 2), 160, 120},
      {"nothing.raf", fx::raw_like(width_only, {}), 0, 0},
  };
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    const auto d = sc::get_image_dimensions(dir / c.name);
    EXPECT_EQ(d.width, c.w) << c.name;
    EXPECT_EQ(d.height, c.h) << c.name;
  }
}

TEST(LocallyAvailable, ExistingFilesOnly) {
  TempDir dir;
  fx::write_bytes(dir / "a.jpg", fx::jpeg(fx::pattern(8, 8)));
  EXPECT_TRUE(sc::is_locally_available(dir / "a.jpg"));
  EXPECT_FALSE(sc::is_locally_available(dir / "missing.jpg"));
}

}  // namespace
