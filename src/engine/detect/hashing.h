#pragma once
// The hashing run after a scan: fingerprints every photo that lacks them, confirms exact
// duplicates by whole content, and in similar mode rebuilds the similarity groups.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/events.h"
#include "core/result.h"
#include "engine/store/database.h"
#include "engine/store/records.h"

namespace engine::hashing {

struct HashRequest {
  bool similarity_needed = false;                     // "similar" mode; else "exact"
  std::optional<std::uint32_t> similarity_threshold;  // level, 10 when absent
  std::optional<std::string> scan_type;               // "system_scan" when absent
  std::optional<std::string> scan_mode;               // the mode's name when absent
};

// One photo's fingerprints; a failed computation leaves its text empty. Exact mode computes only
// the quick fingerprint.
PhotoHashes hash_photo(const std::string& path, bool similarity_needed);

// Runs the whole hashing command on the store `db` and answers its status text. Emits "hash-progress" after each
// chunk of 50 and, in similar mode, "similarity-progress". Errors: "CANCELLED" whenever `cancel`
// stops the run, or the store's error text. The token is only read, never cleared.
core::Result<std::string> compute_hashes(const HashRequest& request, database::Database& db,
                                         core::EventSink& events, const std::atomic<bool>& cancel);

}  // namespace engine::hashing
