/*
 * Runs delete_files in its Trash and permanent modes on real files and a real SQLite database,
 * then checks the disk, the records, the action history and the events sent. A global environment
 * first points the home folders at a scratch directory; the fixture gives each test its own
 * folder, database and event sink. A typical test creates files with matching records, makes one
 * delete call and compares the error text with what remains. The Trash folder is shared within the
 * process, so tests that trash files need names that differ from each other's.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/store/database.h"
#include "fileops/delete.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using testing_support::RecordingSink;
using testing_support::TempDir;
using testing_support::write_file;

// GLib reads HOME and XDG_DATA_HOME once per process; the Trash and library.db both live under
// this scratch home, on the same file system as the test files.
class ScratchHome : public ::testing::Environment {
 public:
  static inline fs::path root;
  void SetUp() override {
    // Static, so the folder object lives until the process ends; a plain local would be destroyed
    // on return while root still names its path.
    static TempDir dir;
    root = dir.path();
    // The 1 overwrites a value already in the environment; with 0 the caller's own HOME would stay
    // and the files could land in a real Trash.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  }
};
// Initialising a namespace-scope constant registers the environment before main runs the tests;
// GoogleTest takes ownership of the pointer and deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ScratchHome);

class DeleteFiles : public ::testing::Test {
 protected:
  TempDir tmp;
  RecordingSink sink;
  // Must stay declared after tmp: the initialiser needs the folder, and reverse destruction ends
  // the database before the folder object.
  engine::database::Database db = engine::database::Database::open(tmp / "library.db").value();

  // expect_history looks for these two words in the history entry, although no test passes them to
  // delete_files.
  void SetUp() override { ASSERT_TRUE(db.save_scan_metadata(1700000000, "system_scan", "similar")); }

  // Files with records, all in one similarity group.
  std::vector<std::string> make_photos(const std::vector<std::string>& names) {
    std::vector<engine::ImageMetadata> records;
    std::vector<std::string> paths;
    for (const auto& n : names) {
      const auto p = (tmp / n).string();
      write_file(p, "photo " + n);
      paths.push_back(p);
      engine::ImageMetadata m;
      m.path = p;
      m.name = n;
      records.push_back(m);
    }
    EXPECT_TRUE(db.insert_photos_batch(records));
    EXPECT_TRUE(db.insert_similarity_groups_batch({paths}, 9));
    return paths;
  }

  // Adds a record alone, with no file and no group, for paths that a test builds itself or wants
  // absent from disk.
  void add_record(const std::string& path) {
    engine::ImageMetadata m;
    m.path = path;
    m.name = "x";
    EXPECT_TRUE(db.insert_photos_batch({m}));
  }

  bool has_record(const std::string& path) {
    auto info = db.get_photo_debug_info(path);
    return info && info->has_value();
  }

  engine::ActionHistoryEntry last_action() {
    auto h = db.get_action_history(1);
    EXPECT_TRUE(h && h->size() == 1);
    // A failed or empty lookup has already been reported above; the default entry lets the
    // caller's comparisons go on without reading front() of nothing.
    return h && !h->empty() ? h->front() : engine::ActionHistoryEntry{};
  }

  void expect_history(const char* type, std::int64_t files, std::int64_t ok, std::int64_t failed) {
    const auto e = last_action();
    EXPECT_EQ(e.action_type, type);
    EXPECT_EQ(e.file_count, files);
    EXPECT_EQ(e.success_count, ok);
    EXPECT_EQ(e.failed_count, failed);
    EXPECT_FALSE(e.destination.has_value());
    EXPECT_EQ(e.scan_type.value_or(""), "system_scan");
    EXPECT_EQ(e.scan_mode.value_or(""), "similar");
  }

  // The final progress event carries the whole count and is followed only by "file-op-complete".
  void expect_closing_events(std::uint64_t total) {
    // Ends the helper early on a short list, because size() - 2 below would wrap around.
    ASSERT_GE(sink.events.size(), 2u);
    const auto& last = sink.events.back();
    EXPECT_EQ(last.first, "file-op-complete");
    EXPECT_TRUE(last.second.is_null());
    const auto& fin = sink.events[sink.events.size() - 2];
    EXPECT_EQ(fin.first, "file-op-progress");
    EXPECT_EQ(fin.second["processed"], total);
    EXPECT_EQ(fin.second["total"], total);
    EXPECT_EQ(fin.second["current_file"], "Processing " + std::to_string(total) + " files...");
    // The final event is checked too, so this helper suits only a total above 0.
    for (const auto& [name, payload] : sink.events)
      if (name == "file-op-progress") EXPECT_NE(payload["processed"], 0u) << "only the final event may carry 0";
  }
};

TEST_F(DeleteFiles, TrashMovesFilesWithTrashInfoAndRemovesRecordsAndGroups) {
  const auto paths = make_photos({"t1.jpg", "t2.jpg", "t3.jpg"});
  auto s = fileops::delete_files(paths, false, db, sink);
  ASSERT_TRUE(s) << s.error();
  const fs::path trash = ScratchHome::root / "data" / "Trash";
  for (const auto& name : {"t1.jpg", "t2.jpg", "t3.jpg"}) {
    EXPECT_FALSE(fs::exists(tmp / name));
    EXPECT_EQ(testing_support::read_file(trash / "files" / name), std::string("photo ") + name);
    const auto info = testing_support::read_file(trash / "info" / (std::string(name) + ".trashinfo"));
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path="), std::string::npos);
  }
  for (const auto& p : paths) EXPECT_FALSE(has_record(p));
  auto groups = db.get_similarity_groups();
  ASSERT_TRUE(groups);
  EXPECT_TRUE(groups->empty());
  expect_history("recycle", 3, 3, 0);
  expect_closing_events(3);
}

TEST_F(DeleteFiles, TrashRefusalIsAnErrorLineNeverAPermanentDeletion) {
  // GIO cannot write the .trashinfo record of a name this long, so it refuses that one file.
  const std::string long_name(250, 'n');
  // The file itself can exist: 250 bytes fit the usual 255-byte limit for a name, but with the 10
  // bytes of .trashinfo the record would need 260.
  auto paths = make_photos({"ok1.jpg", long_name, "ok2.jpg"});
  auto s = fileops::delete_files(paths, false, db, sink);
  ASSERT_FALSE(s);
  const std::string prefix = "Some files failed:\n" + paths[1] + ": ";
  EXPECT_EQ(s.error().rfind(prefix, 0), 0u) << s.error();
  EXPECT_EQ(s.error().find('\n', prefix.size()), std::string::npos) << "one line only";
  EXPECT_TRUE(fs::exists(paths[1]));
  EXPECT_TRUE(has_record(paths[1]));
  EXPECT_FALSE(has_record(paths[0]));
  EXPECT_FALSE(has_record(paths[2]));
  expect_history("recycle", 3, 2, 1);
  expect_closing_events(3);
}

// The Trash takes regular files and links (the link itself), never a folder or a FIFO.
TEST_F(DeleteFiles, TrashRefusesFoldersAndOtherNonFiles) {
  // target.jpg is not passed for deletion; it shows that trashing the link leaves what it points
  // to untouched.
  const auto paths = make_photos({"r.jpg", "target.jpg"});
  const auto folder = (tmp / "album.jpg").string();
  const auto fifo = (tmp / "pipe.jpg").string();
  const auto link = (tmp / "link.jpg").string();
  write_file(tmp / "album.jpg" / "inside.jpg", "inside");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(paths[1].c_str(), link.c_str()), 0);
  for (const auto& p : {folder, fifo, link}) add_record(p);

  auto s = fileops::delete_files({paths[0], folder, fifo, link}, false, db, sink);
  ASSERT_FALSE(s);
  std::vector<std::string> lines;
  std::string rest = s.error().substr(std::string("Some files failed:\n").size());
  // Cuts off one line per newline; the last line has none and is added after the loop. Sorting
  // makes the check independent of the order of failures.
  for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1))
    lines.push_back(rest.substr(0, at));
  lines.push_back(rest);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{folder + ": Is a directory (os error 21)", fifo + ": Not a regular file"}));

  const fs::path trash = ScratchHome::root / "data" / "Trash" / "files";
  EXPECT_EQ(testing_support::read_file(tmp / "album.jpg" / "inside.jpg"), "inside");
  EXPECT_FALSE(fs::exists(trash / "album.jpg"));
  EXPECT_FALSE(fs::exists(trash / "inside.jpg"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  // symlink_status looks at the link itself; plain exists would follow a link that was still there
  // and report on target.jpg instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(trash / "link.jpg")));
  EXPECT_EQ(testing_support::read_file(paths[1]), "photo target.jpg");
  EXPECT_FALSE(fs::exists(paths[0]));
  EXPECT_TRUE(has_record(folder));
  EXPECT_TRUE(has_record(fifo));
  EXPECT_FALSE(has_record(link));
  expect_history("recycle", 4, 2, 2);
  expect_closing_events(4);
}

TEST_F(DeleteFiles, PermanentDeletionGoneFilesAndErrorLines) {
  const auto paths = make_photos({"p1.jpg", "p2.jpg"});
  const auto gone = (tmp / "gone.jpg").string();
  const auto under_file = (tmp / "p1.jpg.d" / "x.jpg").string();  // ENOTDIR: gone as well
  const auto folder = (tmp / "folder.jpg").string();
  const auto loop = (tmp / "loop.jpg").string();
  fs::create_directories(folder);
  write_file(tmp / "p1.jpg.d", "a file");
  // A link to itself can never be resolved, which gives ELOOP, a failure other than absence.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  for (const auto& p : {gone, under_file, folder, loop}) add_record(p);

  std::vector<std::string> all = paths;
  all.insert(all.end(), {gone, under_file, folder, loop});
  auto s = fileops::delete_files(all, true, db, sink);
  ASSERT_FALSE(s);
  std::vector<std::string> lines;
  std::string rest = s.error().substr(std::string("Some files failed:\n").size());
  for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1))
    lines.push_back(rest.substr(0, at));
  lines.push_back(rest);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{folder + ": Is a directory (os error 21)",
                                             loop + ": Too many levels of symbolic links (os error 40)"}));

  EXPECT_FALSE(fs::exists(paths[0]));
  EXPECT_FALSE(fs::exists(paths[1]));
  EXPECT_TRUE(fs::is_directory(folder));
  for (const auto& p : {paths[0], paths[1], gone, under_file}) EXPECT_FALSE(has_record(p)) << p;
  // Only "does not exist" removes a record; the unreadable path keeps its own.
  EXPECT_TRUE(has_record(folder));
  EXPECT_TRUE(has_record(loop));
  // Six paths: two deleted, two failed, and the two already gone add to neither count.
  expect_history("delete", 6, 2, 2);
  expect_closing_events(6);
}

TEST_F(DeleteFiles, PathWithNulIsRefused) {
  // The explicit length, 6 + 1 + 5 = 12, keeps the NUL and what follows; without it the string
  // would stop at /tmp/a.
  const std::string nul("/tmp/a\0b.jpg", 12);
  auto s = fileops::delete_files({nul}, true, db, sink);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Some files failed:\n" + nul + ": path contains a NUL character");
  expect_history("delete", 1, 0, 1);
}

TEST_F(DeleteFiles, EmptyListLogsZeroesAndSendsFinalEvents) {
  ASSERT_TRUE(fileops::delete_files({}, false, db, sink));
  expect_history("recycle", 0, 0, 0);
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0].second.dump(), R"({"processed":0,"total":0,"current_file":"Processing 0 files..."})");
}

// Compaction leaves no free pages; without it the deleted rows' pages stay on the free list.
TEST_F(DeleteFiles, VacuumOnlyAboveFiveHundredSuccesses) {
  for (int count : {500, 501}) {
    std::vector<std::string> names;
    // The count keeps the names of the two rounds apart, and the 100 extra characters make the
    // rows large enough to fill whole pages that deletion can free.
    for (int i = 0; i < count; ++i) names.push_back("v" + std::to_string(count) + "_" + std::string(100, 'x') + std::to_string(i));
    const auto paths = make_photos(names);
    ASSERT_TRUE(fileops::delete_files(paths, true, db, sink));
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "PRAGMA freelist_count", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const int free_pages = sqlite3_column_int(st, 0);
    // The statement stopped at a row and is still active; left open, it would make a later VACUUM
    // on this connection fail.
    sqlite3_finalize(st);
    if (count == 500) EXPECT_GT(free_pages, 0);
    else EXPECT_EQ(free_pages, 0);
  }
}

}  // namespace
