#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/store/database.h"
#include "fileops/move_files.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using testing_support::RecordingSink;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

class MoveFiles : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv data{"XDG_DATA_HOME", (tmp / "data").string()};
  RecordingSink sink;
  engine::database::Database db = engine::database::Database::open(tmp / "library.db").value();

  std::string photo(const std::string& rel) {
    const auto p = (tmp / rel).string();
    write_file(p, "photo " + rel);
    engine::ImageMetadata m;
    m.path = p;
    m.name = fs::path(p).filename().string();
    EXPECT_TRUE(db.insert_photos_batch({m}));
    return p;
  }
  bool has_record(const std::string& path) {
    auto info = db.get_photo_debug_info(path);
    return info && info->has_value();
  }
  engine::ActionHistoryEntry last_action() {
    auto h = db.get_action_history(-1);
    EXPECT_TRUE(h && h->size() == 1);
    return h && !h->empty() ? h->front() : engine::ActionHistoryEntry{};
  }
};

TEST_F(MoveFiles, MovesWithNumberingKeepsGoneRecordAndLogs) {
  const auto a1 = photo("one/a.jpg");
  const auto a2 = photo("two/a.jpg");
  const auto gone = photo("three/gone.jpg");
  fs::remove(gone);
  const std::string target = (tmp / "out" / "nested").string();

  auto s = fileops::move_files({a1, gone, a2}, target, db, sink);
  ASSERT_TRUE(s) << s.error();
  std::vector<std::string> bodies{read_file(fs::path(target) / "a.jpg"), read_file(fs::path(target) / "a_1.jpg")};
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"photo one/a.jpg", "photo two/a.jpg"}));
  EXPECT_FALSE(has_record(a1));
  EXPECT_FALSE(has_record(a2));
  EXPECT_TRUE(has_record(gone));

  const auto e = last_action();
  EXPECT_EQ(e.action_type, "move");
  EXPECT_EQ(e.file_count, 3);
  EXPECT_EQ(e.success_count, 2);
  EXPECT_EQ(e.failed_count, 0);
  EXPECT_EQ(e.destination.value_or(""), target);
  ASSERT_GE(sink.events.size(), 2u);
  EXPECT_EQ(sink.events.back().first, "file-op-complete");
  EXPECT_EQ(sink.events[sink.events.size() - 2].second.dump(),
            R"({"processed":3,"total":3,"current_file":"Moving 3 files..."})");
}

TEST_F(MoveFiles, CopyPathThroughTheCommand) {
  const auto a = photo("src/a.jpg");
  const std::string target = (tmp / "out").string();
  ASSERT_TRUE(fileops::move_files({a}, target, db, sink, /*force_copy=*/true));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read_file(tmp / "out" / "a.jpg"), "photo src/a.jpg");
  EXPECT_FALSE(has_record(a));
}

TEST_F(MoveFiles, EmptyListStillMakesFolderAndLogs) {
  const std::string target = (tmp / "x" / "y").string();
  ASSERT_TRUE(fileops::move_files({}, target, db, sink));
  EXPECT_TRUE(fs::is_directory(target));
  const auto e = last_action();
  EXPECT_EQ(e.action_type, "move");
  EXPECT_EQ(e.file_count + e.success_count + e.failed_count, 0);
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0].second["current_file"], "Moving 0 files...");
}

TEST_F(MoveFiles, FolderThatCannotBeMadeAnswersAloneAndTouchesNothing) {
  const auto a = photo("a.jpg");
  write_file(tmp / "blocker", "file");
  auto s = fileops::move_files({a}, (tmp / "blocker" / "sub").string(), db, sink);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(sink.events.empty());
  auto h = db.get_action_history(-1);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->empty());
}

}  // namespace
