#include "engine/detect/hashing.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/cancel.h"
#include "core/pools.h"
#include "engine/detect/hasher.h"
#include "engine/detect/similarity_groups.h"
#include "engine/store/database.h"

namespace engine::hashing {

namespace {

constexpr std::size_t kChunk = 50;

std::int64_t now_unix_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

void emit_hash_progress(core::EventSink& events, std::uint64_t processed, std::uint64_t total) {
  core::Json payload;
  payload["processed"] = processed;
  payload["total"] = total;
  payload["percentage"] = static_cast<double>(processed) / static_cast<double>(total) * 100.0;
  events.emit("hash-progress", payload);
}

// Photos that share a quick fingerprint get a digest of their whole content, so files that agree
// only in size and first bytes are never reported as exact duplicates.
core::Status confirm_exact_candidates(database::Database& db, const std::atomic<bool>& cancel) {
  auto candidates = db.get_content_hash_candidates();
  if (!candidates) return candidates.take_error();
  const auto& paths = *candidates;
  for (std::size_t first = 0; first < paths.size(); first += kChunk) {
    if (core::cancel_requested(cancel)) return core::cancelled_error();
    const std::size_t count = std::min(kChunk, paths.size() - first);
    std::vector<std::pair<std::string, std::string>> digests(count);
    core::worker_pool().execute([&] {
      tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
        const std::string& path = paths[first + i];
        digests[i].first = path;
        if (core::cancel_requested(cancel)) return;  // left empty: not written, tried again next run
        auto d = hasher::compute_content_digest(path);
        if (d) digests[i].second = std::move(d).value();
      });
    });
    if (auto written = db.update_content_hashes_batch(digests); !written) return written.take_error();
  }
  if (core::cancel_requested(cancel)) return core::cancelled_error();
  return core::Status::success();
}

// The end of a run once the fingerprints are stored: the similarity groups (similar mode), the
// scan's metadata, and the reply for `n` photos hashed.
core::Result<std::string> group_and_finish(const HashRequest& request, core::EventSink& events,
                                           database::Database& db, std::size_t n,
                                           const std::atomic<bool>& cancel) {
  const bool similar = request.similarity_needed;
  std::uint64_t groups = 0;
  if (similar) {
    auto g = similarity::compute_similarity_groups(events, db, request.similarity_threshold.value_or(10), cancel);
    if (!g) return g.take_error();
    groups = *g;
    if (auto s = db.set_similarity_groups_pending(false); !s) return s.take_error();
  }
  // A cancel seen this late still means the run was stopped: no metadata, no success.
  if (core::cancel_requested(cancel)) return core::cancelled_error();
  const std::string mode = request.scan_mode.value_or(similar ? "similar" : "exact");
  if (auto s = db.save_scan_metadata(now_unix_seconds(), request.scan_type.value_or("system_scan"), mode);
      !s)
    return s.take_error();
  if (similar)
    return "Hashed " + std::to_string(n) + " photos. Found " + std::to_string(groups) +
           " similarity groups.";
  return "Hashed " + std::to_string(n) + " photos.";
}

}  // namespace

PhotoHashes hash_photo(const std::string& path, bool similarity_needed) {
  PhotoHashes out;
  out.path = path;
  if (auto q = hasher::compute_quick_hash(path)) out.file_hash = std::move(q).value();
  if (similarity_needed) {
    if (auto d = hasher::compute_image_data(path)) {
      out.ahash_hex = std::move(d->ahash_hex);
      out.histogram = std::move(d->histogram);
    }
  }
  return out;
}

core::Result<std::string> compute_hashes(const HashRequest& request, database::Database& db,
                                         core::EventSink& events, const std::atomic<bool>& cancel) {
  if (core::cancel_requested(cancel)) return core::cancelled_error();
  const bool similar = request.similarity_needed;

  auto unhashed = db.get_unhashed_photos(similar);
  if (!unhashed) return unhashed.take_error();
  const std::size_t n = unhashed->size();
  if (n == 0) {
    // Digests left over from a run that was stopped are still owed before exact groups are right.
    if (auto s = confirm_exact_candidates(db, cancel); !s) return s.take_error();
    // Groups a failed or stopped run still owes are built now; otherwise there is nothing to do.
    auto owed = similar ? db.similarity_groups_pending() : core::Result<bool>(false);
    if (!owed) return owed.take_error();
    if (!*owed) return std::string("All photos already hashed.");
    return group_and_finish(request, events, db, n, cancel);
  }

  std::vector<std::string> present, gone;
  for (auto& path : *unhashed) {
    struct stat st {};
    (::stat(path.c_str(), &st) == 0 ? present : gone).push_back(std::move(path));
  }
  if (!gone.empty()) {
    if (auto d = db.delete_photos_batch(gone); !d) return d.take_error();
  }
  if (present.empty()) return std::string("No valid photos found to hash (ghost entries cleared).");

  if (similar)
    if (auto s = db.set_similarity_groups_pending(true); !s) return s.take_error();
  const std::size_t total = present.size();
  std::size_t processed = 0;
  for (std::size_t first = 0; first < total; first += kChunk) {
    if (core::cancel_requested(cancel)) return core::cancelled_error();
    const std::size_t count = std::min(kChunk, total - first);
    std::vector<PhotoHashes> results(count);
    std::vector<std::uint8_t> hashed(count, 0);
    core::worker_pool().execute([&] {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, count, 1), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) {
              if (core::cancel_requested(cancel)) continue;  // stays unhashed; a later run picks it up
              results[i] = hash_photo(present[first + i], similar);
              hashed[i] = 1;
            }
          });
    });
    if (similar) {
      std::vector<PhotoHashes> batch;
      for (std::size_t i = 0; i < count; ++i)
        if (hashed[i]) batch.push_back(std::move(results[i]));
      if (auto w = db.update_hashes_batch(batch); !w) return w.take_error();
    } else {
      std::vector<std::pair<std::string, std::string>> batch;
      for (std::size_t i = 0; i < count; ++i)
        if (hashed[i]) batch.emplace_back(std::move(results[i].path), std::move(results[i].file_hash));
      if (auto w = db.update_file_hashes_batch(batch); !w) return w.take_error();
    }
    processed += count;
    emit_hash_progress(events, processed, total);
  }

  if (auto s = confirm_exact_candidates(db, cancel); !s) return s.take_error();
  return group_and_finish(request, events, db, n, cancel);
}

}  // namespace engine::hashing
