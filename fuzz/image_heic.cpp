// The HEIC decoder (libheif): thumbnail-sized decode, displayed size and the EXIF item.
#include <cstdint>

#include "engine/image/heic.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::heic::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::write_scratch("photo.heic", data, size);
  (void)engine::heic::read_heic_dimensions(path);
  (void)engine::heic::decode_heic_to_image(path, 256);
  (void)engine::heic::read_exif_tiff(path);
  return 0;
}
