#pragma once
// Similarity grouping over plain data: every pair of photos is tested once (average-hash distance
// with rotations, then histogram distance, then the date rules) and accepted pairs are joined
// transitively into groups.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace engine::similarity {

// One photo as the grouping sees it; the views must outlive the call.
struct PhotoKey {
  std::string_view ahash_hex;
  std::string_view histogram;
  std::optional<std::uint64_t> date_taken;  // Unix seconds
};

// Photos are compared block against block, so progress can be reported between block pairs.
inline constexpr std::size_t kBlockSize = 1000;

// The histogram limit for a similarity level.
float histogram_limit(std::uint32_t level);

// Whether a pair at hash distance `distance` (already within `level`) survives the date rules.
bool dates_allow(std::uint32_t distance, std::uint32_t level, std::optional<std::uint64_t> a,
                 std::optional<std::uint64_t> b);

// The full pair test of two photos.
bool is_similar_pair(const PhotoKey& a, const PhotoKey& b, std::uint32_t level);

struct Grouping {
  std::vector<std::vector<std::uint32_t>> groups;  // indices into the input, each group ≥ 2, ascending
  std::uint64_t pairs_found = 0;                   // every accepted pair, joined or not
};

// Called after block pairs: (percentage 0..100, pairs found so far). Runs on the calling thread.
using ProgressFn = std::function<void(std::uint8_t percentage, std::uint64_t pairs_found)>;

// Groups the photos at `level` on the worker pool. The progress callback is called after every
// tenth block pair and after the last one. A raised `cancel` answers "CANCELLED".
core::Result<Grouping> group_photos(const std::vector<PhotoKey>& photos, std::uint32_t level,
                                    const ProgressFn& progress, const std::atomic<bool>& cancel);

// The same grouping by direct pairwise comparison of the texts; slow, for checking group_photos.
Grouping group_photos_reference(const std::vector<PhotoKey>& photos, std::uint32_t level);

}  // namespace engine::similarity
