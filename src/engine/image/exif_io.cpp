// exiv2's source over a descriptor; its behaviour at the end of the file follows exiv2's stdio file
// class (end of file is seen by a short read and cleared by a seek), which its readers rely on.
#include "engine/image/exif_io.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exiv2/error.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "core/regular_file.h"

namespace engine::exif {
namespace {

// Chunk headers are 8 to 12 bytes; a run of reads doubles the read-ahead up to stdio's 4 KiB.
constexpr std::size_t kMinAhead = 32;
constexpr std::size_t kMaxAhead = 4096;

// exiv2's TIFF readers walk a mapping of the whole file, touching only the pages they need. Another
// program may cut the file short meanwhile, and touching a mapped page past the new end raises
// SIGBUS. Every mapping made here is listed; a SIGBUS inside one puts zero pages over the rest of
// it and marks it cut, so exiv2 reads zeros to its end and the read fails afterwards. exiv2's
// control flow stays intact: jumping out of it would skip the destructors of what it allocated.
// A SIGBUS anywhere else goes to the handler there was before, or ends the process as it would
// have. Everything the handler touches is a lock-free atomic, set up before any fault can happen.
struct Mapping {
  std::atomic<bool> taken{false};
  std::atomic<std::uint32_t> version{0};  // odd while begin and end change
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// Far more than the threads that ever read metadata at once.
constexpr std::size_t kMaxMappings = 1024;
Mapping g_mappings[kMaxMappings];
std::uintptr_t g_page_size = 4096;
struct sigaction g_previous_bus_action;

void set_range(Mapping& m, std::uintptr_t begin, std::uintptr_t end) {
  m.version.fetch_add(1);
  m.begin.store(begin);
  m.end.store(end);
  m.version.fetch_add(1);
}

void pass_on_bus_error(int sig, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous_bus_action;
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
    return;
  }
  const bool sent = info->si_code <= 0;
  if (sent && previous.sa_handler == SIG_IGN) return;
  // The default action again: a fault repeats on return and ends the process, a sent signal is
  // raised once more (it stays pending until this handler returns).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGBUS, &dfl, nullptr);
  if (sent) ::raise(sig);
}

void on_bus_error(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code > 0) {
    for (Mapping& m : g_mappings) {
      const std::uint32_t version = m.version.load();
      if (version & 1) continue;
      const std::uintptr_t begin = m.begin.load(), end = m.end.load();
      if (m.version.load() != version || at < begin || at >= end) continue;
      const std::uintptr_t page = at & ~(g_page_size - 1);
      void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros == MAP_FAILED) break;
      m.cut.store(true);
      errno = saved_errno;
      return;
    }
  }
  errno = saved_errno;
  pass_on_bus_error(sig, info, context);
}

void install_bus_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The handler there was is known before this one can run.
    ::sigaction(SIGBUS, nullptr, &g_previous_bus_action);
    ::sigaction(SIGBUS, &action, nullptr);
  });
}

// A slot for a mapping of [begin, begin + size); null when every slot is taken.
Mapping* list_mapping(const void* begin, std::size_t size) {
  install_bus_error_handler();
  for (Mapping& m : g_mappings) {
    if (m.taken.exchange(true)) continue;
    const auto b = reinterpret_cast<std::uintptr_t>(begin);
    m.cut.store(false);
    set_range(m, b, b + (size + g_page_size - 1) / g_page_size * g_page_size);
    return &m;
  }
  return nullptr;
}

// Drops the slot before the mapping goes; tells whether a fault found the file cut short.
bool unlist_mapping(Mapping& m) {
  set_range(m, 0, 0);
  const bool cut = m.cut.load();
  m.taken.store(false);
  return cut;
}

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
    // exiv2 touches a few scattered pages; left to guess, the kernel reads megabytes around the
    // first touch of a file that is not in the cache.
    ::madvise(m, size_, MADV_RANDOM);
    listed_ = list_mapping(m, size_);
    if (!listed_) {
      ::munmap(m, size_);
      throw Exiv2::Error(Exiv2::kerCallFailed, path(), "too many files mapped at once", "mmap");
    }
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
  // Sticky: a failed read or a mapping the file no longer covered fails the whole parse.
  int error() const override { return error_ || cut_ || (listed_ && listed_->cut.load()) ? 1 : 0; }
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
    if (!map_) return;
    cut_ = unlist_mapping(*listed_) || cut_;
    listed_ = nullptr;
    ::munmap(map_, size_);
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
  Mapping* listed_ = nullptr;
  bool cut_ = false;
  bool open_ = false;
  bool eof_ = false;
  bool error_ = false;
};

}  // namespace

Exiv2::BasicIo::AutoPtr descriptor_io(int fd, std::uint64_t size) {
  return Exiv2::BasicIo::AutoPtr(new DescriptorIo(fd, size));
}

}  // namespace engine::exif
