#include "engine/image/image_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/image/image.h"
#include "support/hostile_images.h"
#include "support/image_fixtures.h"

namespace {

using engine::image::DecodeBudget;
namespace fx = testing_support::images;
namespace hostile = testing_support::hostile;

TEST(DecodeBudget, SharesAreCountedAndGivenBack) {
  DecodeBudget budget(100);
  {
    auto a = budget.reserve(60);
    ASSERT_TRUE(a) << a.error();
    auto b = budget.reserve(40);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(budget.in_use(), 100u);
    DecodeBudget::Share moved = std::move(*a);
    EXPECT_EQ(moved.bytes(), 60u);
    EXPECT_EQ(budget.in_use(), 100u);  // a move hands the share on, it does not give it back
    moved.release();
    EXPECT_EQ(budget.in_use(), 40u);
  }
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_EQ(budget.peak(), 100u);
  // More than the whole budget can never fit: refused at once rather than waited for.
  EXPECT_FALSE(budget.reserve(101));
  EXPECT_TRUE(budget.reserve(100));
}

// Many threads, each asking for more than a third: never more than the budget held at once, and
// every one gets its turn.
TEST(DecodeBudget, WaitersGetTheirTurnWithoutExceedingTheBudget) {
  DecodeBudget budget(100);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        auto share = budget.reserve(35);
        ASSERT_TRUE(share);
        EXPECT_LE(budget.in_use(), 100u);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ++done;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_LE(budget.peak(), 100u);
  EXPECT_GE(budget.peak(), 70u);  // two at a time did run together
}

// Every decoder holds its share of the process-wide budget while it decodes, failing or not, and
// gives it back when it returns.
TEST(DecodeBudget, DecodersHoldTheirShareOnlyWhileDecoding) {
  namespace img = engine::image;
  const img::Image src = fx::pattern(300, 200, 3);
  const fx::Bytes files[] = {
      fx::jpeg(src),          fx::png(src),          fx::tiff(src), fx::gif(src), fx::webp(src), fx::bmp(src),
      hostile::jpeg_many_scans(64, 48, 300),        hostile::png_header_only(9000, 9000, 50'000),
      hostile::bmp_cut(3000, 3000, 2000),           fx::Bytes{0xFF, 0xD8, 0xFF, 0xE0},
  };
  auto& budget = img::decode_budget();
  for (const fx::Bytes& file : files) {
    (void)img::decode_memory(file);
    EXPECT_EQ(budget.in_use(), 0u);
  }
  // A full decode of 300 × 200 RGB held at least its output.
  EXPECT_GE(budget.peak(), 300u * 200 * 3);
  EXPECT_LE(budget.peak(), budget.capacity());
}

}  // namespace
