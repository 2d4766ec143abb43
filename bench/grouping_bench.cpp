// Similarity grouping of 100,000 hashed photos at level 9 (goal: at most 2 s on 8 cores), and a
// check that the fast grouping equals the plain pairwise one on a few thousand photos.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/detect/similarity.h"

namespace {

// Passed to each group_photos call and never set, so no run is told to stop early.
const std::atomic<bool> never_cancelled{false};

using engine::similarity::PhotoKey;

struct Library {
  std::vector<std::string> hashes, histograms;
  std::vector<PhotoKey> keys;
};

// Fills from the last digit backwards, so short values get leading zeros and bits beyond the given
// digits are dropped: hex(0x1A, 4) gives "001a".
std::string hex(std::uint64_t v, int digits) {
  static const char* d = "0123456789abcdef";
  std::string s(digits, '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[i] = d[v & 0xF];
  return s;
}

// Random photos, about a fifth of them near copies of an earlier one (a few flipped hash bits,
// slightly moved histogram bins, nearby dates), so every branch of the pair test is exercised.
Library make_library(std::size_t n, std::uint32_t seed) {
  // The raw output of mt19937_64 is fixed by the standard, so a seed gives the same library on
  // each run. Adding or moving an rng() call changes the photos made after it.
  std::mt19937_64 rng(seed);
  Library lib;
  lib.hashes.reserve(n);
  lib.histograms.reserve(n);
  std::vector<std::array<std::uint8_t, 64>> bins;
  std::vector<std::uint64_t> dates;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t h;
    std::array<std::uint8_t, 64> b{};
    std::uint64_t date = 1'500'000'000 + rng() % 300'000'000;
    // Testing i > 0 first keeps rng() % i from dividing by zero.
    if (i > 0 && rng() % 5 == 0) {
      const std::size_t src = rng() % i;
      // An earlier photo may have been stored with an empty hash, on which stoull would throw. The
      // copy then gets a fresh hash but still takes the source's bins and date.
      h = lib.hashes[src].empty() ? rng() : std::stoull(lib.hashes[src], nullptr, 16);
      // Between 0 and 11 flips; the same bit can be drawn twice and flip back, so the distance to
      // the source is at most 11.
      for (int f = static_cast<int>(rng() % 12); f > 0; --f) h ^= std::uint64_t{1} << (rng() % 64);
      b = bins[src];
      // Adds 0 to 5 to one bin, modulo 256: 253 plus 5 becomes 2.
      b[rng() % 64] += static_cast<std::uint8_t>(rng() % 6);
      date = dates[src] + rng() % 200'000;
    } else {
      h = rng();
      for (int k = 0; k < 8; ++k) b[rng() % 64] = static_cast<std::uint8_t>(rng() % 256);
    }
    bins.push_back(b);
    dates.push_back(date);
    std::string hist;
    for (auto v : b) hist += hex(v, 2);
    // About one photo in 200 has no hash, while its bins and date stay available to later copies.
    lib.hashes.push_back(rng() % 200 == 0 ? std::string() : hex(h, 16));
    lib.histograms.push_back(std::move(hist));
  }
  // Keys are built in a second pass, when both string vectors are complete and no longer grow.
  for (std::size_t i = 0; i < n; ++i) {
    PhotoKey k{lib.hashes[i], lib.histograms[i], std::nullopt};
    // Photos 0, 3, 6 and so on stay without a date.
    if (i % 3 != 0) k.date_taken = dates[i];
    lib.keys.push_back(k);
  }
  return lib;
}

// Sorts inside each group first, then the groups themselves, so two results compare equal whatever
// order their groups and members came in.
std::vector<std::vector<std::uint32_t>> normalised(std::vector<std::vector<std::uint32_t>> g) {
  for (auto& v : g) std::sort(v.begin(), v.end());
  std::sort(g.begin(), g.end());
  return g;
}

}  // namespace

int main() {
  bool ok = true;
  for (std::uint32_t level : {0u, 5u, 9u, 13u, 20u}) {
    const Library small = make_library(3000, 7 + level);
    auto fast = engine::similarity::group_photos(small.keys, level, nullptr, never_cancelled);
    auto ref = engine::similarity::group_photos_reference(small.keys, level);
    // ok() comes first, so a failed result is never dereferenced and counts as different.
    const bool same = fast.ok() && fast->pairs_found == ref.pairs_found &&
                      normalised(fast->groups) == normalised(ref.groups);
    std::printf("check level %2u on 3,000: %s (%zu groups, %llu pairs)\n", level,
                same ? "same as reference" : "DIFFERENT", ref.groups.size(),
                static_cast<unsigned long long>(ref.pairs_found));
    ok = ok && same;
  }

  const Library big = make_library(100'000, 42);
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = engine::similarity::group_photos(big.keys, 9, nullptr, never_cancelled);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
    if (run == 0 && r.ok())
      std::printf("100,000 photos at level 9: %zu groups, %llu pairs\n", r->groups.size(),
                  static_cast<unsigned long long>(r->pairs_found));
  }
  std::printf("grouping 100,000 photos at level 9: best of 3 %.3f s (goal <= 2 s on 8 cores)\n", best);
  // Only the comparisons with the reference decide the exit code; the time is just printed beside
  // its goal.
  return ok ? 0 : 1;
}
