/*
 * Orders files for hashing by sorting them by size, splitting off the HEIC ones and merging the
 * two lists again, each still largest first.
 */
#include "engine/detect/work_order.h"

#include <algorithm>

#include "engine/image/heic.h"

namespace engine::hashing {

std::vector<std::string> hashing_order(std::vector<SizedPath> files) {
  std::stable_sort(files.begin(), files.end(), [](const SizedPath& a, const SizedPath& b) { return a.size > b.size; });
  std::vector<std::string> heic, other;
  for (SizedPath& f : files) (heic::is_heic_extension(f.path) ? heic : other).push_back(std::move(f.path));
  // With 8 files, 2 of them HEIC, span is 6 and the HEICs fall due at positions 0 and 3.
  const std::size_t n = files.size(), span = std::max<std::size_t>(1, n * 3 / 4);
  std::vector<std::string> out;
  out.reserve(n);
  std::size_t h = 0, o = 0;
  while (h < heic.size() || o < other.size()) {
    // The h-th HEIC is due at position h * span / count.
    const bool heic_due = h < heic.size() && (o == other.size() || h * span / heic.size() <= out.size());
    out.push_back(std::move(heic_due ? heic[h++] : other[o++]));
  }
  return out;
}

}  // namespace engine::hashing
