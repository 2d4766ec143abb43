// The EXIF thumbnail reader: finds the TIFF header in a file's first bytes (JPEG APP1, PNG eXIf,
// WebP EXIF, TIFF), parses the directories and reads the thumbnail they point at.
#include <cstdint>

#include "engine/image/exif.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::exif::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)engine::exif::read_thumbnail(fuzz::write_scratch("photo.jpg", data, size));
  return 0;
}
