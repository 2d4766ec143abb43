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
  Claimed,      // the source is under its private name, not yet checked there
  Leasing,      // the source to be removed is checked, about to be leased
  Leased,       // the source to be removed is checked again under its lease, about to be unlinked
};
using CopyObserver = std::function<void(CopyPoint)>;

// The no-replace renames of a claimed source, each between two names in the source's folder.
enum class RenameStep {
  Claim,    // the source to its private name
  PutBack,  // the claimed file back to its own name
  Beside,   // the claimed file to a numbered name beside its own
};

struct MoveHooks {
  MoveHooks() = default;
  MoveHooks(CopyObserver observer) : observe(std::move(observer)) {}  // NOLINT: a bare observer is the usual hook

  CopyObserver observe;
  // Stands in for a no-replace rename of the claim (renameat2 in the folder open as `dir`): 0, or
  // -1 with errno set. fileops::rename_noreplace is the real one.
  std::function<int(RenameStep step, int dir, const char* from, const char* to)> rename;

  void at(CopyPoint point) const {
    if (observe) observe(point);
  }
};

}  // namespace fileops
