#pragma once
// Buffers that are about to be overwritten: file reads, decoded pictures, resampled rows. A plain
// std::vector zero-fills every element it adds, which for a 12-megapixel picture costs as much
// memory traffic as writing the picture once more.
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

// std::allocator, except that an element made without a value is default-initialised: left
// unset for bytes, floats and other trivial types.
template <class T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::construct_at(p, std::forward<Args>(args)...);
  }
};

// A vector whose resize(n) and vector(n) leave new trivial elements unset; the caller writes every
// element before reading it. assign(n, value) and resize(n, value) still fill.
template <class T>
using UninitVector = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace core
