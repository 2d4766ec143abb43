/*
 * Tests the scanner below the commands: pattern matching for exclusions, the walk of one folder,
 * the record built for one photo, and the reduction of a folder list. Most tests build a small
 * tree, call scan_directory with a list of patterns and a cancel flag, and compare the records
 * with what was planted. One test scans while a second thread keeps rewriting a file in the
 * folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/scan/exclusions.h"
#include "engine/scan/scanner.h"
#include "engine/scan/scanner_folders.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using engine::scanner::scan_directory;
using testing_support::TempDir;
using testing_support::write_file;
namespace images = testing_support::images;

// Sorted, because the order in which a directory lists its entries is not specified.
std::vector<std::string> names_of(const engine::scanner::ScanResult& r) {
  std::vector<std::string> out;
  for (const auto& m : r.images) out.push_back(m.name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Exclusions, MatchesTheFourWays) {
  const auto defaults = engine::exclusions::get_default_exclusions();
  // The number of defaults is also checked in scanner_commands_test.cpp, so a change to the list
  // touches both tests.
  ASSERT_EQ(defaults.size(), 12u);
  EXPECT_EQ(defaults.front(), "/System");
  EXPECT_EQ(defaults.back(), ".cache");
  struct Case {
    const char* path;
    std::vector<std::string> patterns;
    bool excluded;
  };
  // A pattern without a leading slash can match more than a whole name: ".git" also excludes
  // ".gitignore". "/usr" covers the folder itself but not "/srv/usr2", and case counts, so
  // "/system" leaves "/System" alone.
  const Case cases[] = {
      {"/home/u/node_modules", {"node_modules"}, true},
      {"/home/u/node_modules/pkg/a.jpg", {"node_modules"}, true},
      {"/home/u/repo/.gitignore", {".git"}, true},
      {"/home/u/Library/Mobile Documents/a.jpg", defaults, true},
      {"/home/u/.Trash/a.jpg", defaults, true},
      {"/home/u/Library Photos/a.jpg", defaults, false},
      {"/home/u/x/Library/Caches/a.jpg", {"Library/Caches"}, true},
      {"/usr", {"/usr"}, true},
      {"/srv/usr2/a.jpg", {"/usr"}, false},
      {"/System/a.jpg", {"/system"}, false},
      {"/home/u/a.jpg", {""}, false},  // an empty pattern excludes nothing
      {"/home/u/a.jpg", {"", "a.jpg"}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine::exclusions::is_excluded(c.path, c.patterns), c.excluded) << c.path;
}

TEST(FolderWalk, KeepsPhotoFilesOnly) {
  TempDir tmp;
  const auto root = tmp / "root";
  images::write_bytes(root / "IMG_1.JPG", images::jpeg(images::gradient(40, 30)));
  write_file(root / "photo.jpeg.txt", "x");
  write_file(root / "README", "x");
  // A name that is only a dot and letters has no extension by the rules of std::filesystem, so
  // this is a hidden file and not a photo.
  write_file(root / ".jpg", "x");
  images::write_bytes(root / "sub/a.png", images::png(images::solid(8, 6, 1, 2, 3)));
  write_file(root / "node_modules/pkg/b.jpg", "x");
  // The extension decides, in any mix of case. The content is not a picture, and the file is still
  // listed.
  write_file(root / "sub/c.Nef", "not really raw");
  fs::create_symlink(root / "IMG_1.JPG", root / "link.jpg");
  fs::create_symlink(root / "sub", root / "linked-sub");
  // Paths that cannot travel as text are left out, and are no cloud placeholders.
  write_file(root / std::string("bad\xff.jpg"), "x");
  write_file(root / std::string("sub\xfe") / "ok.jpg", "x");

  auto r = scan_directory(root.string(), {"node_modules"}, std::atomic<bool>{false});
  EXPECT_EQ(names_of(r), (std::vector<std::string>{"IMG_1.JPG", "a.png", "c.Nef"}));
  EXPECT_EQ(r.skipped, 0u);
  // The two are bad\xff.jpg and the ok.jpg inside the badly named folder: files are counted here,
  // not folders.
  EXPECT_EQ(r.not_utf8, 2u);
  auto jpg = std::find_if(r.images.begin(), r.images.end(), [](auto& m) { return m.name == "IMG_1.JPG"; });
  ASSERT_NE(jpg, r.images.end());
  EXPECT_EQ(jpg->path, (root / "IMG_1.JPG").string());
  EXPECT_EQ(jpg->width, 40u);
  EXPECT_EQ(jpg->height, 30u);
  EXPECT_EQ(jpg->size, fs::file_size(root / "IMG_1.JPG"));
  EXPECT_FALSE(jpg->selected);

  // A root given through a link is followed, and its trailing slash does not double.
  fs::create_symlink(root / "sub", tmp / "rootlink");
  r = scan_directory((tmp / "rootlink").string() + "/", {}, std::atomic<bool>{false});
  // Stops the test on a mismatch, since the next check reads the first record.
  ASSERT_EQ(names_of(r), (std::vector<std::string>{"a.png", "c.Nef"}));
  EXPECT_TRUE(r.images[0].path.starts_with((tmp / "rootlink").string() + "/") &&
              r.images[0].path.find("//") == std::string::npos);
}

TEST(FolderWalk, RootsThatYieldNothing) {
  TempDir tmp;
  write_file(tmp / "Library/x/a.jpg", "x");
  struct Case {
    std::string root;
    std::vector<std::string> patterns;
  };
  const Case cases[] = {
      {(tmp / "missing").string(), {}},
      {(tmp / "Library/x").string(), engine::exclusions::get_default_exclusions()},
  };
  for (const auto& c : cases) {
    auto r = scan_directory(c.root, c.patterns, std::atomic<bool>{false});
    EXPECT_TRUE(r.images.empty()) << c.root;
    EXPECT_EQ(r.skipped, 0u) << c.root;
  }
  // The same tree without patterns, but with the cancel flag already up before the walk begins.
  auto r = scan_directory((tmp / "Library").string(), {}, std::atomic<bool>{true});
  EXPECT_TRUE(r.images.empty());
}

TEST(FolderWalk, RecordsComeOutInWalkOrderAcrossChunks) {
  TempDir tmp;
  const auto jpg = images::jpeg(images::solid(4, 4, 9, 9, 9));
  for (int i = 0; i < 250; ++i) images::write_bytes(tmp / ("p" + std::to_string(i) + ".jpg"), jpg);
  std::vector<std::string> listed;
  // A directory that does not change is expected to list its entries in the same order twice, so
  // this listing serves as the reference for the order of the records.
  for (const auto& e : fs::directory_iterator(tmp.path())) listed.push_back(e.path().string());
  auto r = scan_directory(tmp.path().string(), {}, std::atomic<bool>{false});
  ASSERT_EQ(r.images.size(), 250u);
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(r.images[i].path, listed[i]);
}

TEST(PhotoRecord, MissingInformationGivesZeroValues) {
  TempDir tmp;
  // A file that cannot be read still gives a record with its name, and the missing values stay at
  // zero or unset.
  auto m = engine::scanner::build_photo_record((tmp / "gone.jpg").string());
  EXPECT_EQ(m.name, "gone.jpg");
  EXPECT_EQ(m.size, 0u);
  EXPECT_FALSE(m.date_created);
  EXPECT_FALSE(m.date_taken);
  EXPECT_EQ(m.width, 0u);
  EXPECT_EQ(m.height, 0u);
  EXPECT_EQ(engine::scanner::build_photo_record((tmp / "x\xfe.jpg").string()).name, "unknown");

  images::write_bytes(tmp / "dated.jpg",
                      images::jpeg_with_exif(images::gradient(20, 10), {.date_time_original = "2021:06:01 12:30:05"}));
  m = engine::scanner::build_photo_record((tmp / "dated.jpg").string());
  // The camera's time is taken as UTC: midnight of 1 June 2021 is 1622505600, and 12:30:05 adds
  // 45005 seconds.
  EXPECT_EQ(m.date_taken, 1622550605u);
  EXPECT_EQ(m.width, 20u);
}

// Another program rewrites a TIFF over and over (cut to nothing, then written again) while its
// folder is scanned: every scan comes to its end with both photos.
TEST(PhotoRecord, FileRewrittenWhileScanned) {
  TempDir tmp;
  const auto tiff = images::tiff(images::pattern(64, 64));  // its directory lies after the pixels
  images::write_bytes(tmp / "good.jpg",
                      images::jpeg_with_exif(images::gradient(20, 10), {.date_time_original = "2021:06:01 12:30:05"}));
  images::write_bytes(tmp / "scan.tif", tiff);
  std::atomic<bool> stop{false};
  std::thread rewriter([&] {
    const std::string path = (tmp / "scan.tif").string();
    while (!stop) {
      // O_TRUNC empties the file at once and the loop fills it again in steps of up to 4096 bytes,
      // so a scan can meet it empty, partly written or whole.
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return;
      for (std::size_t at = 0; at < tiff.size();) {
        const ssize_t n = ::write(fd, tiff.data() + at, std::min<std::size_t>(4096, tiff.size() - at));
        if (n <= 0) break;
        // A write may take fewer bytes than offered, so the position moves by the number really
        // written.
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  });
  // Failures are counted and checked after the join. An ASSERT inside the loop would leave the
  // test with the thread still running, and destroying a joinable std::thread ends the program.
  int incomplete = 0, undated = 0;
  for (int round = 0; round < 1000; ++round) {
    const auto r = scan_directory(tmp.path().string(), {}, std::atomic<bool>{false});
    if (names_of(r) != std::vector<std::string>{"good.jpg", "scan.tif"}) {
      ++incomplete;
      continue;
    }
    // Either file may be listed first, so the photo is picked by name. Its date must be right in
    // every round, whatever state its neighbour is in.
    const auto& good = r.images[0].name == "good.jpg" ? r.images[0] : r.images[1];
    if (good.date_taken != 1622550605u) ++undated;
  }
  // The flag has to be set before the join, or the rewriter would go on for ever. The join in turn
  // has to come before the temporary directory is destroyed.
  stop = true;
  rewriter.join();
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(undated, 0);
}

TEST(FolderDedup, DropsRepeatedAndNestedFolders) {
  using engine::scanner::deduplicate_folders;
  using V = std::vector<std::string>;
  struct Case {
    V in, out;
  };
  // Shorter paths come first, and equal lengths keep the given order. A trailing slash does not
  // count: of "/a/b/" and "/a/b" the first given stays. A folder is dropped only below a full
  // parent name, so "/a/b" does not cover "/a/bc", while "/" covers everything. A backslash is an
  // ordinary character.
  const Case cases[] = {
      {{}, {}},
      {{"/a/"}, {"/a/"}},
      {{"/a/long-name", "/b"}, {"/b", "/a/long-name"}},
      {{"/a/b", "/a/bc"}, {"/a/b", "/a/bc"}},
      {{"/a/b/", "/a/b"}, {"/a/b/"}},
      {{"/a/photos/2020", "/a/photos"}, {"/a/photos"}},
      // Case matters on Linux: these are different folders.
      {{"/Users/a/Pictures", "/users/a/pictures/2020"}, {"/Users/a/Pictures", "/users/a/pictures/2020"}},
      {{"/x", "/"}, {"/"}},
      {{"/a\\b", "/a/b"}, {"/a\\b", "/a/b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(deduplicate_folders(c.in), c.out);
}

}  // namespace
