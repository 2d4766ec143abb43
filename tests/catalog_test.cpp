/*
 * Checks that photo catalogues are read into exact lists of paths or media identifiers, and that
 * unusable ones give exact error texts. Tests that need a catalogue write one with SQL into a
 * temporary folder, close it, and then run the reader on the finished file. Results are flattened
 * to text by result_text or joined, so one comparison covers content, order and failure alike.
 * Rows that must be dropped sit beside rows that must survive, so a filter that is too loose or
 * too strict changes the text. Several fixtures hold queries without end, so a reader that wrongly
 * runs them hangs instead of failing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/media_ids.h"
#include "library/parsers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using library::parsers::PathList;
using library::types::LibraryType;
using testing_support::TempDir;
using testing_support::write_file;

// Builds a SQLite file from a script; the catalogues under test are made here from scratch.
void make_db(const fs::path& p, const std::string& sql) {
  // Lets callers name a database several folders deep, such as database/Photos.sqlite inside a
  // library that does not exist yet.
  fs::create_directories(p.parent_path());
  sqlite3* db = nullptr;
  // ASSERT macros return from the enclosing function, so this helper has to return void. A failure
  // here ends only the helper: the test is marked failed but carries on with whatever file there
  // is.
  ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied because sqlite3_free releases the buffer. The connection is closed
  // before the result is asserted, so a failing script does not leave it open either.
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// An empty list gives an empty string, while a failure gives "error: " and its text, so the two
// cannot be confused in a comparison.
std::string result_text(const core::Result<PathList>& r) {
  if (!r) return "error: " + r.error();
  std::string out;
  for (const auto& p : *r) out += p + "\n";
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& p : v) out += p + "\n";
  return out;
}

// The columns other than the key declare no type, so SQLite stores what it is given: the number 7
// stays an integer and an X'..' literal stays a blob. The tests need this to plant values that are
// not text. Rows may leave out Z_PK, which SQLite then numbers itself.
const char* kAssetTable = R"(
  CREATE TABLE %T (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND,
                   ZLOCALIDENTIFIER, ZUUID);)";

// Swaps the two characters of %T for the table name. The template must keep its marker: without it
// find returns npos and replace throws.
std::string asset_table(const std::string& name) {
  std::string s = kAssetTable;
  s.replace(s.find("%T"), 2, name);
  return s;
}

// ---- Photos library ----

TEST(PhotosReader, KeepsLiveImageRowsOfTheFirstTableThatHasThem) {
  TempDir tmp;
  const std::string lib = (tmp / "My.photoslibrary").string();
  // Each rejected row breaks one rule: trashed state 1, kind 1, a video ending, a directory or
  // name that is not text, an absolute directory or name, or a directory that climbs out.
  // 'A/../../..' goes down one folder and up three, ending two above the base. two.HEIC shows that
  // a capital ending passes. ZGENERICASSET yields photos, so never.jpg from ZASSET must not
  // appear.
  make_db(lib + "/database/Photos.sqlite",
          asset_table("ZGENERICASSET") + asset_table("ZASSET") + R"(
    INSERT INTO ZGENERICASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND) VALUES
      ('A', 'one.jpg', 0, 0),
      ('A', 'trashed.jpg', 1, 0),
      ('A', 'video-kind.jpg', 0, 1),
      ('A', 'clip.mov', 0, 0),
      (7, 'number-dir.jpg', 0, 0),
      ('A', X'61622E6A7067', 0, 0),
      ('/etc', 'abs-dir.jpg', 0, 0),
      ('../..', 'climb.jpg', 0, 0),
      ('A/../../..', 'climb2.jpg', 0, 0),
      ('A', '/abs-name.jpg', 0, 0),
      ('B', 'two.HEIC', 0, 0);
    INSERT INTO ZASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND) VALUES ('Z', 'never.jpg', 0, 0);
  )");
  // Without an originals folder the files are looked for under Masters.
  EXPECT_EQ(result_text(library::parsers::extract_library_paths(LibraryType::PhotosApp, lib)),
            lib + "/Masters/A/one.jpg\n" + lib + "/Masters/B/two.HEIC\n");
  // The same database now resolves to originals, as the base folder is chosen by what exists on
  // disk at the time of the call. The slash added to the library path must not show up doubled in
  // the results.
  fs::create_directories(lib + "/originals");
  EXPECT_EQ(result_text(library::parsers::extract_library_paths(LibraryType::PhotosApp, lib + "/")),
            lib + "/originals/A/one.jpg\n" + lib + "/originals/B/two.HEIC\n");
}

TEST(PhotosReader, FallsBackToZassetThenRkMasterAndPhotosDb) {
  TempDir tmp;
  const std::string lib = (tmp / "Old.photoslibrary").string();
  // There is no Photos.sqlite here, so photos.db has to be found. ZASSET exists but holds only a
  // video, which must not end the search, and RKMaster comes next. Of its seven rows, the trashed,
  // NULL, numeric, absolute and climbing ones drop out, leaving a.jpg and e.nef.
  make_db(lib + "/database/photos.db",
          asset_table("ZASSET") + R"(
    INSERT INTO ZASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND) VALUES ('A', 'm.mov', 0, 0);
    CREATE TABLE RKMaster (imagePath, isInTrash);
    INSERT INTO RKMaster VALUES ('2019/a.jpg', 0), ('2019/b.jpg', 1), (NULL, 0), (3, 0),
                                ('/abs/c.jpg', 0), ('../d.jpg', 0), ('2019/e.nef', 0);
  )");
  EXPECT_EQ(result_text(library::parsers::extract_library_paths(LibraryType::PhotosApp, lib)),
            lib + "/Masters/2019/a.jpg\n" + lib + "/Masters/2019/e.nef\n");

  const std::string lib2 = (tmp / "Z.photoslibrary").string();
  // ZGENERICASSET exists without rows. An empty table has to count like a missing one, or z.png in
  // ZASSET would never be reached.
  make_db(lib2 + "/database/Photos.sqlite", asset_table("ZGENERICASSET") + asset_table("ZASSET") + R"(
    INSERT INTO ZASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND) VALUES ('Q', 'z.png', 0, 0);)");
  EXPECT_EQ(result_text(library::parsers::extract_library_paths(LibraryType::PhotosApp, lib2)),
            lib2 + "/Masters/Q/z.png\n");
}

// ---- Lightroom Classic ----

const char* kLightroomSchema = R"(
  CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);
  CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);
  CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, extension);)";

// Nine files, of which exactly three give a path; tests that use this catalogue rely on that count
// and on the order of the ids.
void make_lightroom_catalog(const fs::path& p) {
  // Slashes vary on purpose: '/Volumes/Photos/' with '/2021/' must join with a single slash, and
  // '/Volumes/Other' with an empty folder must gain one. The other six files fail through an xmp
  // or mov ending, a folder whose root 99 does not exist, a numeric base name, a numeric folder
  // path, or a NULL extension.
  make_db(p, std::string(kLightroomSchema) + R"(
    INSERT INTO AgLibraryRootFolder VALUES (1, '/Volumes/Photos/'), (2, '/Volumes/Other');
    INSERT INTO AgLibraryFolder VALUES (10, 1, '2021/Trip/'), (11, 1, '/2021/'), (12, 2, ''),
                                       (13, 99, 'orphan/'), (14, 2, 7);
    INSERT INTO AgLibraryFile VALUES
      (1, 10, 'IMG_0001', 'CR2'),
      (2, 11, 'IMG_0002', 'CR2'),
      (3, 12, 'IMG_0003', 'JPG'),
      (4, 10, 'IMG_0001', 'xmp'),
      (5, 10, 'IMG_0004', 'mov'),
      (6, 13, 'lost', 'jpg'),
      (7, 10, 42, 'jpg'),
      (8, 14, 'numeric-folder', 'jpg'),
      (9, 10, 'no-ext', NULL);)");
}

TEST(LightroomClassicReader, JoinsRootsFoldersAndFiles) {
  TempDir tmp;
  const auto cat = tmp / "Main.lrcat";
  make_lightroom_catalog(cat);
  EXPECT_EQ(result_text(library::parsers::extract_library_paths(LibraryType::LightroomClassic, cat.string())),
            "/Volumes/Photos/2021/Trip/IMG_0001.CR2\n"
            "/Volumes/Photos/2021/IMG_0002.CR2\n"
            "/Volumes/Other/IMG_0003.JPG\n");
}

// ---- Lightroom CC ----

TEST(LightroomCcSearch, FindsEachCandidateDirectlyOrOneLevelDown) {
  // No row of photos is usable: NULL, a number and a text file. The reader has to move on to
  // assets, past the images table this script never creates. Relative paths come back as stored,
  // so rel/a.jpg gains no folder in front.
  const std::string cc_rows = R"(
    CREATE TABLE photos (localPath);
    INSERT INTO photos VALUES (NULL), (5), ('notes.txt');
    CREATE TABLE assets (path);
    INSERT INTO assets VALUES ('rel/a.jpg'), ('/abs/b.DNG'), ('c.xmp');)";
  const std::string expected_cc = "rel/a.jpg\n/abs/b.DNG\n";
  const std::string expected_classic =
      "/Volumes/Photos/2021/Trip/IMG_0001.CR2\n/Volumes/Photos/2021/IMG_0002.CR2\n/Volumes/Other/IMG_0003.JPG\n";
  struct Case {
    const char* relative_db;  // where the database lies below the chosen folder
    bool classic;
  };
  // The list mixes names at the top, the same names one folder down, and names such as
  // other-name.db and x.lrcat that can only be found by their ending.
  const Case cases[] = {
      {"Lightroom Catalog.lrcat", true}, {"catalog.lrcat", true}, {"lightroom.db", false},
      {"library.db", false},             {"Lightroom.db", false}, {"sub/catalog.lrcat", true},
      {"sub/library.db", false},         {"other-name.db", false}, {"x.lrcat", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative_db);
    // A new folder for each case keeps the database of an earlier case from being found in place
    // of the one under test.
    TempDir tmp;
    const auto db = tmp / c.relative_db;
    if (c.classic) make_lightroom_catalog(db);
    else make_db(db, cc_rows);
    // The kind stays LightroomCc even when the file holds the classic tables, so those cases also
    // show that the search reads a classic catalogue with the classic join.
    EXPECT_EQ(result_text(library::parsers::extract_library_paths(LibraryType::LightroomCc, tmp.path().string())),
              c.classic ? expected_classic : expected_cc);
  }
}

TEST(LightroomCcSearch, TriesTheThreeTablesInOrder) {
  TempDir tmp;
  // The only row of photos is a text file, so images is tried next. Casting a blob to text keeps
  // the bytes after the NUL, which could not be written straight into this script because
  // sqlite3_exec stops reading at a NUL.
  make_db(tmp / "lightroom.db", R"(
    CREATE TABLE photos (localPath); INSERT INTO photos VALUES ('only.txt');
    CREATE TABLE images (filePath);
    -- '/etc/hosts' NUL '.jpg': a file call would act on /etc/hosts.
    INSERT INTO images VALUES ('/x/img.webp'), (NULL), (CAST(X'2F6574632F686F737473002E6A7067' AS TEXT));)");
  EXPECT_EQ(result_text(library::parsers::extract_library_paths(LibraryType::LightroomCc, tmp.path().string())),
            "/x/img.webp\n");
}

// ---- every error text ----

TEST(CatalogReaders, ErrorTexts) {
  TempDir tmp;
  const std::string root = tmp.path().string();
  make_db(tmp / "empty.lrcat", "CREATE TABLE unrelated (x);");
  // All three tables are there but empty, so the query succeeds and the error has to come from the
  // empty result.
  make_db(tmp / "nophotos.lrcat", kLightroomSchema);
  // The schema page stays readable, so the statement prepares; every table page is garbage.
  make_lightroom_catalog(tmp / "corrupt.lrcat");
  {
    std::string bytes = testing_support::read_file(tmp / "corrupt.lrcat");
    // SQLite pages are 4096 bytes by default, so the overwrite starts exactly at the second page.
    // With a single page nothing would be damaged, and the case would test an intact catalogue.
    ASSERT_GT(bytes.size(), 4096u);
    std::fill(bytes.begin() + 4096, bytes.end(), '\xff');
    write_file(tmp / "corrupt.lrcat", bytes);
  }
  // The one row is live but a video, so the table is read without trouble and still yields no
  // photo.
  make_db(tmp / "nophotos.photoslibrary/database/Photos.sqlite",
          asset_table("ZASSET") + "INSERT INTO ZASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND) VALUES ('A','m.mov',0,0);");
  fs::create_directories(tmp / "dir.photoslibrary/database/Photos.sqlite");  // a folder, not a file
  make_db(tmp / "ccempty/lightroom.db", "CREATE TABLE photos (localPath);");
  fs::create_directories(tmp / "nocc/sub");
  write_file(tmp / "nocc/readme.txt", "x");
  fs::create_directories(tmp / "win-empty");
  // These three files are empty because only their names and places matter: once one is found, the
  // expected answer is the platform message. win-empty has none and gets the list of searched
  // paths instead.
  write_file(tmp / "win-shared/shared.sqlite", "");
  write_file(tmp / "win-local/LocalState/MediaDb.v1.sqlite", "");
  write_file(tmp / "win-any/whatever.sqlite", "");

  struct Case {
    LibraryType kind;
    std::string path;
    std::string error;
  };
  // The Lightroom texts tell the stages apart: a missing table stops the query before it runs,
  // while damaged pages are met only as rows are read, hence "Query failed".
  const Case cases[] = {
      {LibraryType::LightroomClassic, root + "/missing.lrcat", "Lightroom catalog not found: " + root + "/missing.lrcat"},
      {LibraryType::LightroomClassic, root + "/empty.lrcat",
       "Failed to query Lightroom catalog. Error: no such table: AgLibraryFile. The catalog format may be "
       "incompatible or corrupted."},
      {LibraryType::LightroomClassic, root + "/corrupt.lrcat", "Query failed: database disk image is malformed"},
      {LibraryType::LightroomClassic, root + "/nophotos.lrcat",
       "No photos found in Lightroom catalog. The catalog may be empty or use an unsupported format."},
      {LibraryType::PhotosApp, root + "/none.photoslibrary",
       "Photos database not found at: " + root + "/none.photoslibrary/database/Photos.sqlite"},
      {LibraryType::PhotosApp, root + "/nophotos.photoslibrary",
       "No photos found. The Photos library format may be unsupported for this macOS version."},
      {LibraryType::PhotosApp, root + "/dir.photoslibrary",
       "Failed to open database: disk I/O error"},
      {LibraryType::LightroomCc, root + "/nocc",
       "Lightroom CC database not found. Make sure Lightroom CC is installed and has synced photos locally."},
      {LibraryType::LightroomCc, root + "/ccempty",
       "Unable to read Lightroom CC library. The local cache may not contain synced photos."},
      {LibraryType::WindowsPhotos, root + "/win-empty",
       "Windows Photos database not found. Searched: " + root + "/win-empty/MediaDb.v1.sqlite, " + root +
           "/win-empty/MediaDb.sqlite, " + root + "/win-empty/MediaDb.v2.sqlite"},
      {LibraryType::WindowsPhotos, root + "/win-shared", "Windows Photos only available on Windows"},
      {LibraryType::WindowsPhotos, root + "/win-local", "Windows Photos only available on Windows"},
      {LibraryType::WindowsPhotos, root + "/win-any", "Windows Photos only available on Windows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The table holds the bare message and the prefix is added here, so a read that succeeds can
    // never match.
    EXPECT_EQ(result_text(library::parsers::extract_library_paths(c.kind, c.path)), "error: " + c.error);
  }
}

// Another program holding the catalogue is a lock, not an empty catalogue.
TEST(CatalogReaders, ReportsALockHeldElsewhere) {
  TempDir tmp;
  const auto cat = tmp / "Busy.lrcat";
  make_lightroom_catalog(cat);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(cat.c_str(), &holder), SQLITE_OK);
  // EXCLUSIVE takes the lock at once. A plain BEGIN waits for the first statement that needs the
  // file and would leave it unlocked.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto r = library::parsers::extract_lightroom_classic_paths(cat.string());
  // The Photos reader is given a Lightroom file on purpose: the lock must be reported before the
  // absence of its own tables can matter.
  auto photos = library::parsers::extract_photos_from_sqlite(cat.string(), tmp.path().string());
  // Both results are already stored, so the lock can be released before any check runs.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(result_text(r), "error: Database is locked. Please close the application and try again.");
  EXPECT_EQ(result_text(photos), "error: Database is locked. Please close the application and try again.");
  // The kind is asked for only on a failure. A read that wrongly succeeded has already been caught
  // by the text checks above.
  for (const auto* failed : {&r, &photos})
    if (!*failed) EXPECT_EQ(failed->kind(), core::ErrorKind::Locked);
}

TEST(CatalogReaders, OpeningAMissingFileNeverCreatesIt) {
  TempDir tmp;
  const std::string p = (tmp / "none.sqlite").string();
  auto db = library::parsers::open_database_readonly(p);
  EXPECT_EQ(db ? "ok" : db.error(), "Unable to open database file: " + p);
  // SQLite's default way of opening may create a missing file, so the error text alone would not
  // show that the folder was left untouched.
  EXPECT_FALSE(fs::exists(p));
}

// A FIFO named like a catalogue would block SQLite's open for ever; a device would be read.
TEST(CatalogReaders, FifosAndDevicesAreNotOpened) {
  TempDir tmp;
  const std::string fifo = (tmp / "fifo.lrcat").string(), zero = (tmp / "zero.lrcat").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The device is reached through a symbolic link, so that it too carries a catalogue's ending.
  // Reading /dev/zero would never come to an end of file.
  fs::create_symlink("/dev/zero", zero);
  for (const std::string& p : {fifo, zero}) {
    auto db = library::parsers::open_database_readonly(p);
    EXPECT_EQ(db ? "ok" : db.error(), "Unable to open database file: " + p);
  }
}

// A name that looks like a URI is still the file of that name, not a database with options.
TEST(CatalogReaders, NamesThatLookLikeUrisAreFiles) {
  TempDir tmp;
  const auto previous = fs::current_path();
  // Only a relative name can begin with "file:", so the working folder has to be the one holding
  // the catalogue. The setting belongs to the whole process and is put back before the check.
  fs::current_path(tmp.path());
  const std::string name = "file:Main.lrcat?mode=memory";
  make_lightroom_catalog(tmp / name);
  auto r = library::parsers::extract_lightroom_classic_paths(name);
  fs::current_path(previous);
  // Three is the number of good files in make_lightroom_catalog. Read as a URI, the name would ask
  // for an empty in-memory database, and the count would be 0.
  EXPECT_EQ(r ? r->size() : 0u, 3u) << (r ? "" : r.error());
}

TEST(CatalogReaders, CatalogueIsNeverWritten) {
  TempDir tmp;
  const auto cat = tmp / "Main.lrcat";
  make_lightroom_catalog(cat);
  const auto before = fs::last_write_time(cat);
  auto db = library::parsers::open_database_readonly(cat.string());
  ASSERT_TRUE(db);
  // The statement is valid and the table exists, so only the way the connection was opened can
  // make it fail.
  EXPECT_NE(sqlite3_exec(db->handle(), "DELETE FROM AgLibraryFile", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(fs::last_write_time(cat), before);
  // SQLite puts its rollback journal beside the database under this name when it starts to write.
  EXPECT_FALSE(fs::exists(tmp / "Main.lrcat-journal"));
}

// An unbounded query: every read of a view built on it would run for ever.
const char* kEndlessRows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n";

// Creating a view only stores its text, so the fixture is built at once although reading the view
// would not end. The columns argument may use i, which counts 1, 2, 3 and so on: "i || '.jpg'"
// gives 1.jpg, 2.jpg. The closing semicolon lets callers append more SQL.
std::string endless_view(const std::string& name, const std::string& columns) {
  return "CREATE VIEW " + name + " AS SELECT " + columns + " FROM (" + kEndlessRows + ");";
}

// Only plain tables are read: views, virtual tables and computed columns are refused or passed over
// like a missing table, and none of them keeps a reader busy.
TEST(CatalogReaders, ReadPlainTablesOnly) {
  TempDir tmp;
  const std::string root = tmp.path().string();
  const std::string refused = "error: Failed to query Lightroom catalog. Error: %T is not a plain table. "
                              "The catalog format may be incompatible or corrupted.";
  auto refusal = [&](const std::string& table) {
    std::string s = refused;
    return s.replace(s.find("%T"), 2, table);
  };
  // Together these three pieces form a sound catalogue with the single photo /r/f/a.jpg. Each
  // Lightroom fixture below swaps one piece for something else, so the refusal must name exactly
  // that table.
  const std::string lr_root = "CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);"
                              "INSERT INTO AgLibraryRootFolder VALUES (1, '/r/');";
  const std::string lr_folder = "CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);"
                                "INSERT INTO AgLibraryFolder VALUES (1, 1, 'f/');";
  const std::string lr_file = "CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, extension);"
                              "INSERT INTO AgLibraryFile VALUES (1, 1, 'a', 'jpg');";
  make_db(tmp / "view.lrcat",
          lr_root + lr_folder + endless_view("AgLibraryFile", "i AS id_local, 1 AS folder, 'x' || i AS baseName, 'jpg' AS extension"));
  make_db(tmp / "virtual.lrcat",
          lr_file + lr_folder + "CREATE VIRTUAL TABLE AgLibraryRootFolder USING fts4(id_local, absolutePath);");
  // The insert names its columns because a computed column cannot be given a value. Here the query
  // needs pathFromRoot, so the whole table is refused.
  make_db(tmp / "computed.lrcat",
          lr_root + lr_file + "CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, "
                              "pathFromRoot AS ('f/' || rootFolder));"
                              "INSERT INTO AgLibraryFolder (id_local, rootFolder) VALUES (1, 1);");
  // A computed column the query does not name, and another table's view, change nothing.
  make_db(tmp / "harmless.lrcat",
          lr_root + lr_folder + endless_view("Other", "i") +
              "CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, extension, "
              "note AS (baseName || '!'));"
              "INSERT INTO AgLibraryFile (id_local, folder, baseName, extension) VALUES (1, 1, 'a', 'jpg');");
  const std::string photos = root + "/P.photoslibrary";
  // The view stands in the table that is tried first. It has to be passed over so that b.jpg is
  // found in ZASSET.
  make_db(photos + "/database/Photos.sqlite",
          endless_view("ZGENERICASSET", "'A' AS ZDIRECTORY, i || '.jpg' AS ZFILENAME, 0 AS ZTRASHEDSTATE, 0 AS ZKIND") +
              asset_table("ZASSET") +
              "INSERT INTO ZASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND) VALUES ('B', 'b.jpg', 0, 0);");
  const std::string photos_none = root + "/N.photoslibrary";
  make_db(photos_none + "/database/Photos.sqlite", endless_view("RKMaster", "i || '.jpg' AS imagePath, 0 AS isInTrash"));
  make_db(tmp / "cc/library.db", endless_view("photos", "i || '.jpg' AS localPath") +
                                     "CREATE TABLE assets (path); INSERT INTO assets VALUES ('/c/d.jpg');");

  struct Case {
    LibraryType kind;
    std::string path;
    std::string expected;
  };
  // The classic reader needs all three tables and so reports the one it refuses. The Photos and CC
  // readers have other tables to try, so they go on and fail only when none gives a photo.
  const Case cases[] = {
      {LibraryType::LightroomClassic, root + "/view.lrcat", refusal("AgLibraryFile")},
      {LibraryType::LightroomClassic, root + "/virtual.lrcat", refusal("AgLibraryRootFolder")},
      {LibraryType::LightroomClassic, root + "/computed.lrcat", refusal("AgLibraryFolder")},
      {LibraryType::LightroomClassic, root + "/harmless.lrcat", "/r/f/a.jpg\n"},
      {LibraryType::PhotosApp, photos, photos + "/Masters/B/b.jpg\n"},
      {LibraryType::PhotosApp, photos_none,
       "error: No photos found. The Photos library format may be unsupported for this macOS version."},
      {LibraryType::LightroomCc, root + "/cc", "/c/d.jpg\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(result_text(library::parsers::extract_library_paths(c.kind, c.path)), c.expected);
  }
}

// Real tables can still multiply rows: 300 files joined with 300 folders of one id give 90,000 rows.
void make_multiplying_catalog(const fs::path& p) {
  // id_local is a plain column here, since a primary key would reject 300 folders that all have id
  // 1. Every file points at folder 1 and so matches each of them.
  make_db(p, R"(
    CREATE TABLE AgLibraryRootFolder (id_local, absolutePath);
    CREATE TABLE AgLibraryFolder (id_local, rootFolder, pathFromRoot);
    CREATE TABLE AgLibraryFile (id_local, folder, baseName, extension);
    INSERT INTO AgLibraryRootFolder VALUES (1, '/r/');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
      INSERT INTO AgLibraryFolder SELECT 1, 1, 'f' || i FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
      INSERT INTO AgLibraryFile SELECT i, 1, 'IMG_' || i, 'jpg' FROM n;)");
}

TEST(CatalogReaders, AWorkBudgetAndTheCancelFlagStopEveryReader) {
  TempDir tmp;
  make_multiplying_catalog(tmp / "many.lrcat");
  make_db(tmp / "P.photoslibrary/database/Photos.sqlite",
          asset_table("ZASSET") + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                  "INSERT INTO ZASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND) "
                                  "SELECT 'A', i || '.jpg', 0, 0 FROM n;");
  make_db(tmp / "cc/library.db", "CREATE TABLE images (filePath);"
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                 "INSERT INTO images SELECT '/p/' || i || '.jpg' FROM n;");
  const std::atomic<bool> cancelled{true};
  // A flag that is present but not raised must not disturb a read; the full reads below run with
  // it.
  const std::atomic<bool> running{false};
  struct Case {
    LibraryType kind;
    const char* path;
    std::size_t paths;  // read in full
  };
  const Case cases[] = {
      {LibraryType::LightroomClassic, "many.lrcat", 90000},
      {LibraryType::PhotosApp, "P.photoslibrary", 20000},
      {LibraryType::LightroomCc, "cc", 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = (tmp / c.path).string();
    auto full = library::parsers::extract_library_paths(c.kind, path, {&running});
    EXPECT_EQ(full ? full->size() : 0u, c.paths) << (full ? "" : full.error());
    // The limit must stop even the readers that return 20,000 paths, although 50,000 is the larger
    // number: work is counted in something finer than paths. With no limit given, as in the full
    // read above, 90,000 paths must still get through.
    auto over = library::parsers::extract_library_paths(c.kind, path, {nullptr, 50'000});
    EXPECT_EQ(over ? "read" : over.error(), "The catalog takes too much work to read. It may be corrupted.");
    // The flag is raised before the read begins, so the answer has to be CANCELLED and not a
    // partial list.
    auto stopped = library::parsers::extract_library_paths(c.kind, path, {&cancelled});
    EXPECT_EQ(stopped ? "read" : stopped.error(), "CANCELLED");
  }
}

TEST(CatalogReaders, ImageExtensionTest) {
  // Case is ignored and a name may consist of the ending alone.
  for (const char* yes : {"IMG.JPEG", "a.jpg", "x/y.Cr3", ".png", "a.raf"})
    EXPECT_TRUE(library::parsers::is_image_extension(yes)) << yes;
  // Only the last ending counts, so a sidecar such as IMG.jpg.xmp is no image, and "jpg" without a
  // dot has no ending at all.
  for (const char* no : {"IMG.jpg.xmp", "jpg", "a.nrw", "a.rwl", "a.mov", ""})
    EXPECT_FALSE(library::parsers::is_image_extension(no)) << no;
}

// ---- media identifiers ----

TEST(MediaIds, ResolvesTheLibraryPackage) {
  using library::parsers::resolve_photos_library_path;
  EXPECT_EQ(resolve_photos_library_path("/u/Pictures/Photos Library.photoslibrary/originals/A/x.heic"),
            "/u/Pictures/Photos Library.photoslibrary");
  EXPECT_EQ(resolve_photos_library_path("C:\\P\\L.photoslibrary\\originals\\x.jpg"), "C:\\P\\L.photoslibrary");
  // The path is cut right after ".photoslibrary" whatever follows, even when no separator does.
  // The match is case-sensitive, as the last check shows.
  EXPECT_EQ(resolve_photos_library_path("/a/b.photoslibraryX/c"), "/a/b.photoslibrary");
  EXPECT_FALSE(resolve_photos_library_path("/u/Pictures/x.jpg"));
  EXPECT_FALSE(resolve_photos_library_path("/u/L.PhotosLibrary/x.jpg"));
}

TEST(MediaIds, LooksUpIdentifiersInPathOrder) {
  TempDir tmp;
  const std::string lib = (tmp / "L.photoslibrary").string();
  fs::create_directories(lib + "/originals");
  // A local identifier is used as it stands. Where it is NULL the ZUUID serves, with its trailing
  // slashes removed and /L0/001 added: 'U2//' becomes U2/L0/001. old.jpg exists only in the second
  // table, so the lookup has to go past the first.
  make_db(lib + "/database/Photos.sqlite", asset_table("ZASSET") + asset_table("ZGENERICASSET") + R"(
    INSERT INTO ZASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND, ZLOCALIDENTIFIER, ZUUID) VALUES
      ('A', 'UUID1.heic', 0, 0, 'LOCAL-1/L0/001', 'U1'),
      ('A', 'UUID2.heic', 0, 0, NULL, 'U2//'),
      ('',  'top.jpg',    0, 0, 'LOCAL-TOP', NULL),
      ('A', 'trashed.jpg', 1, 0, 'LOCAL-T', 'UT'),
      ('A', 'kind.jpg',   0, 1, 'LOCAL-K', 'UK');
    INSERT INTO ZGENERICASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND, ZLOCALIDENTIFIER, ZUUID) VALUES
      ('B/C', 'old.jpg', 0, 0, NULL, 'OLD');)");
  // Paths are compared by folder, not by prefix, so originals2 lies outside originals, while
  // "//./" is smoothed away. The trashed file, the one of kind 1, the foreign path and the base
  // folder itself are skipped without failing the rest.
  const std::vector<std::string> paths = {
      lib + "/originals/A/UUID2.heic",  lib + "/originals/A/trashed.jpg", lib + "/originals//./A/UUID1.heic",
      lib + "/originals2/A/UUID1.heic", lib + "/originals/top.jpg",       lib + "/originals/A/kind.jpg",
      lib + "/originals/B/C/old.jpg",   "/elsewhere/A/UUID1.heic",        lib + "/originals",
  };
  auto ids = library::parsers::get_photos_media_ids(lib, paths);
  ASSERT_TRUE(ids) << ids.error();
  // The order is that of the paths asked for, not of the rows: UUID2 comes first although UUID1
  // was inserted before it.
  EXPECT_EQ(joined(*ids), "U2/L0/001\nLOCAL-1/L0/001\nLOCAL-TOP\nOLD/L0/001\n");
}

// The lookups pass over a view instead of reading it for every file.
TEST(MediaIds, PassOverTablesThatAreNotPlain) {
  TempDir tmp;
  const std::string lib = (tmp / "L.photoslibrary").string();
  fs::create_directories(lib + "/originals");
  // The view would answer x.jpg with VIEW1 from its first row, so reading it would show up as a
  // wrong identifier.
  make_db(lib + "/database/Photos.sqlite",
          endless_view("ZASSET", "'A' AS ZDIRECTORY, 'x.jpg' AS ZFILENAME, 0 AS ZTRASHEDSTATE, 0 AS ZKIND, "
                                 "'VIEW' || i AS ZLOCALIDENTIFIER, NULL AS ZUUID") +
              asset_table("ZGENERICASSET") +
              "INSERT INTO ZGENERICASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND, ZLOCALIDENTIFIER) "
              "VALUES ('A', 'x.jpg', 0, 0, 'REAL');");
  // y.jpg matches no row anywhere. A lookup that searched the view for it would never finish.
  auto ids = library::parsers::get_photos_media_ids(lib, {lib + "/originals/A/x.jpg", lib + "/originals/A/y.jpg"});
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(joined(*ids), "REAL\n");
}

TEST(MediaIds, ErrorTexts) {
  TempDir tmp;
  const std::string nomatch =
      "No photos could be matched to the Photos library. The files may be outside this library or the "
      "library format may differ.";
  const std::string lib = (tmp / "L.photoslibrary").string();
  make_db(lib + "/database/Photos.sqlite",
          asset_table("ZASSET") + "INSERT INTO ZASSET VALUES (1, 'A', 'x.jpg', 0, 0, 'ID', 'U');");
  // Neither originals nor Masters exists: nothing can lie under the base folder.
  auto r = library::parsers::get_photos_media_ids(lib, {lib + "/originals/A/x.jpg"});
  EXPECT_EQ(r ? "ok" : r.error(), nomatch);
  // An empty request gives the same error as one without a match, not an empty success.
  r = library::parsers::get_photos_media_ids(lib, {});
  EXPECT_EQ(r ? "ok" : r.error(), nomatch);
  fs::create_directories(lib + "/Masters");
  // The Masters folder now exists and the same row matches. Both identifiers are set, and the
  // local one wins over the ZUUID.
  r = library::parsers::get_photos_media_ids(lib, {lib + "/Masters/A/x.jpg"});
  EXPECT_EQ(r ? r->front() : r.error(), "ID");
  // The missing database is reported first, whatever the paths are.
  r = library::parsers::get_photos_media_ids((tmp / "none.photoslibrary").string(), {"/x"});
  EXPECT_EQ(r ? "ok" : r.error(), "Photos database not found.");
}

}  // namespace
