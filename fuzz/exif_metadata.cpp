// The EXIF block as photo records read it: exiv2 (libheif for HEIF) on the whole file, then the
// dates and dimensions looked up in it.
#include <cstdint>

#include "engine/image/exif.h"
#include "engine/image/heic.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::exif::initialize();
  engine::heic::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using engine::exif::Ifd;
  auto md = engine::exif::read_file(fuzz::write_scratch("photo", data, size));
  if (!md) return 0;
  for (auto tag : {engine::exif::kDateTime, engine::exif::kDateTimeOriginal, engine::exif::kDateTimeDigitized})
    for (auto ifd : {Ifd::primary, Ifd::exif}) (void)md->date_text(tag, ifd);
  for (auto tag : {engine::exif::kImageWidth, engine::exif::kImageLength, engine::exif::kPixelXDimension,
                   engine::exif::kPixelYDimension, engine::exif::kJpegInterchangeFormatLength})
    for (auto ifd : {Ifd::primary, Ifd::exif, Ifd::thumbnail}) (void)md->unsigned_value(tag, ifd);
  return 0;
}
