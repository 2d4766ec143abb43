#pragma once
// Reading ISO base media boxes from memory: a bounds-checked big-endian reader, the child boxes of
// a payload and an item's location (iloc). Every length comes from the file and is checked against
// what is left; nothing is trusted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::heic {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return ok_ ? size_ - pos_ : 0; }
  std::size_t position() const { return pos_; }
  const std::uint8_t* here() const { return data_ + pos_; }

  // `bytes` (0 to 8) big-endian bytes; 0 and not ok() once past the end.
  std::uint64_t uint(int bytes) {
    if (!ok_ || bytes < 0 || bytes > 8 || static_cast<std::size_t>(bytes) > size_ - pos_) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[pos_++];
    return v;
  }
  void skip(std::uint64_t bytes) {
    if (!ok_ || bytes > size_ - pos_) ok_ = false;
    else pos_ += static_cast<std::size_t>(bytes);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

struct Box {
  std::uint32_t type = 0;
  std::size_t payload = 0;  // offset of the payload within the parent's bytes
  std::size_t size = 0;     // payload size
};

// The child boxes of a payload, in order; stops at the first malformed header.
std::vector<Box> children(const std::uint8_t* data, std::size_t size);

const Box* first_of(const std::vector<Box>& boxes, std::uint32_t type);

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end of the file
};
struct Location {
  int construction = 0;  // 0 in the file, 1 in the idat box
  std::uint64_t base = 0;
  std::vector<Extent> extents;  // at most 64 kept
  bool all_extents_kept = true;
};

// Where item `item_id` lies, from an iloc payload (version and flags first).
std::optional<Location> item_location(const std::uint8_t* iloc, std::size_t size, std::uint32_t item_id);

}  // namespace engine::heic
