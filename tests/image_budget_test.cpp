#include "engine/image_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using engine::image::DecodeBudget;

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

}  // namespace
