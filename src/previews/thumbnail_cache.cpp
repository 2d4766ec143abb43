/*
 * Keeps entries in a list ordered by use, with a map from path to list node for finding them. Both
 * change together under one mutex: the public operations take it and pass to the unlocked
 * versions, which expect it to be held already.
 */
#include "previews/thumbnail_cache.h"

namespace previews {

// At least one entry must fit: with a capacity of 0, the first store would try to evict from an
// empty list.
ThumbnailCache::ThumbnailCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

std::optional<Bytes> ThumbnailCache::look_up(const std::string& path) {
  std::lock_guard lock(mu_);
  return look_up_unlocked(path);
}

void ThumbnailCache::store(const std::string& path, Bytes bytes) {
  std::lock_guard lock(mu_);
  store_unlocked(path, std::move(bytes));
}

void ThumbnailCache::empty() {
  std::lock_guard lock(mu_);
  index_.clear();
  order_.clear();
}

std::size_t ThumbnailCache::size() {
  std::lock_guard lock(mu_);
  return index_.size();
}

std::optional<Bytes> ThumbnailCache::look_up_unlocked(const std::string& path) {
  auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  // Splicing relinks the node without copying it, so the iterator kept in the map stays valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

void ThumbnailCache::store_unlocked(const std::string& path, Bytes bytes) {
  if (auto it = index_.find(path); it != index_.end()) {
    it->second->second = std::move(bytes);
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  if (index_.size() >= capacity_) {
    // The map entry goes first, because its key is read from the list node removed next.
    index_.erase(order_.back().first);
    order_.pop_back();
  }
  order_.emplace_front(path, std::move(bytes));
  index_.emplace(path, order_.begin());
}

ThumbnailCache& thumbnail_cache() {
  // Never destroyed, so pool workers finishing after exit starts cannot touch a dead cache.
  static auto* cache = new ThumbnailCache();
  return *cache;
}

}  // namespace previews
