/*
 * Turns fingerprint texts back into numbers and measures how far apart two of them are. Hashes are
 * compared by differing bits over four quarter turns, histograms by their summed bin differences.
 * Both parse first, and unreadable digits become zeros instead of errors, so a result cannot tell
 * damaged text from real zeros.
 */
#include "engine/detect/hasher.h"

#include <bit>
#include <cstdlib>

namespace engine::hasher {

namespace {

// -1 for anything that is not a hexadecimal digit (non-ASCII bytes included).
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint64_t rotate_hash_90(std::uint64_t hash) {
  std::uint64_t out = 0;
  // The bit at row r, column c moves to row c, column 7 - r: bit 0 goes to bit 7, and bit 7 to bit
  // 63.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (hash >> (8 * r + c) & 1) out |= std::uint64_t{1} << (8 * c + (7 - r));
  return out;
}

std::uint64_t parse_hash(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t v = 0;
  for (unsigned char c : text) {
    const int d = hex_value(c);
    // Leading zeros leave v at 0, so a text of more than 16 digits can still parse.
    if (d < 0 || v >> 60) return 0;  // bad digit, or the value would not fit in 64 bits
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return v;
}

std::uint32_t min_rotational_distance(std::string_view h1, std::string_view h2) {
  if (h1.empty() || h2.empty()) return 256;
  const std::uint64_t x1 = parse_hash(h1);
  std::uint64_t x2 = parse_hash(h2);
  int best = 64;
  for (int turn = 0; turn < 4; ++turn) {
    best = std::min(best, std::popcount(x1 ^ x2));
    x2 = rotate_hash_90(x2);
  }
  return static_cast<std::uint32_t>(best);
}

bool parse_histogram(std::string_view text, std::array<std::uint8_t, 64>& bins) {
  if (text.size() != 128) return false;
  for (int k = 0; k < 64; ++k) {
    const auto c0 = static_cast<unsigned char>(text[2 * k]);
    const int d1 = hex_value(static_cast<unsigned char>(text[2 * k + 1]));
    int v = 0;
    // A plus in first place makes the pair a one-digit number: "+7" is 7, while "7+" is unreadable
    // and gives 0.
    if (c0 == '+') {
      v = d1 < 0 ? 0 : d1;
    } else {
      const int d0 = hex_value(c0);
      v = (d0 < 0 || d1 < 0) ? 0 : d0 * 16 + d1;
    }
    bins[k] = static_cast<std::uint8_t>(v);
  }
  return true;
}

float compare_histograms(std::string_view a, std::string_view b) {
  std::array<std::uint8_t, 64> ba{}, bb{};
  if (!parse_histogram(a, ba) || !parse_histogram(b, bb)) return 1.0f;
  // Every partial sum stays below 2^24, so integer sums equal the single-precision ones.
  std::uint32_t sa = 0, sb = 0, diff = 0;
  for (int k = 0; k < 64; ++k) {
    sa += ba[k];
    sb += bb[k];
    diff += static_cast<std::uint32_t>(std::abs(int{ba[k]} - int{bb[k]}));
  }
  // One bin of 255 on each side gives 510 / 510 = 1 when the bins differ, and 0 when they match.
  return histogram_distance(sa, sb, diff);
}

}  // namespace engine::hasher
