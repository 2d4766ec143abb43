#pragma once
// Test seams of a move by copy. Only tests pass hooks: they change the source at a known moment,
// or make a step fail the way some file systems do. Production passes none.
#include <functional>
#include <utility>

namespace fileops {

// Moments of a move by copy, told to a CopyObserver on the thread doing the move.
enum class CopyPoint {
  BlockCopied,  // after each block written to the staged copy
  Placed,       // the copy holds its name; the source is not yet removed
  Claiming,     // the source passed its last checks and is about to be claimed for removal
  Leased,       // the claimed source is checked and leased, about to be unlinked
};
using CopyObserver = std::function<void(CopyPoint)>;

struct MoveHooks {
  MoveHooks() = default;
  MoveHooks(CopyObserver observer) : observe(std::move(observer)) {}  // NOLINT: a bare observer is the usual hook

  CopyObserver observe;
  // Stands in for the no-replace rename that claims the source: 0, or -1 with errno set.
  std::function<int(const char* from, const char* to)> claim_rename;

  void at(CopyPoint point) const {
    if (observe) observe(point);
  }
};

}  // namespace fileops
