// The Lightroom CC cache reader (its lightroom.db).
#include "catalog_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::read_catalog(library::types::LibraryType::LightroomCc, "Lightroom CC", "lightroom.db", data, size);
  return 0;
}
