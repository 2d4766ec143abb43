#pragma once
// The shared frame of delete_files and move_files: the per-call state, the progress thread that
// reports "file-op-progress", and the chunked run of the per-file work on the worker pool, which
// starts no new file once the application is closing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/closing.h"
#include "core/events.h"
#include "core/json.h"

namespace fileops {

inline constexpr const char* kProgressEvent = "file-op-progress";
inline constexpr const char* kCompleteEvent = "file-op-complete";
inline constexpr std::size_t kChunkSize = 50;

// The "file-op-progress" payload: {processed, total, current_file}, where current_file is the
// status line with `processed` in place of "{}".
core::Json progress_payload(std::uint64_t processed, std::uint64_t total, std::string_view status_line);

// What one chunk found; merged into the call's state once, at the chunk's end.
struct ChunkResult {
  std::vector<std::string> handled;
  std::vector<std::string> errors;
  std::uint64_t succeeded = 0;
};

// State of one delete or move call, shared by the task, the pool workers and the progress thread.
class FileOpState {
 public:
  std::atomic<std::uint64_t> processed{0};
  std::atomic<std::uint64_t> succeeded{0};
  std::atomic<bool> done{false};

  // Appends a chunk's lists and count (each list under its own lock, never both at once).
  void merge(ChunkResult&& chunk);
  void add_error(std::string line);
  std::vector<std::string> handled_copy();
  std::vector<std::string> errors_copy();

 private:
  std::mutex handled_mu_;
  std::vector<std::string> handled_;
  std::mutex errors_mu_;
  std::vector<std::string> errors_;
};

// One thread that, every 50 ms, sends "file-op-progress" when `processed` has changed since its
// last event (never while it is 0). It stops once `done` is set; finish() sets it and joins.
class ProgressReporter {
 public:
  ProgressReporter(core::EventSink& events, FileOpState& state, std::uint64_t total,
                   std::string status_line);
  ~ProgressReporter();
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // Sets `done`, waits for the thread, then sends the final event with the current count.
  void finish();

 private:
  core::EventSink& events_;
  FileOpState& state_;
  std::uint64_t total_;
  std::string status_line_;
  std::thread thread_;
};

// Cuts `paths` into consecutive chunks of kChunkSize, runs `work` on each chunk on the worker pool
// (chunks in parallel) and merges each chunk's result into `state`. Returns when all are done.
using ChunkWork = std::function<ChunkResult(const std::string* first, std::size_t count)>;
void run_in_chunks(const std::vector<std::string>& paths, FileOpState& state, const ChunkWork& work);

// Asked before each file starts; once it answers false, no further file of the call starts.
using FileGate = std::function<bool()>;

// The gate of every real call: open until the application is closing.
inline bool open_until_closing() { return !core::closing(); }

// The work on one file, adding what it found to its chunk's result.
using FileWork = std::function<void(const std::string& path, ChunkResult& out)>;

// run_in_chunks with a loop over each chunk's files: asks `gate` before each file, runs `work` on
// it and counts it in `processed`. After a refusal every chunk stops before its next file; what
// each chunk handled up to then is merged as usual.
void run_per_file(const std::vector<std::string>& paths, FileOpState& state, const FileGate& gate,
                  const FileWork& work);

// "Some files failed:\n" and the lines joined by newlines.
std::string failure_text(const std::vector<std::string>& lines);

}  // namespace fileops
