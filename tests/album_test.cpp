#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sqlite3.h>

#include <filesystem>

#include "engine/database.h"
#include "fileops/album.h"
#include "fileops/album_script.h"
#include "support/temp_dir.h"

namespace {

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
  const std::string script = fileops::build_album_script({R"(a"b)", R"(c\d)", R"(\")", "plain"});
  EXPECT_NE(script.find(R"(  add {media item id "a\"b", media item id "c\\d", media item id "\\\"", )"
                        R"(media item id "plain"} to theAlbum)"),
            std::string::npos)
      << script;
  // An identifier can never close the string and continue the script.
  const std::string hostile = fileops::build_album_script({"x\" } to theAlbum\ndo shell script \"rm -rf ~"});
  EXPECT_NE(hostile.find(R"(media item id "x\" } to theAlbum)"), std::string::npos) << hostile;
}

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// A Photos library package whose catalogue knows originals/A/one.heic.
class AlbumCommand : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv data{"XDG_DATA_HOME", (tmp / "data").string()};
  fs::path library = tmp / "Photos Library.photoslibrary";
  std::string known = (library / "originals" / "A" / "one.heic").string();
  std::string unknown = (library / "originals" / "A" / "two.heic").string();

  void SetUp() override {
    write_file(known, "x");
    write_file(unknown, "x");
    fs::create_directories(library / "database");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((library / "database" / "Photos.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE ZASSET (ZDIRECTORY TEXT, ZFILENAME TEXT, ZTRASHEDSTATE INTEGER,"
                           " ZKIND INTEGER, ZLOCALIDENTIFIER TEXT, ZUUID TEXT);"
                           "INSERT INTO ZASSET VALUES ('A', 'one.heic', 0, 0, 'ID-1/L0/001', 'U1');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    engine::ImageMetadata m;
    m.path = known;
    m.name = "one.heic";
    ASSERT_TRUE(engine::database::open_photo_store()->insert_photos_batch({m}));
  }
};

TEST_F(AlbumCommand, ChecksComeFirstThenLinuxAnswersWithoutTouchingTheStore) {
  struct Case {
    std::vector<std::string> paths;
    std::string answer;
  };
  const Case cases[] = {
      {{}, "No paths provided."},
      {{(tmp / "elsewhere.jpg").string(), known}, "Selected files are not from a Photos library."},
      {{unknown},
       "No photos could be matched to the Photos library. The files may be outside this library or the "
       "library format may differ."},
      {{known, unknown}, "Adding to a Photos album is only available on macOS"},
  };
  for (const auto& c : cases) {
    auto r = fileops::add_photos_to_duplicates_album(c.paths);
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

}  // namespace
