// Opening the store: schema, migration of old stores, and the opening errors.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "engine/store/database.h"
#include "support/temp_dir.h"

namespace {

using engine::database::Database;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Returns one result column as text, in row order, with SQL NULL turned into the word NULL. A
// statement that fails to prepare is recorded without ending the test; st is then null, the first
// step does not return a row, and the result is empty.
std::vector<std::string> column(sqlite3* db, const std::string& sql, int col = 0) {
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  std::vector<std::string> out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* t = sqlite3_column_text(st, col);
    // SQLite owns the text and may reuse it on the next step, so it is copied into a string here.
    out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
  }
  sqlite3_finalize(st);
  return out;
}

// A store file written directly, without the store's own opening.
void make_raw_store(const std::filesystem::path& file, const char* sql) {
  // sqlite3_open creates a missing file but not a missing folder.
  std::filesystem::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  // ASSERT in this void helper returns from the helper only; the calling test carries on.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(DatabaseOpen, FreshStoreHasTablesIndexesAndForeignKeys) {
  TempDir tmp;
  // The data folder does not exist yet, so the opening has to create the whole path as well as the
  // database file.
  ScopedEnv xdg("XDG_DATA_HOME", (tmp / "a/b").string());
  auto db = engine::database::open_photo_store();
  ASSERT_TRUE(db) << db.error();
  const auto folder = tmp / "a/b/com.kem.marlowquint";
  EXPECT_TRUE(std::filesystem::exists(folder / "library.db"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: 0700 gives access to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The name filter hides tables SQLite makes for itself, such as sqlite_sequence for
  // AUTOINCREMENT. Sorting by name lets the whole list be compared at once, so a new table must be
  // added to it in alphabetical place.
  auto tables = column(db->handle(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  EXPECT_EQ(tables, (std::vector<std::string>{"action_history", "photos", "scan_metadata", "settings",
                                              "similarity_group_photos", "similarity_groups", "similarity_pairs"}));
  // The idx_ prefix leaves out the automatic indexes SQLite adds behind UNIQUE columns.
  auto indexes = column(db->handle(), "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name");
  EXPECT_EQ(indexes, (std::vector<std::string>{"idx_sgp_group", "idx_sgp_photo", "idx_sim_distance",
                                               "idx_sim_photo_a", "idx_sim_photo_b"}));
  // Foreign key enforcement is a setting of each connection, not of the file, so it is asked of
  // the store's own handle.
  EXPECT_EQ(column(db->handle(), "PRAGMA foreign_keys"), std::vector<std::string>{"1"});

  // The cascade and the one-row check hold on a store connection.
  ASSERT_TRUE(db->insert_similarity_groups_batch({{"/a", "/b"}}, 9));
  // Only the parent table is emptied; the rows for /a and /b must go through the cascade, and
  // would stay if enforcement were off.
  ASSERT_TRUE(db->execute("DELETE FROM similarity_groups"));
  EXPECT_TRUE(column(db->handle(), "SELECT photo_path FROM similarity_group_photos").empty());
  ASSERT_TRUE(db->save_scan_metadata(1, "system_scan", "exact"));
  EXPECT_FALSE(db->execute("INSERT INTO scan_metadata (id, scan_date, scan_type, scan_mode) VALUES (2, 1, 'a', 'b')"));
}

TEST(DatabaseOpen, ReopeningACurrentStoreKeepsItsRows) {
  TempDir tmp;
  const auto file = tmp / "library.db";
  {
    // This block closes the first store before the second opening, so the count below comes from
    // the file.
    auto db = Database::open(file);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(db->insert_photos_batch({{"/p/1.jpg", "1.jpg", 10}}));
  }
  auto db = Database::open(file);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(*db->get_photo_count(), 1u);
}

TEST(DatabaseOpen, OldSchemaGainsColumnsAndKeepsRows) {
  TempDir tmp;
  const auto file = tmp / "library.db";
  // photos starts with four columns, and action_history has no scan_type, so both tables need
  // columns added while their rows stay.
  make_raw_store(file,
                 "CREATE TABLE photos (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, name TEXT NOT NULL, size INTEGER);"
                 "INSERT INTO photos (path, name, size) VALUES ('/old/a.jpg', 'a.jpg', 5), ('/old/b.jpg', 'b.jpg', 6);"
                 "CREATE TABLE action_history (id INTEGER PRIMARY KEY AUTOINCREMENT, action_type TEXT NOT NULL,"
                 " file_count INTEGER NOT NULL, success_count INTEGER NOT NULL, failed_count INTEGER NOT NULL,"
                 " destination TEXT, timestamp INTEGER NOT NULL);"
                 "INSERT INTO action_history (action_type, file_count, success_count, failed_count, timestamp)"
                 " VALUES ('delete', 2, 2, 0, 100);");
  auto db = Database::open(file);
  ASSERT_TRUE(db) << db.error();
  // Column 1 of table_info is the column's name. Added columns go to the end of a table, so the
  // four old ones come first and the nine new ones follow in the order they were added.
  auto cols = column(db->handle(), "PRAGMA table_info(photos)", 1);
  EXPECT_EQ(cols, (std::vector<std::string>{"id", "path", "name", "size", "date_taken", "date_created", "width",
                                            "height", "selected", "file_hash", "ahash_hex", "histogram",
                                            "content_hash"}));
  auto info = db->get_photo_debug_info("/old/a.jpg");
  // Two levels are checked: the call succeeded, and the photo was found.
  ASSERT_TRUE(info && *info);
  // Rows older than the columns read as zero, false or no value, not as an error.
  EXPECT_EQ((*info)->photo.width, 0u);
  EXPECT_EQ((*info)->photo.height, 0u);
  EXPECT_FALSE((*info)->photo.selected);
  EXPECT_FALSE((*info)->photo.date_taken);
  EXPECT_FALSE((*info)->file_hash);
  EXPECT_EQ(*db->get_photo_count(), 2u);

  auto history = db->get_action_history(10);
  ASSERT_TRUE(history) << history.error();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].action_type, "delete");
  EXPECT_FALSE((*history)[0].scan_type);
}

TEST(DatabaseOpen, LockedStoreFailsInsteadOfLeavingAColumnMissing) {
  TempDir tmp;
  const auto file = tmp / "library.db";
  make_raw_store(file, "CREATE TABLE photos (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, name TEXT NOT NULL, size INTEGER);");
  // A reader holds its lock, so adding a column waits 5 s and fails; the opening must fail too.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
  // BEGIN alone takes no lock. The SELECT takes the shared lock, and the open transaction keeps it
  // after the rows have been read.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN; SELECT * FROM photos;", nullptr, nullptr, nullptr), SQLITE_OK);
  auto db = Database::open(file);
  // The lock is released before the first assertion, so a failing check cannot leave the holder
  // open.
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "database is locked");
  // With the lock gone, the same file opens and has all 13 columns: the failed attempt did not
  // spoil the store for a later one.
  auto again = Database::open(file);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(column(again->handle(), "PRAGMA table_info(photos)", 1).size(), 13u);
}

TEST(DatabaseOpen, ErrorTexts) {
  TempDir tmp;
  // A plain file stands where the store's folder should be, so the folder cannot be made; the
  // error names that folder, not the database file.
  testing_support::write_file(tmp / "blocker", "x");
  auto blocked = Database::open(tmp / "blocker/library.db");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Invalid path: " + (tmp / "blocker").string());

  // The file is long enough to hold a database header but has other bytes there. The expected text
  // is SQLite's own message.
  testing_support::write_file(tmp / "garbage/library.db", std::string(4096, 'g'));
  auto garbage = Database::open(tmp / "garbage/library.db");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "file is not a database");
}

}  // namespace
