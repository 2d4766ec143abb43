#include "engine/detect/hashing.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "core/cancel.h"
#include "core/pools.h"
#include "engine/detect/hasher.h"
#include "engine/detect/similarity_groups.h"
#include "engine/detect/work_order.h"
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
  core::Status outcome = core::Status::success();
  using Digest = std::pair<std::string, std::string>;
  core::run_in_chunks<Digest>(
      paths.size(), kChunk,
      [&](std::size_t i) -> std::optional<Digest> {
        auto d = hasher::compute_content_digest(paths[i]);
        if (!d) return std::nullopt;  // not written: tried again by a later run
        return Digest(paths[i], std::move(d).value());
      },
      [&](std::vector<Digest>&& batch, std::size_t) {
        if (auto written = db.update_content_hashes_batch(batch); !written) outcome = written.take_error();
        return outcome && !core::cancel_requested(cancel);
      },
      [&] { return core::cancel_requested(cancel); });
  if (!outcome) return outcome;
  if (core::cancel_requested(cancel)) return core::cancelled_error();
  return core::Status::success();
}

struct Present {
  std::vector<std::string> paths;  // in hashing_order
  std::vector<std::string> gone;
};

// Splits the unhashed photos into files still there, in the order to fingerprint them, and records
// whose file is gone.
Present look_up_files(std::vector<std::string>&& unhashed) {
  std::vector<std::int64_t> sizes(unhashed.size(), -1);
  core::worker_pool().execute([&] {
    tbb::parallel_for(std::size_t{0}, unhashed.size(), [&](std::size_t i) {
      struct stat st {};
      if (::stat(unhashed[i].c_str(), &st) == 0) sizes[i] = st.st_size;
    });
  });
  Present out;
  std::vector<SizedPath> present;
  present.reserve(unhashed.size());
  for (std::size_t i = 0; i < unhashed.size(); ++i) {
    if (sizes[i] < 0) out.gone.push_back(std::move(unhashed[i]));
    else present.push_back({std::move(unhashed[i]), static_cast<std::uint64_t>(sizes[i])});
  }
  out.paths = hashing_order(std::move(present));
  return out;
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

  Present files = look_up_files(std::move(*unhashed));
  if (!files.gone.empty()) {
    if (auto d = db.delete_photos_batch(files.gone); !d) return d.take_error();
  }
  const std::vector<std::string>& present = files.paths;
  if (present.empty()) return std::string("No valid photos found to hash (ghost entries cleared).");

  if (similar)
    if (auto s = db.set_similarity_groups_pending(true); !s) return s.take_error();
  // Workers fingerprint without pause while this thread stores each chunk of 50 as it completes.
  core::Status stored = core::Status::success();
  core::run_in_chunks<PhotoHashes>(
      present.size(), kChunk,
      [&](std::size_t i) -> std::optional<PhotoHashes> { return hash_photo(present[i], similar); },
      [&](std::vector<PhotoHashes>&& batch, std::size_t done) {
        if (similar) {
          if (auto w = db.update_hashes_batch(batch); !w) stored = w.take_error();
        } else {
          std::vector<std::pair<std::string, std::string>> pairs;
          pairs.reserve(batch.size());
          for (auto& h : batch) pairs.emplace_back(std::move(h.path), std::move(h.file_hash));
          if (auto w = db.update_file_hashes_batch(pairs); !w) stored = w.take_error();
        }
        if (!stored) return false;
        emit_hash_progress(events, done, present.size());
        // Photos not started yet stay unhashed; a later run picks them up.
        return !core::cancel_requested(cancel);
      },
      [&] { return core::cancel_requested(cancel); });
  if (!stored) return stored.take_error();
  if (core::cancel_requested(cancel)) return core::cancelled_error();

  if (auto s = confirm_exact_candidates(db, cancel); !s) return s.take_error();
  return group_and_finish(request, events, db, n, cancel);
}

}  // namespace engine::hashing
