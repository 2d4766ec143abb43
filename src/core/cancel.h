#pragma once
// The process-wide scan-cancel flag. Set and cleared by the cancel commands; the command bodies hand
// it to scanning, hashing and grouping as their cancel token, and each scan clears it as it starts.
#include <atomic>

#include "core/result.h"

namespace core {

// The flag itself, for jobs that take it as their cancel token (the folder walk, catalogue reads).
inline std::atomic<bool>& scan_cancel_token() {
  static std::atomic<bool> cancelled{false};
  return cancelled;
}

inline bool scan_cancelled() { return scan_cancel_token().load(std::memory_order_relaxed); }
inline void set_scan_cancelled(bool v) { scan_cancel_token().store(v, std::memory_order_relaxed); }

// True once `token` is raised; long jobs take their token as a parameter and poll it with this.
inline bool cancel_requested(const std::atomic<bool>& token) {
  return token.load(std::memory_order_relaxed);
}

// The error text every cancelled run answers.
inline constexpr const char* kCancelledText = "CANCELLED";
inline Error cancelled_error() { return error(ErrorKind::Cancelled, kCancelledText); }

}  // namespace core
