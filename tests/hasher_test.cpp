#include "engine/hasher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace engine::hasher;

const std::string kZeros16(16, '0');
const std::string kBlackHist = "ff" + std::string(126, '0');
const std::string kLastBinHist = std::string(126, '0') + "ff";

std::string hex16(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(HashComparison, RotationTurnsTheGridClockwise) {
  // Top-left cell alone becomes top-right alone; four turns are the identity.
  EXPECT_EQ(rotate_hash_90(parse_hash("8000000000000000")), parse_hash("0100000000000000"));
  // The top row becomes the rightmost column.
  EXPECT_EQ(rotate_hash_90(0xFF00000000000000ull), 0x0101010101010101ull);
  const std::uint64_t h = 0x0123456789abcdefull;
  EXPECT_EQ(rotate_hash_90(rotate_hash_90(rotate_hash_90(rotate_hash_90(h)))), h);
  EXPECT_NE(rotate_hash_90(h), h);
}

TEST(HashComparison, MinRotationalDistance) {
  const std::uint64_t h = 0x0123456789abcdefull;
  const std::string turned1 = hex16(rotate_hash_90(h));
  const std::string turned2 = hex16(rotate_hash_90(rotate_hash_90(h)));
  const std::string turned3 = hex16(rotate_hash_90(rotate_hash_90(rotate_hash_90(h))));
  struct Case {
    std::string a, b;
    std::uint32_t want;
  } cases[] = {
      {hex16(h), hex16(h), 0},
      {kZeros16, "ffffffffffffffff", 64},
      {hex16(h), turned1, 0},
      {hex16(h), turned2, 0},
      {hex16(h), turned3, 0},
      {"", kZeros16, 256},
      {kZeros16, "", 256},
      {"zz", kZeros16, 0},                       // unreadable reads as 0
      {"ABCDEF0123456789", "abcdef0123456789", 0},  // upper case reads like lower case
      {"+f", "000000000000000f", 0},              // one leading plus is skipped
      {"+", kZeros16, 0},
      {"-1", kZeros16, 0},
      {"00000000000000000001", "0000000000000001", 0},  // leading zeros, value fits
      {"10000000000000000", kZeros16, 0},              // 17 digits that do not fit read as 0
      {"8000000000000000", kZeros16, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(min_rotational_distance(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(HashComparison, CompareHistograms) {
  const std::string zeros(128, '0');
  std::string upper = kBlackHist;
  upper[0] = 'F';
  upper[1] = 'F';
  std::string nonascii = kBlackHist;
  nonascii[2] = '\xc3';
  nonascii[3] = '\xa9';
  // Half the weight moved: |ff-80| + |0-7f| over ff + ff.
  std::string half = "80" + std::string(124, '0') + "7f";
  struct Case {
    std::string a, b;
    float want;
  } cases[] = {
      {kBlackHist, kBlackHist, 0.0f},
      {kBlackHist, kLastBinHist, 1.0f},
      {kBlackHist, "", 1.0f},
      {zeros, zeros, 1.0f},
      {upper, kBlackHist, 0.0f},
      {nonascii, kBlackHist, 0.0f},  // unreadable bin counts as 0, no failure
      {kBlackHist, half, 254.0f / 510.0f},
      {"+f" + std::string(126, '0'), "0f" + std::string(126, '0'), 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(compare_histograms(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_FLOAT_EQ(compare_histograms(c.b, c.a), c.want);
  }
}

}  // namespace
