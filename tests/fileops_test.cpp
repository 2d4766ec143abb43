#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cancel.h"
#include "core/closing.h"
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

// A .trashinfo's Path value, %XX escapes undone.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

fs::path trash_folder() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

// The Trash's items by the path they came from; each .trashinfo must have its file and each file
// its .trashinfo.
std::map<std::string, fs::path> trash_items() {
  std::map<std::string, fs::path> items;
  const fs::path info = trash_folder() / "info", files = trash_folder() / "files";
  std::size_t file_count = 0;
  if (fs::is_directory(files))
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(files)) ++file_count;
  if (!fs::is_directory(info)) {
    EXPECT_EQ(file_count, 0u);
    return items;
  }
  for (const auto& e : fs::directory_iterator(info)) {
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Path=", 0) == 0) {
        const fs::path file = files / e.path().stem();
        EXPECT_TRUE(fs::exists(file)) << e.path() << " has no file";
        items[unescape(line.substr(5))] = file;
      }
  }
  EXPECT_EQ(items.size(), file_count) << "a file in the Trash has no .trashinfo";
  return items;
}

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

// Lowers the closing flag at scope end, whatever the test did with it.
struct ClosingFlagLowered {
  ~ClosingFlagLowered() { core::set_closing(false); }
};

// The application closes while a file action runs: the action stops before its next file, and the
// store and the history follow exactly the files it handled; a file action that would begin after
// that touches nothing.
TEST(ClosingDuringAFileAction, StopsAtAFileBoundaryAndRecordsWhatWasDone) {
  using Run = std::function<core::Status(const std::vector<std::string>&, const fs::path&, engine::database::Database&,
                                         core::EventSink&, const fileops::FileGate&)>;
  struct Action {
    const char* name;
    const char* type;
    Run run;
    // Where a handled file must be now, whole: nowhere for a permanent delete.
    std::function<std::optional<fs::path>(const std::string& source, const fs::path& dir)> now_at;
  };
  const auto moved_to = [](const std::string& p, const fs::path& dir) -> std::optional<fs::path> {
    return dir / "moved" / fs::path(p).filename();
  };
  const auto move = [](bool copy) -> Run {
    return [copy](const auto& paths, const fs::path& dir, auto& db, auto& sink, const auto& gate) {
      return fileops::move_files(paths, (dir / "moved").string(), db, sink, copy, gate);
    };
  };
  const Action actions[] = {
      {"trash", "recycle",
       [](const auto& paths, const fs::path&, auto& db, auto& sink, const auto& gate) {
         return fileops::delete_files(paths, false, db, sink, gate);
       },
       [](const std::string& p, const fs::path&) -> std::optional<fs::path> {
         auto items = trash_items();
         auto it = items.find(p);
         if (it == items.end()) return fs::path("(not in the Trash)");
         return it->second;
       }},
      {"delete", "delete",
       [](const auto& paths, const fs::path&, auto& db, auto& sink, const auto& gate) {
         return fileops::delete_files(paths, true, db, sink, gate);
       },
       [](const std::string&, const fs::path&) -> std::optional<fs::path> { return std::nullopt; }},
      {"move", "move", move(false), moved_to},
      {"move by copy", "move", move(true), moved_to},
  };
  constexpr std::size_t kFiles = 3 * fileops::kChunkSize - 10;  // chunks run side by side
  constexpr int kStartsBeforeClose = 30;

  for (const auto& action : actions) {
    SCOPED_TRACE(action.name);
    ClosingFlagLowered lowered;
    TempDir tmp;
    const fs::path dir = fs::canonical(tmp.path());
    auto db = engine::database::Database::open(dir / "store" / "library.db");
    ASSERT_TRUE(db) << db.error();
    std::vector<std::string> paths;
    std::vector<engine::ImageMetadata> records(kFiles);
    for (std::size_t i = 0; i < kFiles; ++i) {
      paths.push_back((dir / ("photo " + std::to_string(i) + ".jpg")).string());
      write_file(paths.back(), "photo " + std::to_string(i));
      records[i].path = paths.back();
    }
    ASSERT_TRUE(db->insert_photos_batch(records));

    // The window closes just as the 31st file is about to start. Drawing the ticket, raising the
    // flag and asking it happen under one lock: otherwise a chunk holding a later ticket could ask
    // before the flag is up, and more than 30 files would start.
    std::mutex gate_mu;
    int asked = 0, started = 0;
    const fileops::FileGate gate = [&] {
      std::lock_guard lock(gate_mu);
      if (asked++ == kStartsBeforeClose) core::set_closing(true);
      const bool open = fileops::open_until_closing();
      if (open) ++started;
      return open;
    };
    RecordingSink sink;
    auto s = action.run(paths, dir, *db, sink, gate);
    ASSERT_TRUE(s) << s.error();
    const auto handled_count = static_cast<std::size_t>(started);
    EXPECT_GT(handled_count, 0u);
    EXPECT_LE(handled_count, static_cast<std::size_t>(kStartsBeforeClose));

    std::vector<std::string> left;
    for (std::size_t i = 0; i < kFiles; ++i) {
      const auto& p = paths[i];
      const bool in_place = fs::exists(p);
      EXPECT_EQ(db->get_photo_debug_info(p)->has_value(), in_place) << p;
      if (in_place) {
        left.push_back(p);
      } else if (auto at = action.now_at(p, dir)) {
        EXPECT_TRUE(fs::exists(*at)) << p << " is not at " << *at;
        if (fs::exists(*at)) EXPECT_EQ(testing_support::read_file(*at), "photo " + std::to_string(i));
      }
    }
    EXPECT_EQ(kFiles - left.size(), handled_count);

    auto history = db->get_action_history(-1);
    ASSERT_TRUE(history && history->size() == 1u);
    EXPECT_EQ(history->front().action_type, action.type);
    EXPECT_EQ(history->front().file_count, static_cast<std::int64_t>(kFiles));
    EXPECT_EQ(history->front().success_count, static_cast<std::int64_t>(handled_count));
    EXPECT_EQ(history->front().failed_count, 0);
    const auto progress = sink.payloads(fileops::kProgressEvent);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["processed"], handled_count);
    EXPECT_EQ(sink.events.back().first, fileops::kCompleteEvent);

    // Still closing: the next action does not begin.
    const auto events_before = sink.events.size();
    s = action.run(left, dir, *db, sink, fileops::open_until_closing);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.kind(), core::ErrorKind::Cancelled);
    for (const auto& p : left) EXPECT_TRUE(fs::exists(p) && db->get_photo_debug_info(p)->has_value()) << p;
    EXPECT_EQ(db->get_action_history(-1)->size(), 1u);
    EXPECT_EQ(sink.events.size(), events_before);
  }
}

// Cancelling a scan is not closing: a file action carries on to its last file.
TEST(ClosingDuringAFileAction, AScanCancelDoesNotStopAFileAction) {
  core::set_scan_cancelled(true);
  TempDir tmp;
  auto db = engine::database::Database::open(tmp / "library.db");
  ASSERT_TRUE(db) << db.error();
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back((tmp / ("p" + std::to_string(i))).string());
    write_file(paths.back(), "x");
  }
  RecordingSink sink;
  auto s = fileops::delete_files(paths, true, *db, sink);
  core::set_scan_cancelled(false);
  ASSERT_TRUE(s) << s.error();
  for (const auto& p : paths) EXPECT_FALSE(fs::exists(p)) << p;
}

}  // namespace
