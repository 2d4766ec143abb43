/*
 * Decides which photos look alike and joins them into groups. The texts of all photos are first
 * parsed into flat arrays; then, one block of photos at a time, a parallel scan compares the
 * block's members with every later photo by hash, and only close hashes go on to the histogram and
 * date tests. Accepted pairs collect in per-thread lists, which the calling thread feeds to a
 * union-find after each row of blocks, reporting progress as it goes. A serial version built on
 * the text-based pair test gives a grouping to compare with, so both paths have to apply the same
 * rules.
 */
#include "engine/detect/similarity.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <map>
#include <numeric>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/cancel.h"
#include "core/pools.h"
#include "engine/detect/hasher.h"

namespace engine::similarity {

// From level 1 up, higher bands tolerate more histogram difference; the last return serves level 0
// as well as levels above 12. No limit reaches 1.0, which accept_close_pair relies on to turn down
// photos without histograms.
float histogram_limit(std::uint32_t level) {
  if (level >= 1 && level <= 3) return 0.01f;
  if (level >= 4 && level <= 6) return 0.03f;
  if (level >= 7 && level <= 9) return 0.05f;
  if (level >= 10 && level <= 12) return 0.08f;
  return 0.10f;
}

bool dates_allow(std::uint32_t distance, std::uint32_t level, std::optional<std::uint64_t> a,
                 std::optional<std::uint64_t> b) {
  if (!a || !b) return true;
  // Larger minus smaller, because an unsigned difference would wrap when b is the later date.
  const std::uint64_t delta = *a > *b ? *a - *b : *b - *a;
  // Within ten minutes the distance is also capped at 13; as callers pass a distance within the
  // level, this only matters for levels above 13.
  if (delta <= 600) return distance <= std::min<std::uint64_t>(std::uint64_t{level} + 1, 13);
  if (delta <= 86'400) return true;
  // More than a day apart, only half the level is allowed, rounded down: at level 5 a distance of
  // 2 passes and 3 fails.
  return distance <= level / 2;
}

// Works from the texts, while scan_candidates and accept_close_pair make the same test from parsed
// arrays. Change a rule in both places, or group_photos and group_photos_reference stop agreeing.
bool is_similar_pair(const PhotoKey& a, const PhotoKey& b, std::uint32_t level) {
  if (a.ahash_hex.empty() || b.ahash_hex.empty()) return false;
  const std::uint32_t d = hasher::min_rotational_distance(a.ahash_hex, b.ahash_hex);
  if (d > level) return false;
  if (hasher::compare_histograms(a.histogram, b.histogram) > histogram_limit(level)) return false;
  return dates_allow(d, level, a.date_taken, b.date_taken);
}

namespace {

// Union-find on photo indices (union by rank, path halving).
class UnionFind {
 public:
  explicit UnionFind(std::size_t n) : parent_(n), rank_(n, 0), touched_(n, false) {
    std::iota(parent_.begin(), parent_.end(), 0u);
  }
  std::uint32_t find(std::uint32_t x) {
    while (parent_[x] != x) {
      // Each node passed is relinked to its grandparent, which shortens later lookups without a
      // second pass.
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    // Only photos that took part in a pair are marked, which keeps singles out of groups(). A
    // photo united with itself would come out as a group of one, so callers pass two different
    // indices.
    touched_[a] = touched_[b] = true;
    std::uint32_t ra = find(a), rb = find(b);
    if (ra == rb) return;
    // The root of lower rank goes below the other, so trees stay shallow and the rank fits its
    // single byte.
    if (rank_[ra] < rank_[rb]) std::swap(ra, rb);
    parent_[rb] = ra;
    if (rank_[ra] == rank_[rb]) ++rank_[ra];
  }
  // Sets of two or more, each ascending, ordered by their smallest member.
  std::vector<std::vector<std::uint32_t>> groups() {
    std::vector<std::vector<std::uint32_t>> out;
    std::vector<std::int64_t> slot(parent_.size(), -1);
    // Walking the indices upward yields both orders at once: a set gets its slot at its smallest
    // member, and members are appended ascending. Pairs (1,4) and (0,3) give {0,3}, {1,4},
    // whatever order they were united in.
    for (std::uint32_t x = 0; x < parent_.size(); ++x) {
      if (!touched_[x]) continue;
      const std::uint32_t r = find(x);
      if (slot[r] < 0) {
        slot[r] = static_cast<std::int64_t>(out.size());
        out.emplace_back();
      }
      out[static_cast<std::size_t>(slot[r])].push_back(x);
    }
    return out;
  }

 private:
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint8_t> rank_;
  std::vector<bool> touched_;
};

struct Pair {
  std::uint32_t i, k;
};

// Each text parsed once; the hot loop reads only these arrays.
struct Prepared {
  std::vector<std::uint64_t> hash;                // as parsed
  std::vector<std::array<std::uint64_t, 4>> turns;  // inverse quarter turns of hash (see below)
  // The flags are bytes, not vector<bool>: prepare writes neighbouring elements from several
  // threads, and packed bits would make that a data race.
  std::vector<std::uint8_t> has_hash;
  std::vector<std::array<std::uint8_t, 64>> bins;
  std::vector<std::uint32_t> bin_sum;
  std::vector<std::uint8_t> has_bins;  // text of 128 bytes
  std::vector<std::uint64_t> date;
  std::vector<std::uint8_t> has_date;
};

// Every array gets its full size before the parallel loop, so each task writes only the elements
// of its own photos and no lock is needed.
Prepared prepare(const std::vector<PhotoKey>& photos) {
  const std::size_t n = photos.size();
  Prepared p;
  p.hash.resize(n);
  p.turns.resize(n);
  p.has_hash.resize(n);
  p.bins.resize(n);
  p.bin_sum.resize(n);
  p.has_bins.resize(n);
  p.date.resize(n);
  p.has_date.resize(n);
  core::worker_pool().execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 512), [&](const auto& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        const PhotoKey& ph = photos[i];
        p.has_hash[i] = !ph.ahash_hex.empty();
        const std::uint64_t h = hasher::parse_hash(ph.ahash_hex);
        p.hash[i] = h;
        // popcount(a ^ R^j(b)) == popcount(R^-j(a) ^ b) since a turn only permutes bits; so the
        // first photo carries its turns R^0, R^3, R^2, R^1 and the candidate is used as parsed.
        const std::uint64_t r1 = hasher::rotate_hash_90(h);
        const std::uint64_t r2 = hasher::rotate_hash_90(r1);
        const std::uint64_t r3 = hasher::rotate_hash_90(r2);
        p.turns[i] = {h, r3, r2, r1};
        p.has_bins[i] = hasher::parse_histogram(ph.histogram, p.bins[i]);
        std::uint32_t s = 0;
        for (auto v : p.bins[i]) s += v;
        p.bin_sum[i] = s;
        // A separate flag keeps a real date of 0 apart from a missing one.
        p.has_date[i] = ph.date_taken.has_value();
        p.date[i] = ph.date_taken.value_or(0);
      }
    });
  });
  return p;
}

// The rarely reached part of the pair test, once the hash distance is within the level.
bool accept_close_pair(const Prepared& p, std::uint32_t i, std::uint32_t k, std::uint32_t d,
                       std::uint32_t level, float limit) {
  // The scan does not look at the candidate's flag, so a photo with an empty hash text is turned
  // down here, whatever value parsing gave it.
  if (!p.has_hash[k]) return false;
  // Stays at 1.0, above every histogram limit, unless both histograms were parsed, so a pair
  // lacking one is rejected.
  float x = 1.0f;
  if (p.has_bins[i] && p.has_bins[k]) {
    std::uint32_t diff = 0;
    const auto& a = p.bins[i];
    const auto& b = p.bins[k];
    for (int j = 0; j < 64; ++j) diff += static_cast<std::uint32_t>(std::abs(int{a[j]} - int{b[j]}));
    x = hasher::histogram_distance(p.bin_sum[i], p.bin_sum[k], diff);
  }
  if (x > limit) return false;
  if (p.has_date[i] && p.has_date[k])
    return dates_allow(d, level, p.date[i], p.date[k]);
  return true;
}

// Tests photo i against candidates [kb, ke). Inlined into a popcnt build and a portable one.
[[gnu::always_inline]] inline void scan_candidates(const Prepared& p, std::uint32_t i,
                                                   std::uint32_t kb, std::uint32_t ke,
                                                   std::uint32_t level, float limit,
                                                   std::vector<Pair>& out) {
  // Copied to a local so the loop need not reload the turns after out is written to.
  const auto t = p.turns[i];
  const std::uint64_t* hash = p.hash.data();
  for (std::uint32_t k = kb; k < ke; ++k) {
    const std::uint64_t x = hash[k];
    const int d0 = std::popcount(t[0] ^ x), d1 = std::popcount(t[1] ^ x);
    const int d2 = std::popcount(t[2] ^ x), d3 = std::popcount(t[3] ^ x);
    const auto d = static_cast<std::uint32_t>(std::min(std::min(d0, d1), std::min(d2, d3)));
    if (d <= level) [[unlikely]] {
      if (accept_close_pair(p, i, k, d, level, limit)) out.push_back({i, k});
    }
  }
}

// The shared body is inlined here so that std::popcount can become the CPU instruction. Call it
// only through pick_scan, since a CPU without popcnt cannot run it.
__attribute__((target("popcnt"))) void scan_popcnt(const Prepared& p, std::uint32_t i,
                                                   std::uint32_t kb, std::uint32_t ke,
                                                   std::uint32_t level, float limit,
                                                   std::vector<Pair>& out) {
  scan_candidates(p, i, kb, ke, level, limit, out);
}

void scan_portable(const Prepared& p, std::uint32_t i, std::uint32_t kb, std::uint32_t ke,
                   std::uint32_t level, float limit, std::vector<Pair>& out) {
  scan_candidates(p, i, kb, ke, level, limit, out);
}

using ScanFn = void (*)(const Prepared&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        float, std::vector<Pair>&);

ScanFn pick_scan() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") ? scan_popcnt : scan_portable;
}

}  // namespace

core::Result<Grouping> group_photos(const std::vector<PhotoKey>& photos, std::uint32_t level,
                                    const ProgressFn& progress, const std::atomic<bool>& cancel) {
  const std::size_t n = photos.size();
  Grouping result;
  if (n <= 1) return result;

  static const ScanFn scan = pick_scan();
  const Prepared p = prepare(photos);
  const float limit = histogram_limit(level);
  // Rounded up, so 2500 photos make 3 blocks, the last of 500. Each block is paired with itself
  // and the later ones, which gives 3 * 4 / 2 = 6 block pairs.
  const std::size_t blocks = (n + kBlockSize - 1) / kBlockSize;
  const std::uint64_t block_pairs = blocks * (blocks + 1) / 2;
  std::uint64_t done = 0;
  UnionFind uf(n);
  // One list per thread lets the scans append without locking.
  tbb::enumerable_thread_specific<std::vector<Pair>> found;

  for (std::size_t row = 0; row < blocks; ++row) {
    if (core::cancel_requested(cancel)) return core::cancelled_error();
    const auto ib = static_cast<std::uint32_t>(row * kBlockSize);
    const auto ie = static_cast<std::uint32_t>(std::min(n, (row + 1) * kBlockSize));
    const std::size_t rows_in_block = ie - ib;
    const std::size_t later_blocks = blocks - row;

    // The whole row of block pairs at once: one work item per (block, photo of this row's block).
    for (auto& v : found) v.clear();
    core::worker_pool().execute([&] {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, later_blocks * rows_in_block, 16), [&](const auto& r) {
            auto& out = found.local();
            for (std::size_t w = r.begin(); w != r.end(); ++w) {
              // Leaving early makes this row's pairs incomplete; the check before the next row, or
              // the one after the loop, then discards the whole result.
              if (core::cancel_requested(cancel)) return;
              // The quotient picks the later block and the remainder the photo. With 2500 photos
              // in row 0, w = 2005 gives j = 2 and i = 5, tested against candidates 2000 to 2499.
              const std::size_t j = row + w / rows_in_block;
              const auto i = static_cast<std::uint32_t>(ib + w % rows_in_block);
              if (!p.has_hash[i]) continue;
              // Inside its own block a photo meets only those after it, so no pair is tested twice
              // or with itself.
              const auto kb = static_cast<std::uint32_t>(j == row ? i + 1 : j * kBlockSize);
              const auto ke = static_cast<std::uint32_t>(std::min(n, (j + 1) * kBlockSize));
              scan(p, i, kb, ke, level, limit, out);
            }
          });
    });

    std::vector<std::uint64_t> per_block(later_blocks, 0);
    for (const auto& v : found)
      for (const Pair& pr : v) {
        // Joined on the calling thread after the scan has finished, because UnionFind has no
        // locking.
        uf.unite(pr.i, pr.k);
        ++per_block[pr.k / kBlockSize - row];
      }
    for (std::size_t j = 0; j < later_blocks; ++j) {
      result.pairs_found += per_block[j];
      ++done;
      // Counted in block pairs, not rows, so one row can report several times or not at all. With
      // 6 block pairs the only report is the final 100.
      if (done % 10 == 0 || done == block_pairs) {
        const double pct = static_cast<double>(done) / static_cast<double>(block_pairs) * 100.0;
        if (progress) progress(static_cast<std::uint8_t>(std::clamp(pct, 0.0, 255.0)), result.pairs_found);
      }
    }
  }
  // A cancel during the last row would otherwise pass off partial groups as the result.
  if (core::cancel_requested(cancel)) return core::cancelled_error();
  result.groups = uf.groups();
  return result;
}

// Runs serially, without progress or cancellation, and shares UnionFind with group_photos, so
// groups and pair count can be compared directly.
Grouping group_photos_reference(const std::vector<PhotoKey>& photos, std::uint32_t level) {
  const std::size_t n = photos.size();
  UnionFind uf(n);
  Grouping result;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t k = i + 1; k < n; ++k)
      if (is_similar_pair(photos[i], photos[k], level)) {
        uf.unite(i, k);
        ++result.pairs_found;
      }
  result.groups = uf.groups();
  return result;
}

}  // namespace engine::similarity
