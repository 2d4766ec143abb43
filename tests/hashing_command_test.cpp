/*
 * Drives the photo hashing commands end to end against a real store and real files in a temporary
 * folder, checking replies, progress events and what is left in the database. A test writes files,
 * records rows for them with record(), runs commands in-process through run() or in a child
 * process through mq_cmd(), then reads the store back. Commands and tests meet in the store found
 * through XDG_DATA_HOME, which the fixture points into its own folder, so runs within one test
 * build on each other and their order matters. The cancel flag is global to the process, so a test
 * that raises it lowers it again before its first fatal assertion.
 */
#include "commands/table.h"
#include "engine/detect/hashing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/commands.h"
#include "engine/detect/similarity_groups.h"
#include "engine/image/image.h"
#include "engine/store/database.h"
#include "support/image_fixtures.h"
#include "support/recording_sink.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RecordingSink;

namespace fs = std::filesystem;
using engine::image::Image;

// Draws the scene in proportion to the picture size, so the same kind at two sizes is the same
// picture scaled. With kind 0, x = 160 of 640 and x = 80 of 320 both give column 1 of the 4 by 4
// checkerboard. The similarity tests depend on this to get lookalikes with different file
// contents.
Image pattern(std::uint32_t w, std::uint32_t h, int kind) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
      // Kind 0 lights the cells whose column and row add up to an even number. Kind 1 lights the
      // middle third of the width plus the top fifth of the height, a layout far enough from the
      // checkerboard to stay out of its group.
      const bool on = kind == 0 ? (x * 4 / w + y * 4 / h) % 2 == 0 : (x * 3 / w) == 1 || y < h / 5;
      p[0] = on ? 230 : 20;
      p[1] = kind == 0 ? (on ? 200 : 40) : 90;
      p[2] = on ? 60 : 180;
    }
  return img;
}

class HashingCommand : public ::testing::Test {
 protected:
  // Stores rows holding just a path and a name, without looking at the disk, so a test can record
  // files that do not exist. The ASSERT macros return from this helper alone; the calling test
  // carries on after a failure here.
  void record(const std::vector<fs::path>& paths) {
    auto db = engine::database::open_photo_store();
    ASSERT_TRUE(db.ok()) << db.error();
    std::vector<engine::ImageMetadata> rows;
    for (const auto& p : paths) {
      engine::ImageMetadata m;
      m.path = p.string();
      m.name = p.filename().string();
      rows.push_back(m);
    }
    ASSERT_TRUE(db->insert_photos_batch(rows).ok());
  }
  void write_jpeg(const fs::path& p, const Image& img) {
    auto bytes = engine::image::encode_jpeg(img);
    ASSERT_TRUE(bytes.ok());
    testing_support::write_file(p, std::string(bytes->begin(), bytes->end()));
  }
  core::Reply run(const char* name, const core::Json& args) { return commands::run(name, args, sink_); }
  // Reduces a reply to its photo paths, sorted inside the groups and then across them, so
  // comparisons do not depend on the order in which the command lists photos or groups.
  std::vector<std::vector<std::string>> groups(const core::Reply& reply) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : *reply) {
      std::vector<std::string> paths;
      for (const auto& p : g["photos"]) paths.push_back(p["path"].get<std::string>());
      std::sort(paths.begin(), paths.end());
      out.push_back(paths);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs the requests through mq-cmd --stdin in this test's data folder; answers the reply lines.
  std::vector<core::Json> mq_cmd(const std::vector<core::Json>& requests) {
    const auto in = dir_ / "requests.jsonl", out = dir_ / "replies.jsonl";
    std::string text;
    for (const auto& r : requests) text += r.dump() + "\n";
    testing_support::write_file(in, text);
    // The child process inherits XDG_DATA_HOME from this one, which is how it opens the same store
    // as the test. The quotes keep the shell from splitting paths that contain spaces.
    const std::string line = std::string("'") + MQ_CMD_PATH + "' --stdin <'" + in.string() + "' >'" + out.string() + "'";
    EXPECT_EQ(std::system(line.c_str()), 0);
    std::vector<core::Json> replies;
    std::istringstream lines(testing_support::read_file(out));
    for (std::string l; std::getline(lines, l);) {
      auto j = core::Json::parse(l);
      // Progress events share the output stream with the replies and are told apart by their
      // "event" key. Once they are dropped, reply i belongs to request i, and the count check
      // below catches a request that got no answer.
      if (!j.contains("event")) replies.push_back(j);
    }
    EXPECT_EQ(replies.size(), requests.size());
    return replies;
  }

  // Must stay declared before data_, whose initializer reads it. Destruction runs in reverse, so
  // the environment override ends before the folder object goes away.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  RecordingSink sink_;
};

TEST_F(HashingCommand, ExactModeReportsOnlyIdenticalContents) {
  // The three long files are 1,024 + 9 = 1,033 bytes, since both tails have nine characters. Size
  // and opening bytes therefore cannot separate tail.jpg from the copies; its last bytes have to
  // be compared.
  const std::string head(1024, 'h');
  const auto a = dir_ / "a.jpg", copy = dir_ / "copy.jpg", tail = dir_ / "tail.jpg", other = dir_ / "other.jpg";
  testing_support::write_file(a, head + "same tail");
  testing_support::write_file(copy, head + "same tail");
  testing_support::write_file(tail, head + "diff tail");  // same size and first 1,024 bytes
  testing_support::write_file(other, "short");
  // gone.jpg is recorded but never written, which makes it a ghost row for the run to clear.
  record({a, copy, tail, other, dir_ / "gone.jpg"});

  auto r = run("compute_hashes", {{"similarityNeeded", false}, {"similarityThreshold", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Hashed 5 photos.");  // the gone file counts
  const auto progress = sink_.payloads("hash-progress");
  ASSERT_EQ(progress.size(), 1u);
  // Four files fit in one chunk, so there is a single event. Its total leaves out the missing
  // file, although the reply above counts it.
  EXPECT_EQ(progress[0].dump(), R"({"processed":4,"total":4,"percentage":100.0})");

  auto dups = run("get_exact_duplicates", core::Json::object());
  ASSERT_TRUE(dups.ok()) << dups.error();
  EXPECT_EQ(groups(dups), (std::vector<std::vector<std::string>>{{a.string(), copy.string()}}));

  auto db = engine::database::open_photo_store();
  EXPECT_EQ(*db->get_photo_count(), 4u);  // the gone file's record was removed
  auto meta = db->get_scan_metadata();
  ASSERT_TRUE(meta.ok() && meta->has_value());
  EXPECT_EQ((*meta)->scan_type, "system_scan");
  EXPECT_EQ((*meta)->scan_mode, "exact");

  EXPECT_EQ(*run("compute_hashes", {{"similarityNeeded", false}}), "All photos already hashed.");
}

TEST_F(HashingCommand, SimilarModeGroupsLookalikes) {
  const auto big = dir_ / "big.jpg", small = dir_ / "small.jpg", turned = dir_ / "other.jpg";
  // Big and small are one scene at two sizes, and the third picture uses the other layout. Of the
  // three possible pairs, one should match, hence pairs_found 1 in the events below.
  write_jpeg(big, pattern(640, 480, 0));
  write_jpeg(small, pattern(320, 240, 0));
  write_jpeg(turned, pattern(640, 480, 1));
  testing_support::write_file(dir_ / "broken.jpg", "not a picture");
  record({big, small, turned, dir_ / "broken.jpg"});

  auto r = run("compute_hashes", {{"similarityNeeded", true}, {"scanType", "lightroom"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The broken file is included in the 4, because the reply counts photos the run took on and not
  // those that ended up with a fingerprint.
  EXPECT_EQ(*r, "Hashed 4 photos. Found 1 similarity groups.");

  std::vector<std::string> phases;
  for (const auto& p : sink_.payloads("similarity-progress"))
    phases.push_back(p["phase"].get<std::string>() + " " + std::to_string(p["percentage"].get<int>()) +
                     " " + std::to_string(p["pairs_found"].get<int>()));
  EXPECT_EQ(phases, (std::vector<std::string>{"loading 0 0", "computing 0 0", "computing 100 1",
                                              "saving 95 1", "complete 100 1"}));

  auto similar = run("get_similar_photos", {{"threshold", 3}});
  ASSERT_TRUE(similar.ok()) << similar.error();
  EXPECT_EQ(groups(similar), (std::vector<std::vector<std::string>>{{big.string(), small.string()}}));
  // The run was given no similarityThreshold, so the stored value shows the default of 10. Asking
  // for groups at threshold 3, as above, did not overwrite it.
  EXPECT_EQ(*run("get_scanned_threshold", core::Json::object()), core::Json(10));
  EXPECT_FALSE(run("get_similar_photos", core::Json::object()).ok());

  auto meta = engine::database::open_photo_store()->get_scan_metadata();
  EXPECT_EQ((*meta)->scan_type, "lightroom");
  EXPECT_EQ((*meta)->scan_mode, "similar");
  // The undecodable photo stays unhashed and is tried again.
  sink_.events.clear();
  // One photo is left to hash, the broken one, yet grouping covers the whole store again and finds
  // the same pair even at threshold 0. An explicit 0 has to be stored as 0 and not be mistaken for
  // a missing value.
  EXPECT_EQ(*run("compute_hashes", {{"similarityNeeded", true}, {"similarityThreshold", 0}}),
            "Hashed 1 photos. Found 1 similarity groups.");
  EXPECT_EQ(*run("get_scanned_threshold", core::Json::object()), core::Json(0));
}

TEST_F(HashingCommand, SpecialFilesNamedLikePhotosNeitherBlockNorReadWithoutEnd) {
  // Guards against a hang: reading a device that never ends, or opening a pipe with no writer,
  // would otherwise stall the whole test run.
  testing_support::Watchdog watchdog("compute_hashes over special files");
  std::vector<fs::path> paths;
  for (const auto& special : testing_support::make_special_files(dir_.path(), ".jpg")) paths.push_back(special.path);
  const auto zero = dir_ / "zero.jpg", zero2 = dir_ / "zero2.jpg";
  fs::create_symlink("/dev/zero", zero2);  // two rows naming /dev/zero would share a quick fingerprint
  const auto photo = dir_ / "photo.jpg";
  write_jpeg(photo, pattern(64, 48, 0));
  paths.push_back(zero2);
  paths.push_back(photo);
  record(paths);
  const std::string n = std::to_string(paths.size());

  EXPECT_EQ(*run("compute_hashes", {{"similarityNeeded", false}}), "Hashed " + n + " photos.");
  // The photo counts again although the first run fingerprinted it, because similar mode needs
  // visual hashes that the exact run does not make. One usable picture gives no pair, hence 0
  // groups.
  EXPECT_EQ(*run("compute_hashes", {{"similarityNeeded", true}}), "Hashed " + n + " photos. Found 0 similarity groups.");
  // Only the photo got fingerprints; the others stay unhashed and are tried again.
  EXPECT_EQ(engine::database::open_photo_store()->get_unhashed_photos(true)->size(), paths.size() - 1);

  // Rows fingerprinted while they were still files: the content digest then meets the device.
  auto db = engine::database::open_photo_store();
  // Plants the same quick fingerprint on both rows, which makes them candidates for a full content
  // digest. That sends the next run down the path that would read /dev/zero to its end.
  ASSERT_TRUE(db->update_file_hashes_batch({{zero.string(), "0-same"}, {zero2.string(), "0-same"}}).ok());
  // Three rows now carry a quick fingerprint: the photo and the two planted ones. The remaining
  // size - 3 are what exact mode still has to hash.
  EXPECT_EQ(*run("compute_hashes", {{"similarityNeeded", false}}), "Hashed " + std::to_string(paths.size() - 3) + " photos.");
  EXPECT_EQ(db->get_content_hash_candidates()->size(), 2u) << "no digest was stored for the device";
  // Sharing a quick fingerprint is not enough to be reported as a duplicate; without a content
  // digest the two rows stay out of the reply.
  EXPECT_EQ(run("get_exact_duplicates", core::Json::object())->size(), 0u);
}

// A grouping that fails after the fingerprints were stored (a full disk, played by a trigger) is
// done by the next run instead of being skipped as "already hashed".
TEST_F(HashingCommand, AFailedGroupingIsDoneByTheNextRun) {
  const auto big = dir_ / "big.jpg", small = dir_ / "small.jpg";
  write_jpeg(big, pattern(640, 480, 0));
  write_jpeg(small, pattern(320, 240, 0));
  record({big, small});
  auto db = engine::database::open_photo_store();
  // A trigger created without TEMP is part of the database schema, so it also fires for inserts
  // made through a connection the command opens itself. RAISE(ABORT) makes the insert fail with
  // the given text, which the command must pass on unchanged.
  ASSERT_TRUE(db->execute("CREATE TRIGGER full_disk BEFORE INSERT ON similarity_groups "
                          "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  auto failed = run("compute_hashes", {{"similarityNeeded", true}, {"similarityThreshold", 5}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "database or disk is full");
  // Nothing is left to hash even though the command failed, so the next run cannot learn from
  // unhashed rows that work remains. It has to notice the unfinished grouping by other means.
  EXPECT_TRUE(db->get_unhashed_photos(true)->empty());

  ASSERT_TRUE(db->execute("DROP TRIGGER full_disk"));
  // Hashed 0 with 1 group found shows that the stored fingerprints were reused and just the
  // grouping was made up for.
  EXPECT_EQ(*run("compute_hashes", {{"similarityNeeded", true}, {"similarityThreshold", 5}}),
            "Hashed 0 photos. Found 1 similarity groups.");
  auto similar = run("get_similar_photos", {{"threshold", 5}});
  ASSERT_TRUE(similar.ok()) << similar.error();
  EXPECT_EQ(groups(similar), (std::vector<std::vector<std::string>>{{big.string(), small.string()}}));
  // The scan record must say "similar" after the catch-up run too, as it would after a run that
  // succeeded at the first try.
  EXPECT_EQ((*db->get_scan_metadata())->scan_mode, "similar");
  // Nothing is owed any more; an exact-mode run never groups.
  EXPECT_EQ(*run("compute_hashes", {{"similarityNeeded", true}}), "All photos already hashed.");
  EXPECT_EQ(*run("compute_hashes", {{"similarityNeeded", false}}), "All photos already hashed.");
}

TEST_F(HashingCommand, GhostsCancelAndArguments) {
  // Before a scan has stored a threshold the answer is null, which callers can tell apart from a
  // stored 0.
  EXPECT_EQ(*run("get_scanned_threshold", core::Json::object()), core::Json(nullptr));
  record({dir_ / "x.jpg", dir_ / "y.jpg"});
  EXPECT_EQ(*run("compute_hashes", {{"similarityNeeded", true}}),
            "No valid photos found to hash (ghost entries cleared).");
  EXPECT_EQ(*engine::database::open_photo_store()->get_photo_count(), 0u);

  // similarityNeeded is required, and a negative threshold is refused even when the rest of the
  // arguments are valid.
  EXPECT_FALSE(run("compute_hashes", core::Json::object()).ok());
  EXPECT_FALSE(run("compute_hashes", {{"similarityNeeded", true}, {"similarityThreshold", -1}}).ok());

  testing_support::write_file(dir_ / "z.jpg", "z");
  record({dir_ / "z.jpg"});
  // Raising the flag before the call shows that the command does not reset it on entry. It is
  // lowered before the assertions, because a failing ASSERT returns at once and would leave the
  // flag raised for later tests.
  core::set_scan_cancelled(true);
  auto r = run("compute_hashes", {{"similarityNeeded", false}});
  core::set_scan_cancelled(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "CANCELLED");
  EXPECT_EQ(*engine::database::open_photo_store()->get_unhashed_photos(false),
            (std::vector<std::string>{(dir_ / "z.jpg").string()}));
}

TEST_F(HashingCommand, ProgressCountsChunksOfFifty) {
  std::vector<fs::path> paths;
  for (int i = 0; i < 120; ++i) {
    // The names have no picture extension and the contents are bare numbers: exact mode
    // fingerprints whatever is recorded and does not need to decode it.
    paths.push_back(dir_ / ("f" + std::to_string(i)));
    testing_support::write_file(paths.back(), std::to_string(i));
  }
  record(paths);
  ASSERT_TRUE(run("compute_hashes", {{"similarityNeeded", false}}).ok());
  std::vector<std::uint64_t> processed;
  for (const auto& p : sink_.payloads("hash-progress")) {
    processed.push_back(p["processed"].get<std::uint64_t>());
    EXPECT_EQ(p["total"], 120);
  }
  // 120 files make chunks of 50, 50 and 20. The count is cumulative, and the last event reports
  // the short chunk as 120, not 150.
  EXPECT_EQ(processed, (std::vector<std::uint64_t>{50, 100, 120}));
  EXPECT_DOUBLE_EQ(sink_.payloads("hash-progress")[0]["percentage"].get<double>(), 50.0 / 120.0 * 100.0);
}

// A cancel part-way answers CANCELLED after the chunk in hand is stored and reported; what was
// stored stays, and the next run fingerprints only the rest.
TEST_F(HashingCommand, CancelPartWayKeepsWhatWasStored) {
  std::vector<fs::path> paths;
  for (int i = 0; i < 120; ++i) {
    paths.push_back(dir_ / ("f" + std::to_string(i)));
    testing_support::write_file(paths.back(), std::to_string(i));
  }
  record(paths);
  // Raises the flag from inside the first progress event, so the cancel lands at a known point:
  // after 50 files are reported and before the run can finish.
  sink_.on_event = [](const core::Json&) { core::set_scan_cancelled(true); };
  auto r = run("compute_hashes", {{"similarityNeeded", false}});
  core::set_scan_cancelled(false);
  // Has to be cleared before the second run, whose first progress event would otherwise cancel it
  // as well.
  sink_.on_event = nullptr;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "CANCELLED");
  ASSERT_EQ(sink_.payloads("hash-progress").size(), 1u);
  EXPECT_EQ(sink_.payloads("hash-progress")[0]["processed"], 50);
  auto db = engine::database::open_photo_store();
  const std::size_t left = db->get_unhashed_photos(false)->size();
  // At least the 50 reported files must be stored, so at most 70 are left. The bound is not an
  // equality, and the expected text further down also allows for nothing being left.
  EXPECT_LE(left, 70u);

  auto again = run("compute_hashes", {{"similarityNeeded", false}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, left ? "Hashed " + std::to_string(left) + " photos." : "All photos already hashed.");
  EXPECT_TRUE(db->get_unhashed_photos(false)->empty());
}

TEST_F(HashingCommand, GroupingKeepsOldGroupsBelowTwoPhotosAndDropsThemOnCancel) {
  const std::string hist = "ff" + std::string(126, '0');
  record({dir_ / "a", dir_ / "b", dir_ / "c"});
  auto db = engine::database::open_photo_store();
  // None of these files exist on disk. Grouping works from the hashes in the store alone, so rows
  // and planted values are enough; c stays without a hash throughout.
  ASSERT_TRUE(db->insert_similarity_groups_batch({{(dir_ / "a").string(), (dir_ / "b").string()}}, 7).ok());
  ASSERT_TRUE(db->update_hashes_batch({{(dir_ / "a").string(), "1-x", "0000000000000000", hist}}).ok());

  // One hashed photo: nothing to compare, the stored groups stay.
  auto one = engine::similarity::compute_similarity_groups(sink_, *db, 10, core::scan_cancel_token());
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, 0u);
  std::vector<std::string> phases;
  for (const auto& p : sink_.payloads("similarity-progress")) phases.push_back(p.dump());
  EXPECT_EQ(phases, (std::vector<std::string>{R"({"phase":"loading","percentage":0,"pairs_found":0})",
                                              R"({"phase":"complete","percentage":100,"pairs_found":0})"}));
  EXPECT_EQ(db->get_similarity_groups()->size(), 1u);

  ASSERT_TRUE(db->update_hashes_batch({{(dir_ / "b").string(), "1-y", "0000000000000000", hist}}).ok());
  // With two hashed photos there is a pair to compare, so the function gets past its early return.
  // The old groups are gone by the time it answers CANCELLED: they are cleared before new ones are
  // ready, and a cancelled run leaves the table empty.
  core::set_scan_cancelled(true);
  auto cancelled = engine::similarity::compute_similarity_groups(sink_, *db, 10, core::scan_cancel_token());
  core::set_scan_cancelled(false);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "CANCELLED");
  EXPECT_TRUE(db->get_similarity_groups()->empty());
}

}  // namespace

// One block pair (1,000 photos) and six (2,500): "computing" is reported at the start and after
// the last block pair only. Photos 2i and 2i + 1 share a hash, all others differ.
TEST_F(HashingCommand, GroupingEventSequences) {
  const std::string hist = "ff" + std::string(126, '0');
  for (std::size_t n : {1000u, 2500u}) {
    testing_support::TempDir data;
    // Takes the place of the fixture's data folder for this round and must be set before record()
    // opens the store. Otherwise the second round would find the first round's rows.
    testing_support::ScopedEnv env("XDG_DATA_HOME", data.path().string());
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < n; ++i) paths.push_back(dir_ / ("p" + std::to_string(i)));
    record(paths);
    auto db = engine::database::open_photo_store();
    std::vector<engine::PhotoHashes> hashes;
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < n; i += 2) {
      // A xorshift step: the sequence is the same in each run and does not repeat a value within
      // these lengths, so two pairs cannot share a hash by chance. The histogram is the same for
      // all photos, leaving the hash to tell them apart.
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(x));
      for (std::size_t j = i; j < i + 2; ++j) hashes.push_back({paths[j].string(), "1-a", hex, hist});
    }
    ASSERT_TRUE(db->update_hashes_batch(hashes).ok());

    sink_.events.clear();
    // Threshold 0 accepts equal hashes alone, so the n photos form n / 2 groups: 500 for the first
    // size and 1,250 for the second.
    auto groups = engine::similarity::compute_similarity_groups(sink_, *db, 0, core::scan_cancel_token());
    ASSERT_TRUE(groups.ok()) << groups.error();
    EXPECT_EQ(*groups, n / 2);
    const std::string pairs = std::to_string(n / 2);
    std::vector<std::string> seen;
    for (const auto& p : sink_.payloads("similarity-progress")) seen.push_back(p.dump());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        R"({"phase":"loading","percentage":0,"pairs_found":0})",
                        R"({"phase":"computing","percentage":0,"pairs_found":0})",
                        R"({"phase":"computing","percentage":100,"pairs_found":)" + pairs + "}",
                        R"({"phase":"saving","percentage":95,"pairs_found":)" + pairs + "}",
                        R"({"phase":"complete","percentage":100,"pairs_found":)" + pairs + "}"}))
        << n;
  }
}

// The page's road through mq-cmd: scan a folder into a fresh store, hash in both modes, read the
// planted groups, and apply every rule to the similar group.
TEST_F(HashingCommand, PlantedGroupsThroughMqCmd) {
  namespace fx = testing_support::images;
  const fs::path photos = dir_ / "photos";
  auto dated = [](const char* date) {
    fx::ExifFields f;
    f.date_time_original = date;
    return f;
  };
  // One scene at three sizes and dates: big is the oldest, mid the newest.
  const auto big = photos / "s_big.jpg", mid = photos / "s_mid.jpg", small = photos / "s_small.jpg";
  fx::write_bytes(big, fx::jpeg_with_exif(pattern(640, 480, 0), dated("2019:01:01 10:00:00")));
  fx::write_bytes(mid, fx::jpeg_with_exif(pattern(480, 360, 0), dated("2021:01:01 10:00:00")));
  fx::write_bytes(small, fx::jpeg_with_exif(pattern(320, 240, 0), dated("2020:01:01 10:00:00")));
  // Two copies, and a file that matches them in size and first 1,024 bytes only.
  const fx::Bytes bmp = fx::bmp(fx::gradient(64, 64));
  const auto copy1 = photos / "e_copy1.bmp", copy2 = photos / "e_copy2.bmp", tail = photos / "e_tail.bmp";
  fx::write_bytes(copy1, bmp);
  fx::write_bytes(copy2, bmp);
  fx::Bytes changed = bmp;
  // Overwrites the last 300 bytes in place, so the file keeps its size and its header while its
  // content differs from the copies near the end.
  std::fill(changed.end() - 300, changed.end(), std::uint8_t{0});
  fx::write_bytes(tail, changed);

  const core::Json req_scan = {{"cmd", "scan_folders"}, {"args", {{"folders", {photos.string()}}}}};
  const core::Json hash_exact = {{"cmd", "compute_hashes"},
                                 {"args", {{"similarityNeeded", false}, {"similarityThreshold", nullptr},
                                           {"scanType", "system_scan"}, {"scanMode", "exact"}}}};
  const core::Json hash_similar = {{"cmd", "compute_hashes"},
                                   {"args", {{"similarityNeeded", true}, {"similarityThreshold", 9},
                                             {"scanType", "system_scan"}, {"scanMode", "similar"}}}};
  const core::Json exact = {{"cmd", "get_exact_duplicates"}, {"args", core::Json::object()}};
  const core::Json similar = {{"cmd", "get_similar_photos"}, {"args", {{"threshold", 9}}}};
  // One process answers the five requests in order, and the order matters: the scan creates the
  // rows, and a hash run must come before the query that reads its result. The second hash run
  // again counts 6, since the exact run made no visual hashes.
  auto r = mq_cmd({req_scan, hash_exact, exact, hash_similar, similar});
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0]["ok"]["images_found"], 6) << r[0].dump();
  EXPECT_EQ(r[1]["ok"], "Hashed 6 photos.") << r[1].dump();
  EXPECT_EQ(groups(r[2]["ok"]), (std::vector<std::vector<std::string>>{{copy1.string(), copy2.string()}}));
  EXPECT_EQ(r[3]["ok"], "Hashed 6 photos. Found 2 similarity groups.") << r[3].dump();

  // Already in sorted order by file name, which the comparison with the sorted reply paths and the
  // expected marks below both rely on.
  const std::vector<std::string> scene = {big.string(), mid.string(), small.string()};
  core::Json scene_group;
  for (const auto& g : r[4]["ok"]) {
    std::vector<std::string> paths;
    for (const auto& p : g["photos"]) paths.push_back(p["path"].get<std::string>());
    std::sort(paths.begin(), paths.end());
    if (paths == scene) scene_group = g;
    else EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).count(big.string()), 0u) << g.dump();
  }
  ASSERT_FALSE(scene_group.is_null()) << r[4].dump();

  // File sizes are the encoder's; take the largest and smallest from the reply.
  std::map<std::uint64_t, fs::path> by_size;
  for (const auto& p : scene_group["photos"]) {
    EXPECT_GT(p["width"].get<std::uint32_t>(), 0u) << p.dump();  // the rules below need real keys
    EXPECT_TRUE(p["date_taken"].is_number()) << p.dump();
  }
  for (const auto& p : scene_group["photos"]) by_size[p["size"].get<std::uint64_t>()] = p["path"].get<std::string>();
  // The map is keyed by size, so two files of equal size would collapse into one entry and make
  // "largest" or "smallest" ambiguous.
  ASSERT_EQ(by_size.size(), 3u);
  // The photo that survives under each rule. By pixels, big has 307,200, mid 172,800 and small
  // 76,800; by date the order is big, small, mid. The newest photo is thus neither the largest nor
  // the smallest picture, so a rule reading the wrong key shows up.
  const std::pair<const char*, fs::path> kept[] = {
      {"keep-largest", by_size.rbegin()->second}, {"keep-smallest", by_size.begin()->second},
      {"keep-highest-res", big},                  {"keep-lowest-res", small},
      {"keep-oldest", big},                       {"keep-newest", mid}};
  for (const auto& [rule, keep] : kept) {
    auto a = mq_cmd({{{"cmd", "apply_selection_rule"},
                      {"args", {{"groups", core::Json::array({scene_group})}, {"rule", rule}}}}});
    ASSERT_EQ(a.size(), 1u);
    // The reply is the number of photos marked: three in the group less the one kept.
    EXPECT_EQ(a[0]["ok"], 2) << rule << " " << a[0].dump();
    std::vector<std::string> want;
    for (const auto& p : scene)
      if (p != keep.string()) want.push_back(p);
    auto marked = engine::database::open_photo_store()->get_selected_paths();
    std::sort(marked->begin(), marked->end());
    // An exact match also proves that applying a rule replaces the marks of the one before;
    // leftovers would add the photo that is now to be kept.
    EXPECT_EQ(*marked, want) << rule;
  }
}
