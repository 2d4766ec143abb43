#pragma once
// The layout of the asset table that tools/pack-assets generates at build time.
#include <cstddef>

namespace shell::assets {

// One embedded file: its key ("/index.html", "/assets/..."), and its brotli stream inside the blob.
struct RawEntry {
  const char* key;
  std::size_t offset;
  std::size_t stored_size;
  std::size_t size;
};

namespace generated {
extern const unsigned char* const kBlob;
extern const RawEntry kEntries[];  // sorted by key, byte order
extern const std::size_t kEntryCount;
extern const char* const kScriptHashes[];  // the global list: the script module's hash
extern const std::size_t kScriptHashCount;
extern const unsigned char* const kWindowIcon;  // the 32 x 32 PNG
extern const std::size_t kWindowIconSize;
}  // namespace generated

}  // namespace shell::assets
