/*
 * Drives the scan commands by name, as the page does, and checks their replies, their progress
 * events and the records left in the store. The fixture gives each test its own data directory and
 * photo directory, so a test starts with nothing stored. Within a test the store, the exclusion
 * list and the cancel flag carry over from one command to the next, and several tests depend on
 * that order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/table.h"
#include "core/cancel.h"
#include "core/commands.h"
#include "engine/store/database.h"
#include "previews/thumbnail_cache.h"
#include "support/image_fixtures.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RecordingSink;

namespace fs = std::filesystem;
using core::Json;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
namespace images = testing_support::images;

// The order of the members matters: xdg reads the path of data while it is being constructed, so
// data has to be declared first. Destruction runs the other way, so the variable's guard goes
// before the directory it points to.
class ScanCommands : public ::testing::Test {
 protected:
  TempDir data;
  TempDir photos;
  ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  RecordingSink sink;

  core::Reply run(const char* name, const Json& args) { return commands::run(name, args, sink); }

  // The index becomes the red value, so the photos of one folder differ in content, up to 256 of
  // them. Photos with the same index in different folders are identical.
  void put_photos(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i)
      images::write_bytes(folder / ("p" + std::to_string(i) + ".png"),
                          images::png(images::solid(4, 4, static_cast<std::uint8_t>(i), 0, 0)));
  }

  // Opens the store anew and asks for the empty folder, which the tests use to get the paths of
  // all records. The list is sorted so that comparisons do not depend on the order of the store.
  // If the query fails, the test is marked as failed and the list is empty.
  std::vector<std::string> stored_paths() {
    auto db = engine::database::open_photo_store();
    EXPECT_TRUE(db);
    auto paths = db->get_paths_in_folder("");
    EXPECT_TRUE(paths);
    auto out = paths ? *paths : std::vector<std::string>{};
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ScanCommands, TwoFoldersGiveFourEventsAndTheTotal) {
  const std::string f1 = (photos / "f1").string(), f2 = (photos / "f2-longer").string();
  put_photos(f1, 3);
  put_photos(f2, 5);
  // The folders are given with the longer path first, yet the events below expect the shorter one
  // as number 1.
  auto r = run("scan_folders", {{"folders", {f2, f1}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"images_found":8,"cloud_skipped":0})");
  auto ev = [](const std::string& f, int i, int found) {
    return Json{{"current_folder", f}, {"folder_index", i}, {"total_folders", 2}, {"images_found", found}};
  };
  ASSERT_EQ(sink.events.size(), 4u);
  // Each folder has one event at its start and one at its end, and the count runs on across
  // folders: 0 to 3 for the first, then 3 to 3 + 5 = 8.
  const Json expected[] = {ev(f1, 1, 0), ev(f1, 1, 3), ev(f2, 2, 3), ev(f2, 2, 8)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sink.events[i].first, "scan-progress");
    EXPECT_EQ(sink.events[i].second.dump(), expected[i].dump());
  }
  EXPECT_EQ(stored_paths().size(), 8u);

  // An empty list empties the store and the thumbnail cache, and says nothing.
  previews::thumbnail_cache().store(f1 + "/p0.png", {1, 2, 3});
  sink.events.clear();
  r = run("scan_folders", {{"folders", Json::array()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"({"images_found":0,"cloud_skipped":0})");
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(stored_paths().empty());
  EXPECT_FALSE(previews::thumbnail_cache().look_up(f1 + "/p0.png"));
}

// Linux names are case-sensitive and prefixes stop at a separator: each folder keeps its own photo.
TEST_F(ScanCommands, PathsThatAreNotUtf8AreLeftOutButAreNoCloudFiles) {
  const fs::path dir = fs::canonical(photos.path());
  put_photos(dir, 1);
  write_file(dir / std::string("\xff.jpg"), "a name that cannot travel as text");
  // The file name itself is valid here. The folder above it is not, and that makes the whole path
  // impossible to send as text.
  write_file(dir / std::string("sub\xfe") / "ok.jpg", "nor can the folder's");

  testing::internal::CaptureStderr();
  auto r = run("scan_folders", {{"folders", {dir.string()}}});
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"images_found":1,"cloud_skipped":0})");
  EXPECT_EQ(stored_paths(), std::vector<std::string>{(dir / "p0.png").string()});
  EXPECT_EQ(said, "scan: 2 files with names that are not valid UTF-8 were left out\n");

  // With the folder gone one bad name is left, which checks the singular wording. Once that is
  // removed too, the scan must print nothing.
  fs::remove_all(dir / std::string("sub\xfe"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(run("scan_folders", {{"folders", {dir.string()}}}));
  said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "scan: 1 file with a name that is not valid UTF-8 was left out\n");

  fs::remove(dir / std::string("\xff.jpg"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(run("scan_folders", {{"folders", {dir.string()}}}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ScanCommands, LookAlikeFoldersKeepTheirRecords) {
  std::vector<std::string> folders;
  // "photos" differs from the second name only in case and is a prefix of the third. A comparison
  // that ignored case or did not stop at a separator would lose one of the three records.
  for (const char* name : {"photos", "Photos", "photos2"}) {
    put_photos(photos / name, 1);
    folders.push_back((photos / name).string());
  }
  auto r = run("scan_folders", {{"folders", folders}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["images_found"], 3);
  EXPECT_EQ(stored_paths().size(), 3u);
}

TEST_F(ScanCommands, CancelDuringTheSecondFolderKeepsTheFirst) {
  std::vector<std::string> folders;
  // The names grow in length so that the scan takes them in this order, shorter paths first, and
  // "bb" really is the second folder.
  for (const char* name : {"a", "bb", "ccc"}) {
    put_photos(photos / name, 2);
    folders.push_back((photos / name).string());
  }
  sink.on_event = [&](const Json& p) {
    // The flag goes up at the event that opens the second folder. By then the two photos of the
    // first are stored, and none of the second may follow.
    if (p["folder_index"] == 2) core::set_scan_cancelled(true);
  };
  auto r = run("scan_folders", {{"folders", folders}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CANCELLED");
  auto stored = stored_paths();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(stored[0].starts_with(folders[0] + "/"));

  // The next scan clears the flag itself.
  sink.on_event = nullptr;
  r = run("scan_folders", {{"folders", {folders[1]}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["images_found"], 2);
}

TEST_F(ScanCommands, ExclusionListsAndTheirEffectOnScans) {
  auto defaults = run("get_default_exclusions", Json::object());
  ASSERT_TRUE(defaults);
  auto effective = run("get_excluded_paths", Json::object());
  ASSERT_TRUE(effective);
  EXPECT_EQ(*effective, *defaults);
  EXPECT_EQ(defaults->size(), 12u);

  put_photos(photos / "node_modules", 2);
  put_photos(photos / "keep", 1);
  auto scan = [&] {
    auto r = run("scan_folders", {{"folders", {photos.path().string()}}});
    EXPECT_TRUE(r) << r.error();
    // -1 cannot be a real count, so a failed scan never passes for one that found nothing.
    return r ? (*r)["images_found"].get<int>() : -1;
  };
  EXPECT_EQ(scan(), 1);

  ASSERT_TRUE(run("set_excluded_paths", {{"paths", Json::array()}}));
  // Saving an empty list does not switch exclusions off: the defaults apply again, and
  // node_modules stays out.
  EXPECT_EQ(*run("get_excluded_paths", Json::object()), *defaults);
  EXPECT_EQ(scan(), 1);

  // Stored as written; the empty text excludes nothing, and node_modules is walked again.
  const Json stored = {"/nowhere", "/nowhere", ""};
  ASSERT_TRUE(run("set_excluded_paths", {{"paths", stored}}));
  EXPECT_EQ(*run("get_excluded_paths", Json::object()), stored);
  EXPECT_EQ(scan(), 3);

  auto bad = run("set_excluded_paths", {{"paths", "not a list"}});
  EXPECT_FALSE(bad);

  // A stored list that cannot be read: the command says so, a scan falls back to the defaults.
  {
    auto db = engine::database::open_photo_store();
    ASSERT_TRUE(db);
    // The value is damaged directly in the table, because the command accepts only a proper list.
    ASSERT_TRUE(db->execute("UPDATE settings SET value = '{broken' WHERE key = 'excluded_paths'"));
  }
  EXPECT_FALSE(run("get_excluded_paths", Json::object()));
  EXPECT_EQ(scan(), 1);
}

// One file reached through several spellings, links or hard links is stored once, under the
// canonical root, and hashing never pairs it with itself.
TEST_F(ScanCommands, OneFileOneRecordWhateverLeadsToIt) {
  // Records are stored under the canonical root, so the expected path has to start from the
  // canonical form as well.
  const fs::path real = fs::canonical(photos.path());
  const std::string root = (real / "x/photos").string();
  put_photos(root, 1);
  const std::string file = root + "/p0.png";
  fs::create_directory_symlink(root, real / "link");
  fs::create_directories(real / "x/other-root");
  fs::create_hard_link(file, real / "x/other-root/hard.png");
  struct Case {
    const char* name;
    std::vector<std::string> folders;
  };
  const std::string x = (real / "x").string();
  // The cases run against the same store one after another, and each must leave the one record
  // under the same path, whichever spelling an earlier case used.
  const Case cases[] = {
      {"double slash", {root, x + "//photos"}},
      {"dot", {x + "/./photos", root}},
      {"trailing slash", {root + "/", root}},
      {"dot-dot", {x + "/photos/../photos"}},
      {"symbolic link to the root", {(real / "link").string(), root}},
      {"symbolic link alone", {(real / "link").string() + "/"}},
      {"hard link in another root", {root, (real / "x/other-root").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink.events.clear();
    auto r = run("scan_folders", {{"folders", c.folders}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["images_found"], 1);
    // Progress names each folder as the page sent it.
    ASSERT_FALSE(sink.events.empty());
    // Where two entries name the same folder, the one given first is used, even when it is the
    // longer spelling, as in the "dot" case.
    EXPECT_EQ(sink.events[0].second["current_folder"], c.folders[0]);
    EXPECT_EQ(stored_paths(), std::vector<std::string>{file});
    auto hashed = run("compute_hashes", {{"similarityNeeded", false}});
    ASSERT_TRUE(hashed) << hashed.error();
    EXPECT_EQ(*run("get_exact_duplicates", Json::object()), Json::array());
    EXPECT_EQ(*run("has_scan_results", Json::object()), false);
  }

  // Hard links inside one root: the first met in the walk is kept.
  fs::create_hard_link(file, root + "/p0-again.png");
  auto r = run("scan_folders", {{"folders", {root}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["images_found"], 1);
  EXPECT_EQ(stored_paths().size(), 1u);
}

}  // namespace
