#include "engine/detect/similarity.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/cancel.h"

namespace {

using engine::similarity::PhotoKey;
using engine::similarity::group_photos;

const std::string kHist = "ff" + std::string(126, '0');

// A hash at distance d from 0 that no quarter turn brings closer (bits fill rows from the top left).
std::string hash_at(int d) {
  std::uint64_t v = 0;
  for (int i = 0; i < d; ++i) v |= std::uint64_t{1} << (63 - i);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

struct ScopedCancel {
  ScopedCancel() { core::set_scan_cancelled(true); }
  ~ScopedCancel() { core::set_scan_cancelled(false); }
};

TEST(SimilarityRules, HistogramLimitByLevel) {
  const std::pair<std::uint32_t, float> cases[] = {
      {0, 0.10f}, {1, 0.01f}, {3, 0.01f}, {4, 0.03f}, {6, 0.03f}, {7, 0.05f}, {9, 0.05f},
      {10, 0.08f}, {12, 0.08f}, {13, 0.10f}, {100, 0.10f}};
  for (auto [level, t] : cases) EXPECT_EQ(engine::similarity::histogram_limit(level), t) << level;
}

TEST(SimilarityRules, DateRules) {
  const std::uint64_t t0 = 1'600'000'000;
  struct Case {
    std::uint64_t delta;
    std::uint32_t distance, level;
    bool want;
  } cases[] = {
      {300, 13, 13, true},      // five minutes apart: the cap is 13
      {300, 13, 20, true},
      {300, 14, 20, false},
      {300, 12, 12, true},
      {600, 14, 30, false},     // 600 s is still "close in time"
      {601, 14, 30, true},      // no date test between 10 minutes and a day
      {86'400, 20, 20, true},
      {172'800, 5, 10, true},   // two days apart: half the level
      {172'800, 5, 9, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::similarity::dates_allow(c.distance, c.level, t0, t0 + c.delta), c.want)
        << "delta " << c.delta << " d " << c.distance << " level " << c.level;
    EXPECT_EQ(engine::similarity::dates_allow(c.distance, c.level, t0 + c.delta, t0), c.want);
  }
  // Without both dates only the distance and histogram tests count.
  EXPECT_TRUE(engine::similarity::dates_allow(14, 20, t0, std::nullopt));
}

TEST(SimilarityGrouping, ChainsJoinTransitively) {
  // A~B (distance 4), B~C (distance 4), A and C at distance 8: one group at level 5, two pairs.
  std::vector<std::string> hashes = {hash_at(0), hash_at(4), hash_at(8), "ffffffffffffffff"};
  std::vector<PhotoKey> photos;
  for (auto& h : hashes) photos.push_back({h, kHist, std::nullopt});
  auto r = group_photos(photos, 5, nullptr, core::scan_cancel_token());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->pairs_found, 2u);
  ASSERT_EQ(r->groups.size(), 1u);
  EXPECT_EQ(r->groups[0], (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(SimilarityGrouping, EmptyHashOrHistogramNeverJoins) {
  const std::string h = hash_at(0);
  std::vector<PhotoKey> photos = {
      {h, kHist, std::nullopt}, {"", kHist, std::nullopt}, {h, "", std::nullopt}, {h, kHist, std::nullopt}};
  auto r = group_photos(photos, 64, nullptr, core::scan_cancel_token());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->groups.size(), 1u);
  EXPECT_EQ(r->groups[0], (std::vector<std::uint32_t>{0, 3}));
  // Level 0 accepts only identical hashes (after turning).
  const std::string one_off = hash_at(1);
  photos[3].ahash_hex = one_off;
  EXPECT_TRUE(group_photos(photos, 0, nullptr, core::scan_cancel_token())->groups.empty());
}

// Progress after every tenth block pair and the last: one call for 1,000 photos and for 2,500.
TEST(SimilarityGrouping, ProgressAfterBlockPairs) {
  for (std::size_t n : {2u, 1000u, 2500u, 5000u}) {
    std::vector<PhotoKey> photos(n, PhotoKey{"0000000000000000", kHist, std::nullopt});
    std::vector<std::pair<int, std::uint64_t>> calls;
    auto r = group_photos(photos, 10, [&](std::uint8_t pct, std::uint64_t pairs) {
      calls.emplace_back(pct, pairs);
    }, core::scan_cancel_token());
    ASSERT_TRUE(r.ok());
    const std::uint64_t all_pairs = n * (n - 1) / 2;
    EXPECT_EQ(r->pairs_found, all_pairs);
    ASSERT_EQ(r->groups.size(), 1u);
    // 5,000 photos: 15 block pairs, so after the 10th (66 %) and the 15th.
    const std::size_t want_calls = n == 5000 ? 2 : 1;
    ASSERT_EQ(calls.size(), want_calls) << n;
    if (n == 5000) EXPECT_EQ(calls[0].first, 66);
    EXPECT_EQ(calls.back(), std::make_pair(100, all_pairs)) << n;
  }
}

TEST(SimilarityGrouping, MatchesReference) {
  std::vector<std::string> hashes, hists;
  std::uint64_t x = 88172645463325252ull;
  auto next = [&] { x ^= x << 13; x ^= x >> 7; x ^= x << 17; return x; };
  for (int i = 0; i < 1500; ++i) {
    // Every fourth photo is a near copy of an earlier one.
    std::uint64_t h = next();
    if (i > 0 && i % 4 == 0) h = std::stoull(hashes[next() % hashes.size()], nullptr, 16) ^ (next() & next() & next());
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    hashes.push_back(buf);
    std::string hist(128, '0');
    hist[2 * (next() % 3)] = "0123456789abcdef"[next() % 16];
    hist[1] = '8';
    hists.push_back(hist);
  }
  std::vector<PhotoKey> photos;
  for (int i = 0; i < 1500; ++i) {
    PhotoKey k{hashes[i], hists[i], std::nullopt};
    if (i % 2) k.date_taken = 1'600'000'000 + next() % 400'000;
    photos.push_back(k);
  }
  for (std::uint32_t level : {0u, 6u, 10u, 16u}) {
    auto fast = group_photos(photos, level, nullptr, core::scan_cancel_token());
    auto ref = engine::similarity::group_photos_reference(photos, level);
    ASSERT_TRUE(fast.ok());
    EXPECT_EQ(fast->pairs_found, ref.pairs_found) << level;
    if (level >= 10) EXPECT_GT(ref.pairs_found, 0u);
    EXPECT_EQ(fast->groups, ref.groups) << level;
  }
}

TEST(SimilarityGrouping, CancelAnswersCancelled) {
  std::vector<PhotoKey> photos(3, PhotoKey{"0000000000000000", kHist, std::nullopt});
  ScopedCancel cancel;
  auto r = group_photos(photos, 10, nullptr, core::scan_cancel_token());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "CANCELLED");
}

}  // namespace
