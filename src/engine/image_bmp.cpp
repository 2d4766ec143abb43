// BMP through stb_image, limited to the BMP reader.
#include <cstring>

#include "engine/image_codecs.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
// stb_image refuses a picture wider or taller than this, 16,777,216 pixels.
#define STBI_MAX_DIMENSIONS (1 << 24)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace engine::image::codecs {

// Decodes a whole BMP held in memory, or reads just its width and height from the header. Decoding
// asks stb_image for the size first, so that check_picture_size can refuse the picture before any
// pixels are decoded, and then copies the result into an Image. Both functions turn away more than
// 0x7FFFFFFF bytes, because stb_image takes the length as an int.
core::Result<Image> decode_bmp(const std::uint8_t* data, std::size_t size) {
  if (size > 0x7FFFFFFF) return core::error("BMP: the file is too large");
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp)) return core::error("BMP: not a BMP file");
  if (auto st = check_picture_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), size, "BMP"); !st) return st.take_error();
  const int want = comp == 4 ? 4 : 3;
  stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, want);
  if (!px) return core::error(std::string("BMP: ") + stbi_failure_reason());
  auto img = make_image(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), static_cast<std::uint8_t>(want));
  // px is stb_image's own buffer, so it is freed below whether or not make_image succeeded.
  if (img) std::memcpy(img->pixels.data(), px, img->pixels.size());
  stbi_image_free(px);
  return img;
}

core::Result<Size> bmp_size(const std::uint8_t* d, std::size_t n) {
  int w = 0, h = 0, comp = 0;
  if (n > 0x7FFFFFFF || !stbi_info_from_memory(d, static_cast<int>(n), &w, &h, &comp)) return core::error("BMP: not a BMP file");
  if (w <= 0 || h <= 0) return core::error("BMP: the header gives no size");
  return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace engine::image::codecs
