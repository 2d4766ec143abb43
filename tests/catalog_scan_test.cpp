/*
 * Runs the scan_catalog command against catalogues created on the spot and compares its reply, its
 * progress events and the number of photos stored. Small builders write the SQLite files, the
 * fixture gives each test a data directory of its own, and a sink collects the events. The cancel
 * flag is global to the process and shared with the command, so the tests raise it at chosen
 * moments: before a scan, while the catalogue is read, and while files are processed. A scan that
 * fails or is cancelled is expected to leave the store empty.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/table.h"
#include "core/cancel.h"
#include "core/commands.h"
#include "engine/store/database.h"
#include "support/image_fixtures.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using testing_support::ScopedEnv;
using testing_support::TempDir;
namespace images = testing_support::images;

// Keeps the payloads in the order they arrive and fails the test if an event has another name.
class RecordingSink : public core::EventSink {
 public:
  std::vector<Json> events;
  void emit(std::string_view name, const Json& payload) override {
    EXPECT_EQ(name, "catalog-scan-progress");
    events.push_back(payload);
  }
};

// A Lightroom CC cache whose assets table lists `paths` as they are.
void make_cc_cache(const fs::path& folder, const std::vector<std::string>& paths) {
  fs::create_directories(folder);
  sqlite3* db = nullptr;
  // A failed ASSERT in a helper leaves only the helper; the calling test goes on and fails later
  // on the missing catalogue.
  ASSERT_EQ(sqlite3_open((folder / "library.db").c_str(), &db), SQLITE_OK);
  // The column has no declared type, so values are stored just as they are bound. One transaction
  // around the inserts spares a commit per row, which matters for the lists of thousands of paths
  // below.
  sqlite3_exec(db, "CREATE TABLE assets (path); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO assets VALUES (?1)", -1, &st, nullptr);
  for (const auto& p : paths) {
    sqlite3_bind_text(st, 1, p.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    // A statement must be reset before it can take new bindings for the next row.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// A Lightroom Classic catalogue whose file table is a view over an unbounded query.
void make_endless_catalog(const fs::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The recursive query has no condition to end it, so reading this view to the end would never
  // finish. Creating it costs nothing, because a view is not evaluated until something selects
  // from it.
  EXPECT_EQ(sqlite3_exec(db, R"(
    CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);
    CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);
    INSERT INTO AgLibraryRootFolder VALUES (1, '/r/');
    INSERT INTO AgLibraryFolder VALUES (1, 1, 'f/');
    CREATE VIEW AgLibraryFile AS SELECT i AS id_local, 1 AS folder, 'x' || i AS baseName, 'jpg' AS extension
      FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n);)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// A catalogue of real tables whose join yields 25 million rows (5,000 files in each of 5,000 folders
// that share one id), none of them a photo: reading it in full would exceed the work budget.
void make_multiplying_catalog(const fs::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The id columns are not primary keys here, unlike in the endless catalogue, and that is what
  // lets 5,000 folders share the id 1. Each of the 5,000 files names folder 1 and so joins to all
  // of them.
  EXPECT_EQ(sqlite3_exec(db, R"(
    CREATE TABLE AgLibraryRootFolder (id_local, absolutePath);
    CREATE TABLE AgLibraryFolder (id_local, rootFolder, pathFromRoot);
    CREATE TABLE AgLibraryFile (id_local, folder, baseName, extension);
    INSERT INTO AgLibraryRootFolder VALUES (1, '/r/');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
      INSERT INTO AgLibraryFolder SELECT 1, 1, 'f' || i FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
      INSERT INTO AgLibraryFile SELECT i, 1, 'IMG_' || i, 'xmp' FROM n;)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// Events are compared as dumped text, so the keys have to stand here in the same order in which
// the command writes them.
Json progress(const char* phase, int processed, int total, int verified, int missing, int cloud) {
  return Json{{"phase", phase},       {"processed", processed}, {"total", total},
              {"verified", verified}, {"missing", missing},     {"cloud_skipped", cloud}};
}

class CatalogScan : public ::testing::Test {
 protected:
  // Two directories keep the store apart from the pictures and catalogues. `data` has to come
  // before `xdg`, which points the data directory at it.
  TempDir data;
  TempDir tmp;
  ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  RecordingSink sink;

  // Goes through the command table by name, so the dispatch and the argument names are tested
  // along with the scan.
  core::Reply scan(const std::string& kind, const std::string& path) {
    return commands::run("scan_catalog", {{"libraryType", kind}, {"catalogPath", path}}, sink);
  }
  std::uint64_t photo_count() {
    auto db = engine::database::open_photo_store();
    EXPECT_TRUE(db);
    auto n = db->get_photo_count();
    // A failed count returns 999, a number no test expects, so it cannot pass for an empty store
    // or for a single photo.
    return n ? *n : 999;
  }
};

TEST_F(CatalogScan, CountsPresentAndMissingAndStoresRepeatsOnce) {
  const std::string present = (tmp / "present.png").string();
  images::write_bytes(present, images::png(images::solid(6, 4, 1, 2, 3)));
  // Three rows but two distinct paths, one of them without a file.
  make_cc_cache(tmp / "cc", {present, (tmp / "missing.png").string(), present});
  core::set_scan_cancelled(true);  // a flag left over from an earlier run does not stop this one

  auto r = scan("lightroom_cc", (tmp / "cc").string());
  ASSERT_TRUE(r) << r.error();
  // A repeated row is the same photo: it is found, and stored, once.
  EXPECT_EQ(r->dump(), R"({"images_found":1,"missing_count":1,"cloud_skipped":0})");
  ASSERT_EQ(sink.events.size(), 3u);
  EXPECT_EQ(sink.events[0].dump(), progress("reading", 0, 0, 0, 0, 0).dump());
  EXPECT_EQ(sink.events[1].dump(), progress("processing", 0, 3, 0, 0, 0).dump());
  // The total counts rows while `verified` counts different photos, so 1 verified and 1 missing do
  // not add up to 3: the repeated row is in neither.
  EXPECT_EQ(sink.events[2].dump(), progress("saving", 3, 3, 1, 1, 0).dump());
  EXPECT_EQ(photo_count(), 1u);
}

// Rows naming one file in other words (dots, double slashes, links, hard links) give one record,
// under the file's canonical path; a missing row still counts once per row.
TEST_F(CatalogScan, OneFileNamedManyWaysIsOnePhoto) {
  // The record is expected under the canonical path, so any link in the temporary directory's own
  // path must be resolved before comparing.
  const fs::path dir = fs::canonical(tmp.path());
  const std::string file = (dir / "a.jpg").string();
  images::write_bytes(file, images::jpeg(images::gradient(8, 6)));
  fs::create_symlink(file, dir / "link.jpg");
  // Resolving a path does not reveal a hard link, since both names are equally real. This row is
  // recognised only if the files themselves are compared.
  fs::create_hard_link(file, dir / "hard.jpg");
  const std::string d = dir.string();
  // Six names for one picture and two rows for a file that is not there. The folder "sub" does not
  // exist either, so the row through it is found only if the dots are resolved in the text of the
  // path. The plain spelling is not first, so the stored path cannot simply be that of the first
  // row.
  const std::vector<std::string> spellings = {
      d + "/./a.jpg", file, d + "/sub/../a.jpg", d + "//a.jpg", d + "/link.jpg", d + "/hard.jpg",
      d + "/gone.jpg", d + "/gone.jpg"};
  make_cc_cache(tmp / "cc", spellings);
  auto r = scan("lightroom_cc", (tmp / "cc").string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"images_found":1,"missing_count":2,"cloud_skipped":0})");
  // The 8 rows are 6 spellings counted as one photo and 2 missing rows counted one by one.
  EXPECT_EQ(sink.events.back().dump(), progress("saving", 8, 8, 1, 2, 0).dump());
  auto db = engine::database::open_photo_store();
  ASSERT_TRUE(db);
  EXPECT_EQ(*db->get_paths_in_folder(""), std::vector<std::string>{file});

  // Thousands of rows naming one file, across several chunks, still make one photo.
  make_cc_cache(tmp / "many", std::vector<std::string>(3000, d + "/./a.jpg"));
  sink.events.clear();
  r = scan("lightroom_cc", (tmp / "many").string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"images_found":1,"missing_count":0,"cloud_skipped":0})");
  EXPECT_EQ(photo_count(), 1u);
}

TEST_F(CatalogScan, FailuresAfterTheStoreWasEmptied) {
  const std::string present = (tmp / "present.png").string();
  images::write_bytes(present, images::png(images::solid(6, 4, 1, 2, 3)));
  make_cc_cache(tmp / "cc", {present});
  make_cc_cache(tmp / "gone", {(tmp / "nothing-here.jpg").string()});
  make_endless_catalog(tmp / "endless.lrcat");
  struct Case {
    std::string kind, path, error;  // an empty error: success with no record
  };
  // The first case succeeds with nothing found. The others fail in turn on a library type that
  // differs only in case, on a folder without any of the three database names, and on a file table
  // that is really a view.
  const Case cases[] = {
      {"lightroom_cc", (tmp / "gone").string(), ""},
      {"LIGHTROOM_CC", (tmp / "cc").string(), "Unknown library type: LIGHTROOM_CC"},
      {"windows_photos", (tmp / "cc").string(), "Windows Photos database not found. Searched: " +
                                                   (tmp / "cc/MediaDb.v1.sqlite").string() + ", " +
                                                   (tmp / "cc/MediaDb.sqlite").string() + ", " +
                                                   (tmp / "cc/MediaDb.v2.sqlite").string()},
      {"lightroom_classic", (tmp / "endless.lrcat").string(),
       "Failed to query Lightroom catalog. Error: AgLibraryFile is not a plain table. The catalog format may be "
       "incompatible or corrupted."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Puts one record in the store before each case; without it the count of 0 at the end would
    // say nothing about the store having been emptied.
    ASSERT_TRUE(scan("lightroom_cc", (tmp / "cc").string()));
    ASSERT_EQ(photo_count(), 1u);
    sink.events.clear();
    auto r = scan(c.kind, c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->dump(), R"({"images_found":0,"missing_count":1,"cloud_skipped":0})");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      // These errors come up before any file is processed, so the reading event is the only one.
      ASSERT_EQ(sink.events.size(), 1u);
      EXPECT_EQ(sink.events[0]["phase"], "reading");
    }
    EXPECT_EQ(photo_count(), 0u);
  }
}

// cancel_scan arriving as the catalogue is being read stops the read at once.
TEST_F(CatalogScan, CancelStopsReadingTheCatalogue) {
  // Made of real tables, so it is not refused like the endless catalogue and the scan actually
  // starts on its long read.
  make_multiplying_catalog(tmp / "many.lrcat");
  class CancellingSink : public RecordingSink {
   public:
    void emit(std::string_view name, const Json& payload) override {
      RecordingSink::emit(name, payload);
      // The flag has to go up during the scan, because one raised beforehand does not stop it.
      // emit is called from within the command, so the flag is already set when the scan carries
      // on after announcing the read. The base class records the event first, so it can still be
      // counted.
      if (payload["phase"] == "reading") core::set_scan_cancelled(true);
    }
  } cancelling;
  auto r = commands::run("scan_catalog", {{"libraryType", "lightroom_classic"},
                                              {"catalogPath", (tmp / "many.lrcat").string()}}, cancelling);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CANCELLED");
  // No processing event followed, so the scan ended while it was still reading.
  EXPECT_EQ(cancelling.events.size(), 1u);
}

// The second chunk holds 500 RAW-like files, each with a preview to decode; the first of them to be
// opened (seen through inotify) raises the cancel flag while that chunk still has most of its work.
TEST_F(CatalogScan, CancelDuringTheSecondChunkStoresNothing) {
  const std::string present = (tmp / "present.png").string();
  images::write_bytes(present, images::png(images::solid(6, 4, 1, 2, 3)));
  const fs::path second = tmp / "second";
  fs::create_directories(second);
  const auto raw = images::raw_like({}, {images::jpeg(images::pattern(320, 240))});
  std::vector<std::string> paths;
  // Row 0 is a real picture, rows 1 to 499 are missing, rows 500 to 999 are the RAW-like files,
  // and rows 1000 to 1233 are missing again. The first chunk thus holds a photo that would show up
  // in the store if chunks were saved one at a time.
  for (int i = 0; i < 1234; ++i) {
    std::string p = (tmp / ("m" + std::to_string(i) + ".jpg")).string();
    if (i == 0) p = present;
    if (i >= 500 && i < 1000) {
      p = (second / ("r" + std::to_string(i) + ".cr2")).string();
      images::write_bytes(p, raw);
    }
    paths.push_back(p);
  }
  make_cc_cache(tmp / "cc", paths);

  // The watch starts only after the files are written, since writing opens them too and would
  // raise the flag before the scan. It covers the folder `second` alone, so the picture in the
  // first chunk does not trigger it.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, second.c_str(), IN_OPEN), 0);
  std::thread gate([&] {
    pollfd pfd{watch, POLLIN, 0};
    // The limit of 60 seconds lets the thread end even if none of the files is opened. The flag
    // then stays down and the check for CANCELLED fails, where an endless wait would block the
    // join.
    if (::poll(&pfd, 1, 60'000) == 1) core::set_scan_cancelled(true);
  });
  auto r = scan("lightroom_cc", (tmp / "cc").string());
  // Joined before the descriptor is closed, as the thread polls it, and before any ASSERT can
  // leave the test, because destroying a running std::thread ends the process.
  gate.join();
  ::close(watch);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CANCELLED");
  // Reading and the start of processing, but no saving event.
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[1].dump(), progress("processing", 0, 1234, 0, 0, 0).dump());
  EXPECT_EQ(photo_count(), 0u);
}

TEST_F(CatalogScan, SpecialFilesNamedLikePhotosDoNotBlockTheScan) {
  // If one of these files blocked the scan, the test would hang and no expectation would be
  // reached, so a watchdog guards the whole run.
  testing_support::Watchdog watchdog("scan_catalog over special files");
  const std::string present = (tmp / "present.png").string();
  images::write_bytes(present, images::png(images::solid(6, 4, 1, 2, 3)));
  std::vector<std::string> paths = {present};
  // Several suffixes are used because the extension can decide how a file is read, and no format's
  // path may block.
  for (const char* suffix : {".jpg", ".tif", ".png", ".cr2", ".heic"})
    for (const auto& special : testing_support::make_special_files(tmp.path(), suffix)) paths.push_back(special.path);
  make_cc_cache(tmp / "cc", paths);
  auto r = scan("lightroom_cc", (tmp / "cc").string());
  ASSERT_TRUE(r) << r.error();
  // Only the picture is a photo file; the others are missing, not stored as photos.
  EXPECT_EQ((*r)["images_found"].get<std::size_t>(), 1u);
  // Taken from the list's length, so it holds however many special files the helper makes for a
  // suffix; the one subtracted is the picture.
  EXPECT_EQ((*r)["missing_count"].get<std::size_t>(), paths.size() - 1);
  EXPECT_EQ(photo_count(), 1u);
}

}  // namespace
