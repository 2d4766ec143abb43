#pragma once
// The process-wide least-recently-used cache of finished thumbnails, keyed by the path text exactly
// as the page sent it. Every operation takes the cache's lock; `lock()` lets a batch hold it once
// across many look-ups or stores.
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace previews {

using Bytes = std::vector<std::uint8_t>;

class ThumbnailCache {
 public:
  static constexpr std::size_t kCapacity = 200;

  explicit ThumbnailCache(std::size_t capacity = kCapacity);
  ThumbnailCache(const ThumbnailCache&) = delete;
  ThumbnailCache& operator=(const ThumbnailCache&) = delete;

  // A copy of the stored bytes, or nothing; a hit becomes the most recently used.
  std::optional<Bytes> look_up(const std::string& path);
  // Stores or replaces; a new key meeting a full cache first evicts the least recently used.
  void store(const std::string& path, Bytes bytes);
  // Removes every entry; the capacity stays.
  void empty();
  std::size_t size();

  // The cache with its lock held until this object goes; same operations, no re-locking.
  class Locked {
   public:
    std::optional<Bytes> look_up(const std::string& path) { return cache_.look_up_unlocked(path); }
    void store(const std::string& path, Bytes bytes) { cache_.store_unlocked(path, std::move(bytes)); }

   private:
    friend class ThumbnailCache;
    explicit Locked(ThumbnailCache& c) : cache_(c), lock_(c.mu_) {}
    ThumbnailCache& cache_;
    std::unique_lock<std::mutex> lock_;
  };
  // Do not call other operations of this cache from the same thread while the result lives.
  Locked lock() { return Locked(*this); }

 private:
  using Entry = std::pair<std::string, Bytes>;
  std::optional<Bytes> look_up_unlocked(const std::string& path);
  void store_unlocked(const std::string& path, Bytes bytes);

  std::size_t capacity_;
  std::mutex mu_;
  std::list<Entry> order_;  // front = most recently used
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// The process-wide cache: created on first use, never destroyed.
ThumbnailCache& thumbnail_cache();

}  // namespace previews
