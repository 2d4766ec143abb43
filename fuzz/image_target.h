#pragma once
// One image decoder through the entry points its callers use: by content from memory (embedded
// pictures), from a file named with the format's extension fitted to a thumbnail box (thumbnails,
// hashing), and the header-only size read of scans.
#include <cstdint>
#include <string>

#include "engine/image/image.h"
#include "scratch.h"

namespace fuzz {

inline void decode_image(const char* extension, const std::uint8_t* data, std::size_t size) {
  namespace image = engine::image;
  (void)image::decode_memory(data, size);
  const auto path = write_scratch(std::string("photo.") + extension, data, size);
  (void)image::read_dimensions(path);
  if (auto img = image::open_file_scaled(path, 256, 256)) (void)image::fit_thumbnail(*img, 256, 256);
}

}  // namespace fuzz

#define MQ_IMAGE_FUZZ_TARGET(extension)                                                  \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                                   \
    engine::image::initialize();                                                         \
    return 0;                                                                            \
  }                                                                                      \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {    \
    fuzz::decode_image(extension, data, size);                                           \
    return 0;                                                                            \
  }
