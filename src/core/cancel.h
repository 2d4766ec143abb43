#pragma once
// The process-wide scan-cancel flag. Set by cancel_scan, cleared by reset_scan_cancel and at the
// start of each folder or catalogue scan; polled by scanning, hashing and grouping.
#include <atomic>

namespace core {

extern std::atomic<bool> SCAN_CANCELLED;

inline bool scan_cancelled() { return SCAN_CANCELLED.load(std::memory_order_relaxed); }
inline void set_scan_cancelled(bool v) { SCAN_CANCELLED.store(v, std::memory_order_relaxed); }

// The error text every cancelled run answers.
inline constexpr const char* kCancelledText = "CANCELLED";

}  // namespace core
