/*
 * Runs a whole similarity pass: loads the hashed photos, clears the old groups, has group_photos
 * compare them, and stores the resulting groups as paths, emitting a progress event at each phase.
 * An error at any step returns at once, with no "complete" event.
 */
#include "engine/detect/similarity_groups.h"

#include <string>
#include <vector>

#include "engine/detect/similarity.h"
#include "engine/store/same_file.h"

namespace engine::similarity {

namespace {

void emit_progress(core::EventSink& events, const char* phase, std::uint8_t percentage,
                   std::uint64_t pairs_found) {
  core::Json payload;
  payload["phase"] = phase;
  payload["percentage"] = percentage;
  payload["pairs_found"] = pairs_found;
  events.emit("similarity-progress", payload);
}

}  // namespace

core::Result<std::uint64_t> compute_similarity_groups(core::EventSink& events, database::Database& db,
                                                      std::uint32_t level, const std::atomic<bool>& cancel) {
  emit_progress(events, "loading", 0, 0);
  auto photos = db.get_all_with_hashes();
  if (!photos) return photos.take_error();
  if (photos->size() <= 1) {
    emit_progress(events, "complete", 100, 0);
    return std::uint64_t{0};
  }
  if (auto s = db.clear_similarity_groups(); !s) return s.take_error();
  emit_progress(events, "computing", 0, 0);

  std::vector<PhotoKey> keys;
  keys.reserve(photos->size());
  // A key only views the texts held in photos, so photos must stay unchanged until grouping ends.
  // Keys keep the order of photos, which is why group indices can be used on photos below.
  for (const auto& p : *photos) keys.push_back({p.ahash_hex, p.histogram, p.metadata.date_taken});
  auto grouping = group_photos(keys, level, [&](std::uint8_t pct, std::uint64_t pairs) {
    emit_progress(events, "computing", pct, pairs);
  }, cancel);
  if (!grouping) return grouping.take_error();

  emit_progress(events, "saving", 95, grouping->pairs_found);
  std::vector<std::vector<std::string>> groups;
  groups.reserve(grouping->groups.size());
  for (const auto& g : grouping->groups) {
    std::vector<std::string> paths;
    for (std::uint32_t i : g) paths.push_back((*photos)[i].path);
    // Records of one file look exactly alike; only the group's members are looked up on disk.
    keep_one_record_per_file(paths);
    // Dropping repeated records can leave a single path, which is no longer a group. The returned
    // count leaves such groups out, while pairs_found still includes their pairs.
    if (paths.size() >= 2) groups.push_back(std::move(paths));
  }
  if (auto stored = db.insert_similarity_groups_batch(groups, level); !stored) return stored.take_error();
  emit_progress(events, "complete", 100, grouping->pairs_found);
  return static_cast<std::uint64_t>(groups.size());
}

}  // namespace engine::similarity
