#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fileops/file_op.h"
#include "support/recording_sink.h"

namespace {

using core::Json;
using testing_support::RecordingSink;

TEST(FileOpFrame, ProgressNeverAtZeroNeverRepeatedAndFinalEventLast) {
  RecordingSink sink;
  fileops::FileOpState state;
  std::vector<std::string> paths(120);
  for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = "p" + std::to_string(i);
  std::vector<std::size_t> chunk_sizes;
  std::mutex mu;
  {
    fileops::ProgressReporter progress(sink, state, paths.size(), "Moving {} files...");
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // ticks while still at 0
    fileops::run_in_chunks(paths, state, [&](const std::string* first, std::size_t count) {
      fileops::ChunkResult r;
      for (std::size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        r.handled.push_back(first[i]);
        state.processed.fetch_add(1);
      }
      r.succeeded = count;
      std::lock_guard lock(mu);
      chunk_sizes.push_back(count);
      return r;
    });
    progress.finish();
  }
  std::sort(chunk_sizes.begin(), chunk_sizes.end());
  EXPECT_EQ(chunk_sizes, (std::vector<std::size_t>{20, 50, 50}));
  EXPECT_EQ(state.succeeded.load(), 120u);
  EXPECT_EQ(state.handled_copy().size(), 120u);

  ASSERT_FALSE(sink.events.empty());
  std::uint64_t last = 0;
  for (std::size_t i = 0; i + 1 < sink.events.size(); ++i) {
    const auto p = sink.events[i].second["processed"].get<std::uint64_t>();
    EXPECT_GT(p, 0u);
    EXPECT_NE(p, last);
    last = p;
  }
  const auto& final_event = sink.events.back();
  EXPECT_EQ(final_event.first, "file-op-progress");
  EXPECT_EQ(final_event.second.dump(), R"({"processed":120,"total":120,"current_file":"Moving 120 files..."})");
}

TEST(FileOpFrame, EmptyListSendsOnlyTheFinalEvent) {
  RecordingSink sink;
  fileops::FileOpState state;
  {
    fileops::ProgressReporter progress(sink, state, 0, "Processing {} files...");
    fileops::run_in_chunks({}, state, [](const std::string*, std::size_t) { return fileops::ChunkResult{}; });
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    progress.finish();
  }
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].second.dump(), R"({"processed":0,"total":0,"current_file":"Processing 0 files..."})");
}

TEST(FileOpFrame, FailureText) {
  EXPECT_EQ(fileops::failure_text({"/a: x", "/b: y"}), "Some files failed:\n/a: x\n/b: y");
}

}  // namespace
