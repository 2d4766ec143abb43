/*
 * Tests adding photos to an album in the Photos application at two levels: the script text built
 * from identifiers, and the whole command run on a temporary library with a small hand-made
 * catalogue. The command receives a function that opens the store and, optionally, one that runs
 * the script. By passing their own runner the tests can read the script and decide whether it
 * succeeds, without Photos being there. What counts afterwards is the store: which records are
 * left and what the action history says.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sqlite3.h>

#include <filesystem>

#include "engine/store/database.h"
#include "fileops/album.h"
#include "fileops/album_script.h"
#include "support/temp_dir.h"

namespace {

// Compares the entire text. The album is made only if it does not exist yet, so later runs add to
// the same one.
TEST(AlbumScript, WholeScriptWithOneIdentifier) {
  EXPECT_EQ(fileops::build_album_script({"ABC/L0/001"}),
            "tell application \"Photos\"\n"
            "  if not (exists album named \"Duplicates by MarlowQuint\") then\n"
            "    make new album named \"Duplicates by MarlowQuint\"\n"
            "  end if\n"
            "  set theAlbum to album named \"Duplicates by MarlowQuint\"\n"
            "  add {media item id \"ABC/L0/001\"} to theAlbum\n"
            "end tell");
}

TEST(AlbumScript, IdentifiersAreEscapedAndListedInOrder) {
  // The third identifier is a backslash followed by a quote and must come out as four characters,
  // a doubled backslash and an escaped quote. Escaping quotes first and backslashes second would
  // double the added backslash too and leave the quote bare.
  const std::string script = fileops::build_album_script({R"(a"b)", R"(c\d)", R"(\")", "plain"});
  EXPECT_NE(script.find(R"(  add {media item id "a\"b", media item id "c\\d", media item id "\\\"", )"
                        R"(media item id "plain"} to theAlbum)"),
            std::string::npos)
      << script;
  // An identifier can never close the string and continue the script.
  const std::string hostile = fileops::build_album_script({"x\" } to theAlbum\ndo shell script \"rm -rf ~"});
  // The searched text ends before the identifier's line break, so the test does not settle how a
  // line break is written.
  EXPECT_NE(hostile.find(R"(media item id "x\" } to theAlbum)"), std::string::npos) << hostile;
}

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// A Photos library package whose catalogue knows originals/A/one.heic.
class AlbumCommand : public ::testing::Test {
 protected:
  // Declared first because the members below build their paths from it; it is also destroyed last,
  // after the environment variable's guard.
  TempDir tmp;
  ScopedEnv data{"XDG_DATA_HOME", (tmp / "data").string()};
  fs::path library = tmp / "Photos Library.photoslibrary";
  std::string known = (library / "originals" / "A" / "one.heic").string();
  // This file exists on disk but gets no row in the catalogue, which makes it a path inside the
  // library that cannot be matched.
  std::string unknown = (library / "originals" / "A" / "two.heic").string();

  void SetUp() override {
    write_file(known, "x");
    write_file(unknown, "x");
    fs::create_directories(library / "database");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((library / "database" / "Photos.sqlite").c_str(), &db), SQLITE_OK);
    // The three rows cover an asset with a local identifier, one with NULL there and only a ZUUID,
    // and one whose ZTRASHEDSTATE is 1. ZDIRECTORY and ZFILENAME together correspond to a path
    // below originals.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE ZASSET (ZDIRECTORY TEXT, ZFILENAME TEXT, ZTRASHEDSTATE INTEGER,"
                           " ZKIND INTEGER, ZLOCALIDENTIFIER TEXT, ZUUID TEXT);"
                           "INSERT INTO ZASSET VALUES ('A', 'one.heic', 0, 0, 'ID-1/L0/001', 'U1');"
                           "INSERT INTO ZASSET VALUES ('B', 'three.heic', 0, 0, NULL, 'U3/');"
                           "INSERT INTO ZASSET VALUES ('B', 'gone.heic', 1, 0, 'ID-T', 'UT');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    add_record(known);
  }

  static void add_record(const std::string& path) {
    engine::ImageMetadata m;
    m.path = path;
    m.name = fs::path(path).filename().string();
    ASSERT_TRUE(engine::database::open_photo_store()->insert_photos_batch({m}));
  }
  static bool has_record(const std::string& path) {
    auto info = engine::database::open_photo_store()->get_photo_debug_info(path);
    // The outer value tells whether the query worked and the inner one whether there is a record;
    // true needs both.
    return info && info->has_value();
  }
};

TEST_F(AlbumCommand, ChecksComeFirstThenLinuxAnswersWithoutTouchingTheStore) {
  struct Case {
    std::vector<std::string> paths;
    std::string answer;
  };
  // The cases follow the order of the checks. One path outside a library is enough to refuse a
  // list that also holds a known photo, while one matched photo is enough to get past the matching
  // and reach the platform's answer.
  const Case cases[] = {
      {{}, "No paths provided."},
      {{(tmp / "elsewhere.jpg").string(), known}, "Selected files are not from a Photos library."},
      {{unknown},
       "No photos could be matched to the Photos library. The files may be outside this library or the "
       "library format may differ."},
      {{known, unknown}, "Adding to a Photos album is only available on macOS"},
  };
  for (const auto& c : cases) {
    // No script runner is passed here, so the command's default behaviour is what answers.
    auto r = fileops::add_photos_to_duplicates_album(c.paths, engine::database::open_photo_store);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.answer);
  }
  auto db = engine::database::open_photo_store();
  auto history = db->get_action_history(-1);
  ASSERT_TRUE(history);
  EXPECT_TRUE(history->empty());
  auto info = db->get_photo_debug_info(known);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->has_value());
}

// Where Photos exists: three of five paths match, Photos gets one script naming those three, the
// history counts them, and only they leave the store.
TEST_F(AlbumCommand, AfterPhotosAcceptsLogsAndRemovesOnlyMatchedPhotos) {
  // Neither this file nor gone.heic is ever written to disk. three.heic is matched all the same,
  // so it is the catalogue that decides.
  const std::string three = (library / "originals" / "B" / "three.heic").string();
  const std::string trashed = (library / "originals" / "B" / "gone.heic").string();
  const std::string outside = (tmp / "elsewhere.jpg").string();
  // Of these five, `unknown` has no row and `trashed` is in the trash. The remaining three are
  // `known` twice and `three`.
  const std::vector<std::string> paths{known, unknown, three, trashed, known};
  // `outside` gets a record but is not among the paths, so it shows that records the command was
  // not asked about stay.
  for (const auto& p : {unknown, three, trashed, outside}) add_record(p);
  // The scan type and mode saved here are expected again in the history entry below.
  ASSERT_TRUE(engine::database::open_photo_store()->save_scan_metadata(1700000000, "photos_app", "exact"));

  std::vector<std::string> scripts;
  auto r = fileops::add_photos_to_duplicates_album(paths, engine::database::open_photo_store, [&](const std::string& script) {
    scripts.push_back(script);
    return core::Status::success();
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 3u);
  ASSERT_EQ(scripts.size(), 1u);
  // Identifiers keep the order of the paths, and the repeated path is repeated here too.
  // three.heic has no local identifier, so its id comes from ZUUID: "U3/" becomes "U3/L0/001",
  // with a single slash.
  EXPECT_NE(scripts[0].find(R"(  add {media item id "ID-1/L0/001", media item id "U3/L0/001", )"
                            R"(media item id "ID-1/L0/001"} to theAlbum)"),
            std::string::npos)
      << scripts[0];

  auto history = engine::database::open_photo_store()->get_action_history(-1);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  const auto& e = history->front();
  EXPECT_EQ(e.action_type, "photos_album");
  // Counts the matches with the repeat, not the five paths given and not the two records that
  // disappear.
  EXPECT_EQ(e.file_count, 3);
  EXPECT_EQ(e.success_count, 3);
  EXPECT_EQ(e.failed_count, 0);
  EXPECT_EQ(e.destination.value_or(""), "Duplicates by MarlowQuint");
  EXPECT_EQ(e.scan_type.value_or(""), "photos_app");
  EXPECT_EQ(e.scan_mode.value_or(""), "exact");

  EXPECT_FALSE(has_record(known));
  EXPECT_FALSE(has_record(three));
  EXPECT_TRUE(has_record(unknown));
  EXPECT_TRUE(has_record(trashed));
  EXPECT_TRUE(has_record(outside));

  // A script that fails changes nothing in the store.
  add_record(known);
  // `known` lost its record in the successful run, so it was added again just above; otherwise the
  // check that it survives a failure would have nothing to look at.
  auto failed = fileops::add_photos_to_duplicates_album(
      {known}, engine::database::open_photo_store, [](const std::string&) { return core::Status(core::error("Photos could not add to album: no")); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Photos could not add to album: no");
  EXPECT_TRUE(has_record(known));
  // Still the one entry from the first run: a failed script is not logged.
  EXPECT_EQ(engine::database::open_photo_store()->get_action_history(-1)->size(), 1u);
}

}  // namespace
