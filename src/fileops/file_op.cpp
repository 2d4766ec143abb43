/*
 * Runs per-file work in parallel chunks while a separate thread reports progress. Workers collect
 * into a ChunkResult of their own and take the shared locks only when the chunk ends; `processed`
 * rises after each file, so the reporter sees movement between merges. The reporter's thread holds
 * references to the state and the event sink, so both must outlive it.
 */
#include "fileops/file_op.h"

#include <chrono>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/pools.h"

namespace fileops {

core::Json progress_payload(std::uint64_t processed, std::uint64_t total, std::string_view status_line) {
  std::string line(status_line);
  // Replaces the first "{}" only: 7 in "Processing {} files..." gives "Processing 7 files...". A
  // line without it is sent unchanged.
  if (auto at = line.find("{}"); at != std::string::npos) line.replace(at, 2, std::to_string(processed));
  core::Json p = core::Json::object();
  p["processed"] = processed;
  p["total"] = total;
  p["current_file"] = line;
  return p;
}

// Chunks merge in the order they end, so the lists need not follow the order of the paths.
void FileOpState::merge(ChunkResult&& chunk) {
  if (!chunk.handled.empty()) {
    std::lock_guard lock(handled_mu_);
    for (auto& p : chunk.handled) handled_.push_back(std::move(p));
  }
  if (!chunk.errors.empty()) {
    std::lock_guard lock(errors_mu_);
    for (auto& e : chunk.errors) errors_.push_back(std::move(e));
  }
  succeeded.fetch_add(chunk.succeeded);
}

void FileOpState::add_error(std::string line) {
  std::lock_guard lock(errors_mu_);
  errors_.push_back(std::move(line));
}

std::vector<std::string> FileOpState::handled_copy() {
  std::lock_guard lock(handled_mu_);
  return handled_;
}

std::vector<std::string> FileOpState::errors_copy() {
  std::lock_guard lock(errors_mu_);
  return errors_;
}

ProgressReporter::ProgressReporter(core::EventSink& events, FileOpState& state, std::uint64_t total,
                                   std::string status_line)
    : events_(events), state_(state), total_(total), status_line_(std::move(status_line)) {
  // Started in the body, once the members it reads through `this` are initialised.
  thread_ = std::thread([this] {
    std::uint64_t last = 0;
    while (!state_.done.load()) {
      std::uint64_t p = state_.processed.load();
      if (p != last) {
        events_.emit(kProgressEvent, progress_payload(p, total_, status_line_));
        last = p;
      }
      // `done` is looked at once a round, so a join can wait out the rest of this sleep.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

// Covers a scope left without finish(), as by an exception; destroying a joinable std::thread
// would end the program. After finish() there is nothing left to join.
ProgressReporter::~ProgressReporter() {
  state_.done.store(true);
  if (thread_.joinable()) thread_.join();
}

void ProgressReporter::finish() {
  state_.done.store(true);
  if (thread_.joinable()) thread_.join();
  // Always the last progress event of the call, even if the thread already sent this count.
  events_.emit(kProgressEvent, progress_payload(state_.processed.load(), total_, status_line_));
}

void run_in_chunks(const std::vector<std::string>& paths, FileOpState& state, const ChunkWork& work) {
  // Rounds up: 101 paths in chunks of 50 give (101 + 49) / 50 = 3, and the last chunk starts at
  // 100 with 1 path.
  const std::size_t chunks = (paths.size() + kChunkSize - 1) / kChunkSize;
  if (chunks == 0) return;
  core::worker_pool().execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t c = r.begin(); c != r.end(); ++c) {
                          const std::size_t first = c * kChunkSize;
                          const std::size_t count = std::min(kChunkSize, paths.size() - first);
                          state.merge(work(paths.data() + first, count));
                        }
                      });
  });
}

void run_per_file(const std::vector<std::string>& paths, FileOpState& state, const FileGate& gate,
                  const FileWork& work) {
  run_in_chunks(paths, state, [&](const std::string* first, std::size_t count) {
    ChunkResult out;
    // A file the gate refuses is not counted, so the final `processed` can stay below the total.
    for (std::size_t i = 0; i < count && gate(); ++i) {
      work(first[i], out);
      state.processed.fetch_add(1);
    }
    return out;
  });
}

// An empty list would still give the heading, so finish_file_op tests for errors first.
std::string failure_text(const std::vector<std::string>& lines) {
  std::string out = "Some files failed:\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace fileops
