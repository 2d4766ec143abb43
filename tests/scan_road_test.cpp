// The native road of a folder scan, driven through the commands: scan a generated tree, hash it,
// and read back exactly the planted duplicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commands/table.h"
#include "core/commands.h"
#include "engine/store/database.h"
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
using engine::image::Image;

// Turns the picture a quarter clockwise: the pixel at (x, y) moves to row x, column height - 1 -
// y. In a 240 by 180 source the top left pixel lands at column 179 of row 0, the top right corner
// of the 180 by 240 result.
Image rotate90(const Image& src) {
  Image out;
  out.width = src.height;
  out.height = src.width;
  out.channels = src.channels;
  out.pixels.resize(src.pixels.size());
  for (std::uint32_t y = 0; y < src.height; ++y)
    for (std::uint32_t x = 0; x < src.width; ++x)
      for (std::uint8_t c = 0; c < src.channels; ++c)
        out.pixels[(static_cast<std::size_t>(x) * out.width + (src.height - 1 - y)) * src.channels + c] =
            src.pixels[(static_cast<std::size_t>(y) * src.width + x) * src.channels + c];
  return out;
}

// Each group as a sorted set of file names; the groups sorted too.
std::set<std::set<std::string>> group_names(const Json& groups) {
  std::set<std::set<std::string>> out;
  for (const auto& g : groups) {
    std::set<std::string> names;
    // Only the file name is kept, so names must be unique across the whole tree for a group to be
    // recognised. Being a set, the result also cannot show that the same group was returned twice.
    for (const auto& p : g["photos"]) names.insert(fs::path(p["path"].get<std::string>()).filename().string());
    out.insert(names);
  }
  return out;
}

TEST(ScanRoad, FolderScanThenHashingFindsThePlantedDuplicates) {
  TempDir data, tree;
  // Set before the first command runs, so that the application data goes to the temporary
  // directory and not to the user's own.
  ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  const auto root = tree / "photos";

  const Image a = images::pattern(240, 180, 1);
  // Flat areas of colour away from the histogram's bin edges, so re-encoding and resizing keep the
  // colour histogram close; the layout is uneven so the quarter turns hash differently.
  Image b = images::solid(240, 180, 0, 0, 0);
  const std::uint8_t levels[] = {32, 96, 160, 224};
  for (std::uint32_t y = 0; y < 180; ++y)
    for (std::uint32_t x = 0; x < 240; ++x) {
      // The picture is cut into 60 pixel squares, four across and three down, numbered 0 to 11. At
      // (130, 70) the cell is 2 + 4 * 1 = 6, which gives the channels levels[2], levels[3] and
      // levels[3], or 160, 224, 224.
      const std::uint32_t cell = (x / 60) + 4 * (y / 60);
      std::uint8_t* p = &b.pixels[(static_cast<std::size_t>(y) * 240 + x) * 3];
      p[0] = levels[(cell * 3) % 4];
      p[1] = levels[(cell * 5 + 1) % 4];
      p[2] = levels[cell % 3 == 0 ? 3 : 0];
    }
  images::write_bytes(root / "a.jpg",
                      images::jpeg_with_exif(a, {.date_time_original = "2020:01:02 03:04:05",
                                                 .thumbnail = images::jpeg(images::pattern(40, 30, 1))}));
  fs::create_directories(root / "copies");
  // A byte for byte copy, which makes this the one exact pair in the tree.
  fs::copy_file(root / "a.jpg", root / "copies/a-copy.jpg");
  images::write_bytes(root / "b.png", images::png(b));
  // The three variants of b differ from it in size, encoding or orientation, so their bytes differ
  // too and only the similarity search can bring them together.
  images::write_bytes(root / "sub/b-small.png", images::png(engine::image::thumbnail_resample(b, 120, 90)));
  images::write_bytes(root / "sub/b-q60.jpg", images::jpeg(b, 60));
  images::write_bytes(root / "sub/b-rot.jpg", images::jpeg(rotate90(b)));
  images::write_bytes(root / "c.webp", images::webp(images::pattern(200, 200, 3)));
  images::write_bytes(root / "d.gif", images::gif(images::pattern(160, 120, 4)));
  images::write_bytes(root / "e.bmp", images::bmp(images::pattern(120, 160, 5)));
  images::write_bytes(root / "f.tiff", images::tiff(images::pattern(100, 100, 6)));
  images::write_bytes(root / "h.NEF",
                      images::raw_like({.date_time_original = "2019:05:06 07:08:09"},
                                       {images::jpeg(images::pattern(300, 200, 8))}));
  // Counts the photos written above: two of a, four of b, and one each of c, d, e, f and h. A new
  // photo in the tree has to be added here as well.
  int expected_count = 11;
  if (images::heic_encoding_available()) {
    images::write_bytes(root / "g.heic", images::heic(images::pattern(128, 96, 7)));
    ++expected_count;
  }
  // None of the next four entries may be counted: a text file, a symbolic link to a photo already
  // in the tree, a file under a folder excluded by default, and a name that is not valid UTF-8.
  write_file(root / "notes.txt", "not a photo");
  fs::create_symlink(root / "a.jpg", root / "link.jpg");
  write_file(root / "node_modules/pkg/x.jpg", "excluded");
  write_file(root / std::string("bad\xff.jpg"), "cannot travel as text");

  RecordingSink sink;
  auto scan = commands::run(
      "scan_folders", {{"folders", {(root / "sub").string(), root.string() + "/"}}}, sink);
  ASSERT_TRUE(scan) << scan.error();
  // The file with the unreadable name is not reported as a skipped cloud file either, hence the
  // zero.
  EXPECT_EQ(scan->dump(), Json({{"images_found", expected_count}, {"cloud_skipped", 0}}).dump());
  ASSERT_EQ(sink.events.size(), 2u);  // the nested root is walked once, as part of its parent
  EXPECT_EQ(sink.events[0].second.dump(),
            Json({{"current_folder", root.string() + "/"}, {"folder_index", 1}, {"total_folders", 1},
                  {"images_found", 0}})
                .dump());
  EXPECT_EQ(sink.events[1].second["images_found"], expected_count);

  // Hashing works on the records the scan has stored, so it has to come after the scan and before
  // both duplicate queries.
  auto hashed = commands::run("compute_hashes",
                                  {{"similarityNeeded", true}, {"similarityThreshold", 9},
                                   {"scanType", "system_scan"}, {"scanMode", "similar"}},
                                  sink);
  ASSERT_TRUE(hashed) << hashed.error();

  auto exact = commands::run("get_exact_duplicates", Json::object(), sink);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(group_names(*exact), (std::set<std::set<std::string>>{{"a.jpg", "a-copy.jpg"}}));

  auto similar = commands::run("get_similar_photos", {{"threshold", 9}}, sink);
  ASSERT_TRUE(similar) << similar.error();
  // The exact pair is expected among the similar groups too, and the quarter turn has to join b
  // although its layout hashes differently.
  EXPECT_EQ(group_names(*similar),
            (std::set<std::set<std::string>>{{"a.jpg", "a-copy.jpg"},
                                             {"b.png", "b-small.png", "b-q60.jpg", "b-rot.jpg"}}));
}

// Records the store already held (an older spelling, a hard link made after the scan) never make
// a file its own duplicate: each group keeps one record per file, in both modes.
TEST(ScanRoad, AGroupHoldsOneRecordPerFile) {
  TempDir data, tree;
  ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  // Later checks compare against fs::canonical of the returned paths. Without the canonical form
  // here they would fail wherever the temporary directory is itself reached through a link.
  const fs::path dir = fs::canonical(tree.path());
  images::write_bytes(dir / "a.jpg", images::jpeg(images::pattern(120, 90, 1)));
  fs::copy_file(dir / "a.jpg", dir / "copy.jpg");
  RecordingSink sink;
  ASSERT_TRUE(commands::run("scan_folders", {{"folders", {dir.string()}}}, sink));

  // The link is made after the scan, so the scan cannot have dropped it. Its record, and one with
  // a doubled slash, are put into the store directly.
  fs::create_hard_link(dir / "a.jpg", dir / "hard.jpg");
  std::vector<engine::ImageMetadata> extra(2);
  extra[0].path = dir.string() + "//a.jpg";
  extra[1].path = (dir / "hard.jpg").string();
  for (auto& m : extra) m.name = fs::path(m.path).filename().string();
  ASSERT_TRUE(engine::database::open_photo_store()->insert_photos_batch(extra));

  // Each group: two records, the copy and one of the three records of a.jpg.
  auto expect_one_pair = [&](const char* command, const Json& args) {
    SCOPED_TRACE(command);
    auto groups = commands::run(command, args, sink);
    ASSERT_TRUE(groups) << groups.error();
    ASSERT_EQ(groups->size(), 1u);
    const auto& photos = (*groups)[0]["photos"];
    ASSERT_EQ(photos.size(), 2u);
    std::set<std::string> files;
    for (const auto& p : photos) files.insert(fs::canonical(p["path"].get<std::string>()).string());
    // fs::canonical turns "//a.jpg" into "/a.jpg" but leaves hard.jpg as it is, so the record kept
    // for the file has to be one of the two spellings of a.jpg.
    EXPECT_EQ(files, (std::set<std::string>{(dir / "a.jpg").string(), (dir / "copy.jpg").string()}));
  };
  ASSERT_TRUE(commands::run("compute_hashes", {{"similarityNeeded", false}}, sink));
  expect_one_pair("get_exact_duplicates", Json::object());
  // The first hashing was asked for without similarity, so it is run again with it before similar
  // photos are requested.
  ASSERT_TRUE(commands::run("compute_hashes", {{"similarityNeeded", true}}, sink));
  expect_one_pair("get_similar_photos", {{"threshold", 10}});

  // Only records of one file left: no group at all, and no results to show.
  {
    auto db = engine::database::open_photo_store();
    ASSERT_TRUE(db->delete_photos_batch({(dir / "copy.jpg").string()}));
    // The similarity groups were computed while copy.jpg was still stored. They are cleared so
    // that no old result answers the checks below.
    ASSERT_TRUE(db->clear_similarity_groups());
  }
  // Three records with equal content remain, but all of them lead to one file, and a group needs
  // two different files.
  EXPECT_EQ(*commands::run("get_exact_duplicates", Json::object(), sink), Json::array());
  EXPECT_EQ(*commands::run("has_scan_results", Json::object(), sink), false);
}

}  // namespace
