/*
 * Checks library detection, library-type decoding, path extraction and path folding. The detection
 * tests fill a temporary home folder, and detect() points HOME at it before running the command
 * and handing back its JSON. The remaining tests need no prepared library: they use the command
 * table, the argument decoder or the helpers directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/table.h"
#include "core/commands.h"
#include "core/home_folder.h"
#include "core/paths.h"
#include "library/detector.h"
#include "library/types.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// A failed run is reported here and becomes a null Json, so the caller's own checks fail too
// instead of reading a missing value.
Json detect(const std::string& home) {
  ScopedEnv env("HOME", home);
  core::NullEventSink sink;
  auto r = commands::run("detect_libraries_command", Json::object(), sink);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : Json();
}

// Undetected libraries are still listed, and only the Classic entry has an empty path. The home
// path is pasted into the JSON text unescaped, so it must hold no quote or backslash.
TEST(DetectLibraries, NothingInstalled) {
  TempDir home;
  const std::string h = home.path().string();
  EXPECT_EQ(detect(h).dump(),
            Json::parse(R"({"libraries":[
    {"library_type":"lightroom_classic","name":"Adobe Lightroom Classic","path":"","photo_count":null,"detected":false,"platform":"macos"},
    {"library_type":"lightroom_cc","name":"Adobe Lightroom CC","path":")" + h +
                        R"(/Library/Group Containers/com.adobe.lightroomCC","photo_count":null,"detected":false,"platform":"macos"},
    {"library_type":"photos_app","name":"Photos Library","path":")" + h +
                        R"(/Pictures/Photos Library.photoslibrary","photo_count":null,"detected":false,"platform":"macos"}]})")
                .dump());
}

TEST(DetectLibraries, FindsInstalledLibraries) {
  TempDir home;
  const std::string h = home.path().string();
  write_file(home / "Pictures/Lightroom/Main.LRCAT", "");          // wrong case
  write_file(home / "Pictures/Lightroom/deeper/Deep.lrcat", "");   // below a sub-folder
  fs::create_directories(home / "Pictures/Lightroom/X.lrcat");     // a folder counts
  fs::create_directories(home / "Library/Group Containers/com.adobe.lightroomCC");
  fs::create_directories(home / "Pictures/Photos Library.photoslibrary");
  Json libs = detect(h)["libraries"];
  // After a failed run the list is null with size 0, so this stops the test before the indexing
  // below.
  ASSERT_EQ(libs.size(), 3u);
  // Both .lrcat files must be passed over, which leaves X as the only candidate.
  EXPECT_EQ(libs[0]["name"], "X");
  EXPECT_EQ(libs[0]["path"], h + "/Pictures/Lightroom/X.lrcat");
  EXPECT_EQ(libs[0]["detected"], true);
  EXPECT_EQ(libs[1]["detected"], true);
  EXPECT_EQ(libs[2]["detected"], true);
}

// A HOME that is set but empty must not be handed on as the home folder.
TEST(DetectLibraries, EmptyHomeFallsBackToTheUserDatabase) {
  ScopedEnv env("HOME", "");
  auto home = core::home_folder();
  ASSERT_TRUE(home);
  EXPECT_FALSE(home->empty());
}

TEST(LibraryTypes, ArgumentDecodingIsExact) {
  struct Case {
    const char* value;
    bool ok;
  };
  const Case cases[] = {{R"("lightroom_cc")", true},  {R"("Lightroom_CC")", false},
                        {R"("lightroom-cc")", false}, {R"("photos_app")", true},
                        {"3", false},                 {R"("windows_photos")", true}};
  for (const auto& c : cases) {
    // The value is raw JSON text, so 3 arrives as a number. Only the argument is decoded here; the
    // command does not run.
    Json args = Json::parse(std::string(R"({"libraryType":)") + c.value + R"(,"path":"/nonexistent"})");
    core::NullEventSink sink;
    core::CommandCall call{"extract_library_paths_command", args, sink};
    EXPECT_EQ(static_cast<bool>(call.arg<library::types::LibraryType>("libraryType")), c.ok) << c.value;
  }
}

TEST(LibraryTypes, ExtractPathsCommand) {
  TempDir tmp;
  core::NullEventSink sink;
  auto r = commands::run("extract_library_paths_command",
                             {{"libraryType", "windows_photos"}, {"path", tmp.path().string()}}, sink);
  ASSERT_FALSE(r);
  // The temporary folder holds no database; only the fixed start of the message is compared.
  EXPECT_TRUE(r.error().starts_with("Windows Photos database not found. Searched: ")) << r.error();
  EXPECT_EQ(library::types::extract_paths_response_json({"/a.jpg", "/b.jpg", "/c.jpg"}).dump(),
            R"({"paths":["/a.jpg","/b.jpg","/c.jpg"],"count":3})");
}

// Catalogue rows name files in many ways; folding is textual, before the file system is asked.
TEST(LibraryPaths, LexicalNormalisation) {
  // In "a/../../b" the first ".." cancels a and the second has nothing left to remove, so it
  // stays: "../b". At the root it vanishes instead. A path folded away becomes ".", but empty
  // input stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"/x/a.jpg", "/x/a.jpg"},       {"/x//a.jpg", "/x/a.jpg"},   {"/x/./a.jpg", "/x/a.jpg"},
      {"/x/sub/../a.jpg", "/x/a.jpg"}, {"/x/photos/", "/x/photos"}, {"//", "/"},
      {"/../a.jpg", "/a.jpg"},         {"./a.jpg", "a.jpg"},        {"sub/../a.jpg", "a.jpg"},
      {"../a.jpg", "../a.jpg"},        {"a/../../b", "../b"},       {"a/..", "."},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(core::paths::normalize_lexically(in), out) << in;
}

}  // namespace
