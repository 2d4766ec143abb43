/*
 * Checks hashing_order on a table of file lists, comparing the complete resulting order.
 */
#include "engine/detect/work_order.h"

#include <gtest/gtest.h>

namespace {

using engine::hashing::hashing_order;
using engine::hashing::SizedPath;
using Paths = std::vector<std::string>;

// HEIC files, largest first, are spaced over three quarters of the list. With 8 files that is 6
// places, so 2 HEIC files sit 6 / 2 = 3 apart, at 0 and 3; the others fill the gaps by size.
TEST(HashingOrder, LargestFirstWithHeicSpreadThroughTheFirstThreeQuarters) {
  struct Case {
    const char* name;
    std::vector<SizedPath> files;
    Paths want;
  } cases[] = {
      {"none", {}, {}},
      {"largest first, ties as listed",
       {{"a.jpg", 2}, {"b.png", 12}, {"c.jpg", 2}, {"d.webp", 5}},
       {"b.png", "d.webp", "a.jpg", "c.jpg"}},
      {"HEIC at 0 and 3 of 8",
       {{"1.jpg", 2}, {"2.jpg", 2}, {"big.png", 12}, {"x.HEIC", 3}, {"y.heif", 4}, {"3.jpg", 2}, {"4.jpg", 1}, {"5.jpg", 1}},
       {"y.heif", "big.png", "1.jpg", "x.HEIC", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}},
      {"only HEIC", {{"s.heic", 1}, {"l.heic", 9}}, {"l.heic", "s.heic"}},
      {"more HEIC than other files", {{"a.heic", 3}, {"b.heic", 2}, {"c.heic", 1}, {"d.jpg", 5}},
       {"a.heic", "b.heic", "c.heic", "d.jpg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(hashing_order(c.files), c.want) << c.name;
}

}  // namespace
