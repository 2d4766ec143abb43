#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/database.h"
#include "fileops/delete.h"
#include "fileops/file_op.h"
#include "fileops/move_files.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using testing_support::RecordingSink;
using testing_support::TempDir;
using testing_support::write_file;

// GLib reads HOME once per process: the Trash and library.db live under this scratch home.
class ScratchHome : public ::testing::Environment {
 public:
  void SetUp() override {
    static TempDir dir;
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ScratchHome);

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

// Two records of one file meet in a group (the same fingerprint, or one similarity group): acting
// on one while the other is kept would remove the only copy of the kept photo.
TEST(SameFileGuard, AFileActionNeverRemovesTheFileOfAKeptPhoto) {
  struct Action {
    const char* name;
    std::function<core::Status(const std::vector<std::string>&, const fs::path&, engine::database::Database&)> run;
  };
  RecordingSink sink;
  const Action actions[] = {
      {"trash", [&](const auto& paths, const fs::path&, auto& db) { return fileops::delete_files(paths, false, db, sink); }},
      {"delete", [&](const auto& paths, const fs::path&, auto& db) { return fileops::delete_files(paths, true, db, sink); }},
      {"move", [&](const auto& paths, const fs::path& dir, auto& db) {
         return fileops::move_files(paths, (dir / "moved").string(), db, sink);
       }}};
  for (const auto& action : actions)
    for (const bool similar : {false, true}) {
      SCOPED_TRACE(std::string(action.name) + (similar ? " similar" : " exact"));
      TempDir tmp;
      const fs::path dir = fs::canonical(tmp.path());
      const std::string kept = (dir / "a.jpg").string(), other = (dir / "b.jpg").string();
      write_file(kept, "the only copy");
      write_file(other, "another photo");
      // The record acted on: a hard link made after the scan, or an older spelling of the path.
      std::string twin = dir.string() + "//a.jpg";
      if (similar) {
        twin = (dir / "hard.jpg").string();
        fs::create_hard_link(kept, twin);
      }
      TempDir store_dir;
      auto db = engine::database::Database::open(store_dir / "library.db");
      ASSERT_TRUE(db) << db.error();
      {
        ASSERT_TRUE(db->clear_scan_results(engine::database::ClearScope::BeforeScan));
        std::vector<engine::ImageMetadata> records(3);
        records[0].path = kept;
        records[1].path = twin;
        records[2].path = other;
        ASSERT_TRUE(db->insert_photos_batch(records));
        if (similar) ASSERT_TRUE(db->insert_similarity_groups_batch({{kept, twin}}, 10));
        else ASSERT_TRUE(db->update_file_hashes_batch({{kept, "13-abc"}, {twin, "13-abc"}}));
      }

      auto s = action.run({twin, other}, dir, *db);
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), "Some files failed:\n" + twin + ": is the same file as a photo that is kept");
      EXPECT_EQ(testing_support::read_file(kept), "the only copy");
      EXPECT_TRUE(fs::exists(twin));
      EXPECT_FALSE(fs::exists(other));
      for (const auto& p : {kept, twin}) EXPECT_TRUE(db->get_photo_debug_info(p)->has_value()) << p;

      // Both records in one call: nothing is kept, so the file goes as asked.
      s = action.run({twin, kept}, dir, *db);
      ASSERT_TRUE(s) << s.error();
      EXPECT_FALSE(fs::exists(kept));
    }
}

}  // namespace
