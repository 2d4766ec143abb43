// The Photos library reader (its database/Photos.sqlite; the library has an originals folder).
#include <filesystem>

#include "catalog_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(fuzz::scratch_dir() / "Library.photoslibrary/originals");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::read_catalog(library::types::LibraryType::PhotosApp, "Library.photoslibrary", "database/Photos.sqlite",
                     data, size);
  return 0;
}
