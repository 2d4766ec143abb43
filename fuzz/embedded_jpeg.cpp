// The embedded-JPEG search of RAW files: every span from a start marker to the next end marker is
// decoded and the largest kept; the result is shrunk to thumbnail size as thumbnails do.
#include <cstdint>
#include <span>

#include "engine/image/embedded_jpeg.h"
#include "engine/image/image.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::image::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ej = engine::embedded_jpeg;
  // Every start marker, the first included (the file's own start is skipped only by the file reader).
  const auto starts = ej::find_jpeg_start_markers(data, size);
  (void)ej::largest_decodable_span(data, size, std::span(starts));
  auto found = ej::extract_embedded_jpeg(fuzz::write_scratch("photo.cr2", data, size), size);
  if (found && !found->empty()) (void)ej::resize_jpeg_if_needed(std::move(*found));
  (void)ej::resize_jpeg_if_needed(std::vector<std::uint8_t>(data, data + size));
  return 0;
}
