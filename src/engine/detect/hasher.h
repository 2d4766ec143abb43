#pragma once
// Photo fingerprints and their comparison. All functions are pure and safe to call concurrently.
//   file_hash: "<size>-<md5 of the first read of at most 1,024 bytes>"
//   ahash_hex: 16 hex digits, an 8×8 average hash, bit 63 - (8·row + col) per cell
//   histogram: 128 hex digits, 64 coarse RGB bins (16·R/64 + 4·G/64 + B/64), scaled to 0..255
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engine/image/image.h"

namespace engine::hasher {

// The quick fingerprint; the error is the OS text when the file's metadata or the file cannot be read,
// or core::kNotRegularFileText for a FIFO, device or socket. Every reader here opens regular files only.
core::Result<std::string> compute_quick_hash(const std::filesystem::path& path);

struct ImageData {
  std::string ahash_hex;
  std::string histogram;
};

// Average hash and histogram of a photo, from an embedded JPEG when one decodes, else from a full
// decode fitted to 160 × 160. The error is the OS text when the file cannot be opened; any other
// failure gives two empty texts.
core::Result<ImageData> compute_image_data(const std::filesystem::path& path);

// 16 hex digits of the picture's average hash (resized to 8 × 8 with Lanczos3 first).
std::string calculate_ahash(const image::Image& img);

// 128 hex digits of the picture's colour histogram, or "" for a picture without pixels.
std::string calculate_histogram(const image::Image& img);

// SHA-256 of the whole file as 64 lower-case hex digits, read in chunks; the error is the OS text.
// Only regular files are read, and never more than the size seen at open; a file whose size
// changes meanwhile answers "The file changed while it was read".
core::Result<std::string> compute_content_digest(const std::filesystem::path& path);

// The hash of the 8 × 8 grid turned a quarter turn clockwise.
std::uint64_t rotate_hash_90(std::uint64_t hash);

// Smallest Hamming distance between h1 and the four quarter turns of h2: 0..64, or 256 when
// either text is empty. An unreadable text counts as the number 0.
std::uint32_t min_rotational_distance(std::string_view h1, std::string_view h2);

// Histogram distance: sum |a_k - b_k| / (sum a + sum b) in single precision, 0 (same) to 1;
// 1 when either text is not 128 bytes long or both are all zero.
float compare_histograms(std::string_view a, std::string_view b);

// The parsing steps of the two comparisons, for callers that compare many pairs.
// An average-hash text as a number (0 when unreadable).
std::uint64_t parse_hash(std::string_view text);
// Bins of a histogram text; false when the text is not 128 bytes long. Unreadable bins are 0.
bool parse_histogram(std::string_view text, std::array<std::uint8_t, 64>& bins);
// The distance of two parsed histograms from their bin sums and sum of absolute differences.
inline float histogram_distance(std::uint32_t sum_a, std::uint32_t sum_b, std::uint32_t abs_diff) {
  const float total = static_cast<float>(sum_a) + static_cast<float>(sum_b);
  if (total == 0.0f) return 1.0f;
  return static_cast<float>(abs_diff) / total;
}

}  // namespace engine::hasher
