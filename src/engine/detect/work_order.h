#pragma once
// The order in which a run fingerprints its photos.
#include <cstdint>
#include <string>
#include <vector>

namespace engine::hashing {

struct SizedPath {
  std::string path;
  std::uint64_t size = 0;
};

// Largest file first, so the long decodes start early and the small ones fill the end. HEIC
// pictures, which decode only a few at a time (on several threads each), are spread evenly through
// the first three quarters instead, so they overlap with other work rather than wait on one another.
std::vector<std::string> hashing_order(std::vector<SizedPath> files);

}  // namespace engine::hashing
