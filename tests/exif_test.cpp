/*
 * Checks what the EXIF reader returns for photos whose contents are known in advance. Except for
 * the table of date strings, a test fills an ExifFields, has the fixtures build image bytes around
 * it, writes them into its own TempDir and compares what is read back with the fields put in.
 * Failures are checked as results to be tested, since the readers return a value or an error. The
 * last test splits opening from reading, so that the file can change between the two.
 */
#include "engine/image/exif.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "commands/register.h"
#include "core/regular_file.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace exif = engine::exif;
namespace fx = testing_support::images;
using testing_support::TempDir;

// The comma expression runs the library setup for its side effect while this constant is
// initialised, then yields true.
const bool kLibrariesReady = (commands::initialize_libraries(), true);

// A fraction after the seconds is dropped, and a date of blanks, with or without its colons, reads
// as "unknown". Text in another form comes back unchanged inside quotes: a date with no time,
// dashes for colons, or a letter among the digits as in "0a".
TEST(DateDisplayText, Forms) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"2021:06:01 12:30:05", "2021-06-01 12:30:05"},
      {"2021:06:01 12:30:05.123", "2021-06-01 12:30:05"},
      {"                   ", "unknown"},
      {"    :  :     :  :  ", "unknown"},
      {"2021:06:01", "\"2021:06:01\""},
      {"2021-06-01 12:30:05", "\"2021-06-01 12:30:05\""},
      {"2021:0a:01 12:30:05", "\"2021:0a:01 12:30:05\""},
  };
  for (const Case& c : cases) EXPECT_EQ(exif::date_display_text(c.stored), c.shown) << c.stored;
}

TEST(ReadFile, TagsByNumberAndDirectory) {
  TempDir dir;
  fx::ExifFields f;
  f.date_time_original = "2021:06:01 12:30:05";
  f.date_time = "2020:01:02 03:04:05";
  f.image_width = 4000;
  fx::write_bytes(dir / "a.jpg", fx::jpeg_with_exif(fx::pattern(64, 48), f));
  auto md = exif::read_file(dir / "a.jpg");
  ASSERT_TRUE(md) << md.error();
  EXPECT_EQ(md->date_text(exif::kDateTimeOriginal, exif::Ifd::exif), "2021-06-01 12:30:05");
  EXPECT_EQ(md->date_text(exif::kDateTime, exif::Ifd::primary), "2020-01-02 03:04:05");
  // A tag is looked up by number and directory together, so a date stored under exif is not found
  // under primary.
  EXPECT_EQ(md->date_text(exif::kDateTimeOriginal, exif::Ifd::primary), std::nullopt);
  EXPECT_EQ(md->unsigned_value(exif::kImageWidth, exif::Ifd::primary), 4000u);
  EXPECT_FALSE(md->unsigned_value(exif::kDateTime, exif::Ifd::primary));  // ASCII, not a number
  EXPECT_FALSE(md->has(exif::kImageLength, exif::Ifd::primary));

  fx::write_bytes(dir / "plain.jpg", fx::jpeg(fx::pattern(16, 16)));
  // A sound JPEG without EXIF is a failed read too, just like a missing file or junk bytes.
  EXPECT_FALSE(exif::read_file(dir / "plain.jpg"));
  EXPECT_FALSE(exif::read_file(dir / "missing.jpg"));
  fx::write_bytes(dir / "junk.jpg", fx::Bytes(100, 0x42));
  EXPECT_FALSE(exif::read_file(dir / "junk.jpg"));
}

TEST(Thumbnail, FoundInJpegAndTiffContainers) {
  TempDir dir;
  fx::ExifFields f;
  f.thumbnail = fx::jpeg(fx::pattern(160, 120), 80);
  f.date_time_original = "2021:06:01 12:30:05";
  fx::write_bytes(dir / "a.jpg", fx::jpeg_with_exif(fx::pattern(640, 480), f));
  // The raw file also holds a 300 × 200 JPEG, so the byte comparison below proves that the
  // thumbnail was picked and not that picture.
  fx::write_bytes(dir / "b.dng", fx::raw_like(f, {fx::jpeg(fx::pattern(300, 200))}));
  for (const char* name : {"a.jpg", "b.dng"}) {
    auto thumb = exif::read_thumbnail(dir / name);
    ASSERT_TRUE(thumb) << name;
    EXPECT_EQ(*thumb, f.thumbnail) << name;
  }

  fx::ExifFields none;
  none.date_time_original = "2021:06:01 12:30:05";
  fx::write_bytes(dir / "c.jpg", fx::jpeg_with_exif(fx::pattern(64, 64), none));
  EXPECT_FALSE(exif::read_thumbnail(dir / "c.jpg"));
  EXPECT_FALSE(exif::read_thumbnail(dir / "missing.jpg"));

  // The stated length must lie within the file and the bytes must start a JPEG.
  fx::ExifFields not_jpeg;
  not_jpeg.thumbnail = fx::Bytes(64, 0x11);
  fx::write_bytes(dir / "d.jpg", fx::jpeg_with_exif(fx::pattern(64, 64), not_jpeg));
  EXPECT_FALSE(exif::read_thumbnail(dir / "d.jpg"));
}

// Another program cuts the photo short after it was opened, before exiv2 reads it: that photo gets
// an error of its own and the next photo reads as ever.
TEST(ReadOpenFile, FileCutShortBeforeItIsReadFails) {
  TempDir dir;
  fx::ExifFields f;
  f.date_time_original = "2021:06:01 12:30:05";
  f.thumbnail = fx::jpeg(fx::pattern(320, 240, 3), 95);
  const fx::Bytes jpeg = fx::jpeg_with_exif(fx::pattern(640, 480), f);
  const fx::Bytes raw = fx::raw_like(f, {fx::jpeg(fx::pattern(300, 200))}, 1 << 20);
  // If the thumbnail were not found, search would return the end and the offset would equal
  // raw.size(); the difference checked next would then be 0 and stop the test.
  const auto thumbnail_at = static_cast<std::size_t>(
      std::search(raw.begin(), raw.end(), f.thumbnail.begin(), f.thumbnail.end()) - raw.begin());
  // Cutting one byte into the thumbnail then removes at least 8,192 bytes, so at least one whole
  // 4,096-byte page lies past the cut.
  ASSERT_GT(raw.size() - thumbnail_at, 2u * 4096);
  struct Case {
    const char* name;
    fx::Bytes bytes;
    std::size_t cut;
  } cases[] = {
      {"scan.tif", fx::tiff(fx::pattern(64, 64)), 16},  // its directory lies after the pixels
      {"raw.dng", raw, thumbnail_at + 1},                // the thumbnail runs past the cut
      {"photo.jpg", jpeg, jpeg.size() / 2},               // read by read calls, the EXIF block whole
  };
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    // The uncut file must read well first, so that the later failure can only come from the cut.
    ASSERT_TRUE(exif::read_file(dir / c.name)) << c.name;
    auto file = core::open_regular_file(dir / c.name);
    ASSERT_TRUE(file) << file.error();
    // Truncating by path shortens the same file the open descriptor refers to; writing a
    // replacement under that name could leave the descriptor on the old, whole one.
    ASSERT_EQ(::truncate((dir / c.name).c_str(), static_cast<off_t>(c.cut)), 0);
    auto md = exif::read_open_file(*file);
    ASSERT_FALSE(md) << c.name;
    EXPECT_EQ(md.take_error().kind, core::ErrorKind::Io) << c.name << ": " << md.error();

    fx::write_bytes(dir / "next.jpg", jpeg);
    auto next = exif::read_file(dir / "next.jpg");
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(next->date_text(exif::kDateTimeOriginal, exif::Ifd::exif), "2021-06-01 12:30:05");
  }
}

}  // namespace
