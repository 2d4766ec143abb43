// The header-only container readers: the EXIF chunks cut from a WebP file, and a HEIF primary
// picture's size from its boxes. Lengths in the input may lie; neither may read past the file,
// and what they answer must be well formed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/image/exif.h"
#include "engine/image/heic.h"
#include "engine/image/heif_size.h"
#include "engine/image/webp_exif.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::exif::initialize();
  engine::heic::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = core::open_regular_file(fuzz::write_scratch("photo", data, size));
  if (!file) return 0;
  if (auto webp = engine::exif::webp_metadata_chunks(*file)) {
    const auto& b = *webp;
    const std::uint32_t riff = b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t{b[7]} << 24;
    // Every chunk kept is a chunk of the input, its padding byte at most past the input's end.
    if (b.size() < 12 || riff != b.size() - 8 || std::memcmp(b.data() + 8, "WEBP", 4) != 0 || b.size() > size + 1)
      std::abort();
  }
  if (auto heif = engine::heic::read_plain_heif_size(*file))
    if (heif->width == 0 || heif->height == 0) std::abort();
  return 0;
}
