// The thumbnail LRU: eviction order, replacement, emptying and the held lock.
#include <gtest/gtest.h>

#include "previews/thumbnail_cache.h"

namespace {

using previews::Bytes;
using previews::ThumbnailCache;

std::string key(int i) { return "/p/" + std::to_string(i) + ".jpg"; }

// The cache holds 200 entries. Looking up 0 moves it ahead of 1, so storing entry 200 drops 1, and
// storing 201 then drops 2.
TEST(ThumbnailCache, EvictsTheLeastRecentlyUsedOf200) {
  ThumbnailCache cache;
  cache.store(key(0), {0});
  cache.store(key(1), {1});
  for (int i = 2; i < 200; ++i) cache.store(key(i), {static_cast<std::uint8_t>(i)});
  ASSERT_TRUE(cache.look_up(key(0)));  // 0 is now the most recent; 1 the least
  cache.store(key(200), {2});
  EXPECT_EQ(cache.size(), 200u);
  EXPECT_FALSE(cache.look_up(key(1)));
  EXPECT_EQ(*cache.look_up(key(0)), Bytes{0});
  cache.store(key(201), {3});
  EXPECT_FALSE(cache.look_up(key(2)));
}

TEST(ThumbnailCache, ReplacingAPresentKeyEvictsNothing) {
  ThumbnailCache cache;
  for (int i = 0; i < 200; ++i) cache.store(key(i), {1});
  // The cache is full here, so a replacement counted as a new entry would push out key 1, the
  // oldest left.
  cache.store(key(0), {9, 9});
  EXPECT_EQ(cache.size(), 200u);
  EXPECT_EQ(*cache.look_up(key(0)), (Bytes{9, 9}));
  EXPECT_TRUE(cache.look_up(key(1)));
}

TEST(ThumbnailCache, EmptyingAndRefilling) {
  ThumbnailCache cache;
  cache.empty();
  for (int i = 0; i < 200; ++i) cache.store(key(i), {1});
  cache.empty();
  EXPECT_EQ(cache.size(), 0u);
  // Exactly 200 new entries fit again. Key 300 went in first, so finding it shows that nothing
  // left over from before was taking up room.
  for (int i = 300; i < 500; ++i) cache.store(key(i), {1});
  EXPECT_EQ(cache.size(), 200u);
  EXPECT_TRUE(cache.look_up(key(300)));
  previews::thumbnail_cache().empty();  // the global one, never used before, empties fine
}

TEST(ThumbnailCache, HeldLockServesABatch) {
  ThumbnailCache cache;
  cache.store(key(1), {1});
  {
    // The inner scope destroys `held` before the cache itself is asked for what was stored through
    // it.
    auto held = cache.lock();
    EXPECT_TRUE(held.look_up(key(1)));
    EXPECT_FALSE(held.look_up(key(2)));
    held.store(key(2), {2});
  }
  EXPECT_EQ(*cache.look_up(key(2)), Bytes{2});
}

}  // namespace
