#include "core/pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <stdexcept>
#include <vector>

namespace {

// Every result arrives once, on the calling thread, at chunk boundaries and at the end.
TEST(RunInChunks, DeliversEveryResultAtEachChunk) {
  for (std::size_t n : {0u, 1u, 49u, 50u, 51u, 120u}) {
    std::vector<int> got;
    std::vector<std::size_t> done;
    const auto caller = std::this_thread::get_id();
    core::run_in_chunks<int>(
        n, 50, [](std::size_t i) -> std::optional<int> { return i % 7 == 3 ? std::nullopt : std::optional<int>(int(i)); },
        [&](std::vector<int>&& batch, std::size_t d) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          got.insert(got.end(), batch.begin(), batch.end());
          done.push_back(d);
          return true;
        },
        [] { return false; });
    std::sort(got.begin(), got.end());
    std::vector<int> want;
    for (std::size_t i = 0; i < n; ++i)
      if (i % 7 != 3) want.push_back(int(i));
    EXPECT_EQ(got, want) << n;
    std::vector<std::size_t> want_done;
    for (std::size_t d = 50; d < n; d += 50) want_done.push_back(d);
    if (n) want_done.push_back(n);
    EXPECT_EQ(done, want_done) << n;
  }
}

// Stopping, by the stop test or by settle, leaves the items not yet started undone, and the call
// returns only once no item runs; a failing item's exception comes out of the call.
TEST(RunInChunks, StopsAndFails) {
  std::atomic<bool> stop{false};
  std::atomic<int> ran{0}, running{0};
  auto work = [&](std::size_t i) -> std::optional<int> {
    ++running;
    ++ran;
    if (i == 10) stop = true;  // a no-op in the second run, whose stop test is always false
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --running;
    return int(i);
  };
  std::size_t last_done = 0;
  core::run_in_chunks<int>(
      1000, 50, work, [&](std::vector<int>&&, std::size_t d) { return (last_done = d), true; }, [&] { return stop.load(); });
  EXPECT_EQ(last_done, 1000u);  // skipped items count as done
  EXPECT_LT(ran.load(), 200);
  EXPECT_EQ(running.load(), 0);

  // Items from 100 on wait until settle has said stop, so none of them can finish first.
  ran = 0;
  std::atomic<int> settles{0};
  auto gated = [&](std::size_t i) -> std::optional<int> {
    while (i >= 100 && settles.load() < 2) std::this_thread::yield();
    return work(i);
  };
  core::run_in_chunks<int>(
      1000, 50, gated, [&](std::vector<int>&&, std::size_t) { return ++settles < 2; }, [] { return false; });
  EXPECT_EQ(settles.load(), 2);
  EXPECT_LT(ran.load(), 1000);
  EXPECT_EQ(running.load(), 0);

  EXPECT_THROW(core::run_in_chunks<int>(
                   100, 10, [](std::size_t i) -> std::optional<int> {
                     if (i == 42) throw std::runtime_error("item 42");
                     return int(i);
                   },
                   [](std::vector<int>&&, std::size_t) { return true; }, [] { return false; }),
               std::runtime_error);
}

}  // namespace
