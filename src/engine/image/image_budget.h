#pragma once
// A count of bytes that decoders reserve before they allocate, so the pictures being decoded at one
// time, across every worker, stay within a fixed total. A decode reserves its whole working memory
// once, up front, and never reserves again while it holds a share: waiting can then never deadlock.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/result.h"

namespace engine::image {

// Total working memory of all decodes in flight in the process.
inline constexpr std::uint64_t kDecodeBudgetBytes = 512ull << 20;

class DecodeBudget {
 public:
  // A share of the budget, given back when destroyed. It must not outlive its budget.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Share& operator=(Share&& other) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { release(); }

    std::uint64_t bytes() const { return budget_ ? bytes_ : 0; }
    void release();

   private:
    friend class DecodeBudget;
    Share(DecodeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    DecodeBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  explicit DecodeBudget(std::uint64_t capacity) : capacity_(capacity) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Waits until `bytes` fit beside the shares already held, then holds them. More than the whole
  // capacity can never fit and is refused at once. The caller must not already hold a share.
  core::Result<Share> reserve(std::uint64_t bytes);

  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t in_use() const;
  // The most ever held at once.
  std::uint64_t peak() const;

 private:
  void give_back(std::uint64_t bytes);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t in_use_ = 0;
  std::uint64_t peak_ = 0;
};

// The budget every decoder in the process shares (kDecodeBudgetBytes).
DecodeBudget& decode_budget();

}  // namespace engine::image
