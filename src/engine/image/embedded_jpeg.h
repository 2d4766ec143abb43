#pragma once
// JPEG pictures embedded in other files (RAW previews, camera thumbnails): the start-marker search
// that hashing and previews share, the choice of the largest decodable embedded JPEG, and the
// shrinking of JPEG bytes to thumbnail size. The RAW file-name test is engine::scanner::is_raw_extension.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "engine/image/image.h"

namespace engine::embedded_jpeg {

// Offsets i (ascending) where data[i] == FF and data[i + 1] == D8; overlapping pairs all count.
std::vector<std::size_t> find_jpeg_start_markers(const std::uint8_t* data, std::size_t size);
inline std::vector<std::size_t> find_jpeg_start_markers(const std::vector<std::uint8_t>& bytes) {
  return find_jpeg_start_markers(bytes.data(), bytes.size());
}

// Offset of the first FF D9 pair at or after `start`, or nullopt when the buffer holds none.
std::optional<std::size_t> find_jpeg_end(const std::uint8_t* data, std::size_t size, std::size_t start);

// find_jpeg_end for each of `starts`, in order; one pass over the data when the starts ascend.
std::vector<std::optional<std::size_t>> find_jpeg_ends(const std::uint8_t* data, std::size_t size,
                                                       std::span<const std::size_t> starts);

// A span: the bytes from a start marker up to and including the first FF D9 after it.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the D9 byte
  image::Size size;     // of the picture: its header's, which is also its decoded size
};

// The spans beginning at `starts` (offsets into data, ascending for speed) that end inside the data
// and whose JPEG header reads, in the order of `starts`, each with its header's size. Every span that
// decodes is among them. The headers read share a budget far above what real files need, so data
// built to make header reading slow yields only the spans found within it.
std::vector<Span> readable_spans(const std::uint8_t* data, std::size_t size, std::span<const std::size_t> starts);

// The first of `spans` (in their order) that decodes, with its picture; nullopt when none does.
// One call makes at most 32 decode attempts and passes over a span whose header's pixels would take
// its attempts past 2^28 pixels in all (any one picture a decoder accepts fits).
struct DecodedSpan {
  Span span;
  image::Image picture;
};
std::optional<DecodedSpan> first_decodable_span(const std::uint8_t* data, std::span<const Span> spans);

// Of the spans beginning at `starts` (offsets into data, ascending for speed), the decodable one
// with the most pixels; equal pixel counts keep the earlier span. nullopt when none decodes. Only
// the largest headers are decoded, within first_decodable_span's allowance.
std::optional<Span> largest_decodable_span(const std::uint8_t* data, std::size_t size,
                                           std::span<const std::size_t> starts);

// Up to `max` bytes from the start of the file, read with one read call (what it returns is all
// there is), never more than the size seen at open. Fails with the system's error text when the
// file cannot be opened or read, and with core::open_regular_file's error for anything that is not
// a regular file.
core::Result<std::vector<std::uint8_t>> read_window(const std::filesystem::path& path, std::size_t max);

// The bytes of the embedded JPEG with the most pixels among the spans that begin at the second and
// later start markers of the file's first `window` bytes; empty when none decodes. Equal pixel
// counts keep the earlier span. Fails with the system's error text when the file cannot be read.
core::Result<std::vector<std::uint8_t>> extract_embedded_jpeg(const std::filesystem::path& path,
                                                              std::size_t window);

// Passes JPEG bytes of at most 200 × 200 (frame header) and non-images through unchanged; shrinks
// (or enlarges) other pictures to fit 300 × 300 as JPEG at quality 75. Fails only when encoding fails.
core::Result<std::vector<std::uint8_t>> resize_jpeg_if_needed(std::vector<std::uint8_t> bytes);

}  // namespace engine::embedded_jpeg
