#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
using testing_support::names_in;
using testing_support::read_file;
using testing_support::read_leases_work;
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

// A path under `base` ("{base}/{first}/ddd…/ddd…") exactly `length` bytes long.
std::string deep_path(const fs::path& base, const std::string& first, std::size_t length) {
  std::string path = (base / first).string();
  while (path.size() < length) {
    const std::size_t room = length - path.size() - 1;
    std::size_t k = std::min<std::size_t>(200, room);
    if (room - k == 1) --k;  // a last part of one byte would be only its separator
    path += "/" + std::string(k, 'd');
  }
  return path;
}

// The claim's private name is longer than the photo's; a photo whose path is near the limit of a
// path must still move across file systems.
TEST_F(MoveFiles, PhotoAtAPathNearTheLimitMovesByCopy) {
  const std::string name = "a.jpg";
  const std::string folder = deep_path(tmp.path(), "src", 4080 - name.size() - 1);
  const auto a = photo(fs::path(folder).lexically_relative(tmp.path()) / name);
  ASSERT_EQ(a.size(), 4080u);
  const std::string target = (tmp / "out").string();

  auto s = fileops::move_files({a}, target, db, sink, /*force_copy=*/true);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(names_in(folder), std::vector<std::string>{});
  EXPECT_EQ(read_file(tmp / "out" / name), "photo " + fs::path(a).lexically_relative(tmp.path()).string());
  EXPECT_FALSE(has_record(a));
  EXPECT_EQ(last_action().success_count, 1);
}

// The staged copy's private name is longer than the photo's: a move into a deep folder succeeds
// wherever the new path itself fits, by rename or by copy. Where it does not, the line says so. A
// folder given with "/." or repeated slashes is measured and named without them.
TEST_F(MoveFiles, IntoADeepFolderMovesWhereverTheNewPathFits) {
  const std::string name = "IMG_1.jpg";
  struct Case {
    std::size_t folder_length;
    bool force_copy;
    const char* spelt;  // what follows the folder as given
  };
  const Case cases[] = {{4070, true, ""},  {4070, false, ""},     {4085, true, ""},  {4085, true, "/."},
                        {4085, false, "/."}, {4085, true, "//"},     {4085, false, "/.//./"},
                        {4086, true, ""},  {4086, false, ""},      {4086, true, "/./"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string run = std::to_string(c.folder_length) + (c.force_copy ? "c" : "r") + std::to_string(i);
    SCOPED_TRACE(run + " " + c.spelt);
    const auto a = photo(run + "/" + name);
    const std::string target = deep_path(tmp.path(), "out" + run, c.folder_length);
    fs::create_directories(target);
    ASSERT_EQ(target.size(), c.folder_length);
    const std::string to = target + "/" + name;

    auto s = fileops::move_files({a}, target + c.spelt, db, sink, c.force_copy);
    if (to.size() < 4096) {
      ASSERT_TRUE(s) << s.error();
      EXPECT_EQ(names_in(target), std::vector<std::string>{name});
      EXPECT_EQ(read_file(to), "photo " + run + "/" + name);
      EXPECT_EQ(names_in(tmp / run), std::vector<std::string>{});
      EXPECT_FALSE(has_record(a));
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), "Some files failed:\n" + a + ": the path in the target is too long: " + to);
      EXPECT_EQ(names_in(target), std::vector<std::string>{});
      EXPECT_EQ(names_in(tmp / run), std::vector<std::string>{name});
      EXPECT_TRUE(has_record(a));
    }
  }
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

// Another program saves a new version of a photo while the move copies it to another file system:
// written again in place (cut, then written) or written elsewhere and renamed over it, during the
// copy or once the copy holds its name and the source is about to go.
struct SourceChange {
  const char* name;
  fileops::CopyPoint at;
  bool renamed_over;
};

void PrintTo(const SourceChange& change, std::ostream* os) { *os << change.name; }

class MoveFilesWhileSourceChanges : public MoveFiles, public ::testing::WithParamInterface<SourceChange> {};

std::string version_bytes(std::size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
  return out;
}

TEST_P(MoveFilesWhileSourceChanges, KeepsTheNewVersionAndLeavesNothingInTheTarget) {
  const SourceChange& change = GetParam();
  // Several 1 MiB blocks of copying; the new version has another size and a later time.
  const std::string old_version = version_bytes((4 << 20) + 123, 1);
  const std::string new_version = version_bytes((3 << 20) + 45, 2);
  const auto a = photo("src/a.jpg");
  write_file(a, old_version);
  // An old time, so the new version's differs however coarse the file system's clock.
  const struct timespec old_times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), old_times, 0), 0);
  const std::string target = (tmp / "out").string();

  int changes = 0;
  bool placed = false;
  const fileops::CopyObserver observer = [&](fileops::CopyPoint point) {
    if (point == fileops::CopyPoint::Placed) placed = true;
    if (point != change.at || changes++ > 0) return;
    if (change.renamed_over) {
      write_file(a + ".new", new_version);
      ASSERT_EQ(std::rename((a + ".new").c_str(), a.c_str()), 0);
    } else {
      write_file(a, new_version);
    }
  };
  auto s = fileops::move_files({a}, target, db, sink, /*force_copy=*/true, fileops::open_until_closing, observer);
  ASSERT_GE(changes, 1) << "the copy never reached the point of the change";
  if (change.at == fileops::CopyPoint::BlockCopied) EXPECT_FALSE(placed) << "a stale copy took a visible name";
  EXPECT_FALSE(s) << "the move answered success";
  if (!s) EXPECT_EQ(s.error(), "Some files failed:\n" + a + ": the file changed while it was being moved");
  EXPECT_TRUE(read_file(a) == new_version) << "the source no longer holds the new version";
  EXPECT_TRUE(has_record(a));
  EXPECT_EQ(names_in(target), std::vector<std::string>{});
  EXPECT_EQ(names_in(fs::path(a).parent_path()), std::vector<std::string>{"a.jpg"});

  const auto e = last_action();
  EXPECT_EQ(e.action_type, "move");
  EXPECT_EQ(e.file_count, 1);
  EXPECT_EQ(e.success_count, 0);
  EXPECT_EQ(e.failed_count, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MoveFilesWhileSourceChanges,
    ::testing::Values(SourceChange{"RewrittenInPlaceWhileCopied", fileops::CopyPoint::BlockCopied, false},
                      SourceChange{"RenamedOverWhileCopied", fileops::CopyPoint::BlockCopied, true},
                      SourceChange{"RewrittenInPlaceOnceTheCopyIsPlaced", fileops::CopyPoint::Placed, false},
                      // After the last look at the source: only the claim can tell the new version.
                      SourceChange{"RenamedOverAsItIsTakenAway", fileops::CopyPoint::Claiming, true},
                      SourceChange{"RewrittenInPlaceAsItIsTakenAway", fileops::CopyPoint::Claiming, false}),
    [](const ::testing::TestParamInfo<SourceChange>& info) { return std::string(info.param.name); });

// A photo another program removes while it is copied: the copy, complete from the open file, is the
// only one left, so it keeps its name; the removal of the source fails as it would have.
TEST_F(MoveFiles, SourceRemovedWhileCopiedKeepsItsCopy) {
  const std::string content = version_bytes((2 << 20) + 7, 3);
  const auto a = photo("src/a.jpg");
  write_file(a, content);
  const std::string target = (tmp / "out").string();
  bool removed = false;
  const fileops::CopyObserver observer = [&](fileops::CopyPoint point) {
    if (point == fileops::CopyPoint::BlockCopied && !removed) removed = fs::remove(a);
  };
  auto s = fileops::move_files({a}, target, db, sink, /*force_copy=*/true, fileops::open_until_closing, observer);
  ASSERT_TRUE(removed);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Some files failed:\n" + a +
                          ": No such file or directory (os error 2); a copy of it is left at " + target + "/a.jpg");
  EXPECT_TRUE(read_file(fs::path(target) / "a.jpg") == content);
  EXPECT_EQ(last_action().failed_count, 1);
}

// An editor that saves in place has cut the photo and written half of the new version when the move
// copies it; it writes the rest afterwards. The copy's checks cannot tell, the open writer can.
TEST_F(MoveFiles, SourceHeldOpenForWritingIsKept) {
  if (!read_leases_work(tmp.path())) GTEST_SKIP() << "no read leases on this file system";
  const std::string new_version = version_bytes((2 << 20) + 99, 4);
  const std::size_t half = new_version.size() / 2;
  const auto a = photo("src/a.jpg");
  const int writer = ::open(a.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, new_version.data(), half), static_cast<ssize_t>(half));
  const std::string target = (tmp / "out").string();

  auto s = fileops::move_files({a}, target, db, sink, /*force_copy=*/true);
  ASSERT_EQ(::write(writer, new_version.data() + half, new_version.size() - half),
            static_cast<ssize_t>(new_version.size() - half));
  ASSERT_EQ(::close(writer), 0);

  ASSERT_FALSE(s) << "the move answered success";
  EXPECT_EQ(s.error(), "Some files failed:\n" + a + ": the file changed while it was being moved");
  EXPECT_TRUE(read_file(a) == new_version) << "the new version is not whole in place";
  EXPECT_TRUE(has_record(a));
  EXPECT_EQ(names_in(target), std::vector<std::string>{});
  EXPECT_EQ(names_in(fs::path(a).parent_path()), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(last_action().failed_count, 1);
}

}  // namespace
