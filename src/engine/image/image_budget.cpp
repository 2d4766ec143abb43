/*
 * Keeps a mutex-guarded count of reserved bytes: reserve raises it and returns a Share, whose
 * release lowers it and wakes waiting threads.
 */
#include "engine/image/image_budget.h"

#include <algorithm>

namespace engine::image {

DecodeBudget::Share& DecodeBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

void DecodeBudget::Share::release() {
  if (budget_) budget_->give_back(bytes_);
  // A later release, such as the destructor's, then gives nothing back twice.
  budget_ = nullptr;
}

core::Result<DecodeBudget::Share> DecodeBudget::reserve(std::uint64_t bytes) {
  if (bytes > capacity_) return core::error("Not enough memory to decode the image");
  std::unique_lock lock(mutex_);
  // The subtraction cannot wrap, as in_use_ never exceeds capacity_. With 512 MiB capacity and 400
  // held, a request for 200 waits until at most 312 are held.
  freed_.wait(lock, [&] { return capacity_ - in_use_ >= bytes; });
  in_use_ += bytes;
  peak_ = std::max(peak_, in_use_);
  return Share(this, bytes);
}

void DecodeBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_use_ -= bytes;
  }
  // Waiters want different amounts, so waking only one could pick a request that still does not
  // fit.
  freed_.notify_all();
}

std::uint64_t DecodeBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

std::uint64_t DecodeBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(kDecodeBudgetBytes);
  return budget;
}

}  // namespace engine::image
