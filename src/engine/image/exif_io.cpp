// exiv2's source over a descriptor; its behaviour at the end of the file follows exiv2's stdio file
// class (end of file is seen by a short read and cleared by a seek), which its readers rely on.
#include "engine/image/exif_io.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exiv2/error.hpp>
#include <string>
#include <vector>

#include "core/regular_file.h"

namespace engine::exif {
namespace {

// Chunk headers are 8 to 12 bytes; a run of reads doubles the read-ahead up to stdio's 4 KiB.
constexpr std::size_t kMinAhead = 32;
constexpr std::size_t kMaxAhead = 4096;

class DescriptorIo final : public Exiv2::BasicIo {
 public:
  DescriptorIo(int fd, std::uint64_t size) : fd_(fd), size_(size), window_(kMaxAhead) {}
  ~DescriptorIo() override { unmap(); }

  int open() override {
    pos_ = 0;
    eof_ = false;
    open_ = true;
    return 0;
  }
  int close() override {
    unmap();
    open_ = false;
    return 0;
  }

  long write(const Exiv2::byte*, long) override { return 0; }
  long write(Exiv2::BasicIo&) override { return 0; }
  int putb(Exiv2::byte) override { return EOF; }
  void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "transfer"); }

  Exiv2::DataBuf read(long count) override {
    if (count < 0 || static_cast<std::uint64_t>(count) > size_) throw Exiv2::Error(Exiv2::kerInvalidMalloc);
    Exiv2::DataBuf buf(count);
    const long got = read(buf.pData_, count);
    if (got < 0) throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
    buf.size_ = got;
    return buf;
  }

  long read(Exiv2::byte* out, long count) override {
    if (count <= 0) return 0;
    const auto want = static_cast<std::size_t>(count);
    std::size_t got = 0;
    while (got < want) {
      if (pos_ >= window_at_ && pos_ < window_at_ + window_len_) {
        const std::size_t n = std::min<std::uint64_t>(want - got, window_at_ + window_len_ - pos_);
        std::memcpy(out + got, &window_[pos_ - window_at_], n);
        pos_ += n;
        got += n;
        continue;
      }
      if (pos_ >= size_) break;
      ahead_ = pos_ == fetched_end_ ? std::min(ahead_ * 2, kMaxAhead) : kMinAhead;
      const std::uint64_t left = size_ - pos_;
      if (want - got >= ahead_) {
        const std::size_t n = std::min<std::uint64_t>(want - got, left);
        const std::size_t r = fetch(out + got, n);
        got += r;
        pos_ += r;
        if (r < n) break;
        continue;
      }
      window_at_ = pos_;
      window_len_ = fetch(window_.data(), std::min<std::uint64_t>(ahead_, left));
      if (window_len_ == 0) break;
    }
    if (got < want) eof_ = true;
    return static_cast<long>(got);
  }

  int getb() override {
    Exiv2::byte b = 0;
    return read(&b, 1) == 1 ? b : EOF;
  }

  int seek(int64_t offset, Position from) override {
    const std::int64_t base = from == beg ? 0 : from == cur ? static_cast<std::int64_t>(pos_) : static_cast<std::int64_t>(size_);
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return 1;
    pos_ = static_cast<std::uint64_t>(base + offset);
    eof_ = false;
    return 0;
  }

  Exiv2::byte* mmap(bool writeable) override {
    if (writeable) throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "mmap for writing");
    if (map_) return map_;
    if (size_ == 0) return nullptr;
    void* m = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) throw Exiv2::Error(Exiv2::kerCallFailed, path(), std::strerror(errno), "mmap");
    map_ = static_cast<Exiv2::byte*>(m);
    return map_;
  }
  int munmap() override {
    unmap();
    return 0;
  }

  long tell() const override { return static_cast<long>(pos_); }
  size_t size() const override { return static_cast<size_t>(size_); }
  bool isopen() const override { return open_; }
  int error() const override { return error_ ? 1 : 0; }
  bool eof() const override { return eof_; }
  // exiv2 quotes this in its messages; the name exiv2's own file class was given before.
  std::string path() const override { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  // Reads up to `n` bytes at pos_ from the kernel; fewer only at the end or on an error.
  std::size_t fetch(std::uint8_t* out, std::size_t n) {
    auto r = core::read_at(fd_, pos_, out, n);
    if (!r) {
      error_ = true;
      return 0;
    }
    fetched_end_ = pos_ + *r;
    return *r;
  }

  void unmap() {
    if (map_) ::munmap(map_, size_);
    map_ = nullptr;
  }

  int fd_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_at_ = 0;
  std::size_t window_len_ = 0;
  std::uint64_t fetched_end_ = UINT64_MAX;  // where the last fetch ended: a read there runs on
  std::size_t ahead_ = kMinAhead;
  Exiv2::byte* map_ = nullptr;
  bool open_ = false;
  bool eof_ = false;
  bool error_ = false;
};

}  // namespace

Exiv2::BasicIo::AutoPtr descriptor_io(int fd, std::uint64_t size) {
  return Exiv2::BasicIo::AutoPtr(new DescriptorIo(fd, size));
}

}  // namespace engine::exif
