// The Lightroom Classic catalogue reader.
#include "catalog_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::read_catalog(library::types::LibraryType::LightroomClassic, "", "Catalog.lrcat", data, size);
  return 0;
}
