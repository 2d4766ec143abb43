#pragma once
// Similarity grouping of every hashed photo in the store, with "similarity-progress" events.
#include <atomic>
#include <cstdint>

#include "core/events.h"
#include "core/result.h"
#include "engine/store/database.h"

namespace engine::similarity {

// Replaces the stored similarity groups with those found at `level` among the photos that have an
// average hash, and returns how many were stored. A group keeps one record per file (device and
// inode). With fewer than two such photos nothing changes.
// Errors: "CANCELLED" when `cancel` is raised (groups then stay cleared), or the store's text.
core::Result<std::uint64_t> compute_similarity_groups(core::EventSink& events, database::Database& db,
                                                      std::uint32_t level, const std::atomic<bool>& cancel);

}  // namespace engine::similarity
