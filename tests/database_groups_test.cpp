// Similarity groups, the clearing sequences, settings, scan metadata and the action history.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/store/database.h"
#include "support/temp_dir.h"

namespace {

using engine::ImageMetadata;
using engine::database::ClearScope;
using engine::database::Database;
using testing_support::TempDir;

// Gives each test its own new database file in a temporary directory, so row counts and ids start
// afresh.
class GroupStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(tmp_ / "library.db");
    ASSERT_TRUE(opened) << opened.error();
    db_.emplace(std::move(*opened));
  }
  Database& db() { return *db_; }
  // Reads the first column of the first row as an integer, so it serves MIN(id) or photo_count as
  // well as COUNT(*). It returns -1 when there is no row or the SQL does not compile; a NULL
  // column reads as 0.
  std::int64_t count(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db().handle(), sql.c_str(), -1, &st, nullptr);
    std::int64_t n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
  }
  // The assertion inside leaves only this helper, so a failed insert is reported but the calling
  // test goes on.
  void add(std::vector<std::string> paths) {
    std::vector<ImageMetadata> photos;
    for (auto& p : paths) photos.push_back({p, "n", 1});
    ASSERT_TRUE(db().insert_photos_batch(photos));
  }
  std::vector<std::string> member_paths(const engine::DuplicateGroup& g) {
    std::vector<std::string> out;
    for (const auto& p : g.photos) out.push_back(p.path);
    return out;
  }

  // Declared before db_ so that it is destroyed after it: the connection closes before the
  // directory goes away.
  TempDir tmp_;
  std::optional<Database> db_;
};

TEST_F(GroupStore, InsertAndReadBack) {
  add({"/a/b.jpg", "/z/c.jpg", "/m/1.jpg", "/m/2.jpg", "/m/3.jpg"});
  // Four groups go in but three are stored, as a group of one path is skipped. The /gone paths
  // have no photo rows, yet their group is stored and counted.
  auto n = db().insert_similarity_groups_batch({{"/x/alone.jpg"}, {"/z/c.jpg", "/a/b.jpg"},
                                                {"/m/3.jpg", "/m/1.jpg", "/m/2.jpg"}, {"/gone/1", "/gone/2"}}, 7);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 3u);
  // The outer star unwraps the result of the call and the inner one the optional setting, which is
  // empty when no threshold is stored.
  EXPECT_EQ(**db().get_similarity_threshold(), 7u);
  EXPECT_EQ(count("SELECT photo_count FROM similarity_groups ORDER BY id LIMIT 1"), 2);

  ASSERT_TRUE(db().set_selected("/a/b.jpg", true));
  auto groups = db().get_similarity_groups();
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 2u);  // the group whose photos are gone is left out
  // The key is built from the row id, so the id is read from the table instead of being assumed.
  const auto first_id = count("SELECT MIN(id) FROM similarity_groups");
  EXPECT_EQ((*groups)[0].hash_key, "group_" + std::to_string(first_id));
  // Members come back in path order, although this group was inserted with /z/c.jpg first.
  EXPECT_EQ(member_paths((*groups)[0]), (std::vector<std::string>{"/a/b.jpg", "/z/c.jpg"}));
  EXPECT_TRUE((*groups)[0].photos[0].selected);
  EXPECT_EQ(member_paths((*groups)[1]), (std::vector<std::string>{"/m/1.jpg", "/m/2.jpg", "/m/3.jpg"}));
  EXPECT_TRUE(*db().has_similarity_groups());

  // An empty batch leaves the stored threshold; a path twice in a group rolls the batch back.
  EXPECT_EQ(*db().insert_similarity_groups_batch({}, 3), 0u);
  EXPECT_EQ(**db().get_similarity_threshold(), 7u);
  // The first group of this batch is valid on its own. The count staying at 3 shows that it was
  // undone together with the second, and threshold 4 was not kept either.
  EXPECT_FALSE(db().insert_similarity_groups_batch({{"/q/1", "/q/2"}, {"/q/3", "/q/3"}}, 4));
  EXPECT_EQ(count("SELECT COUNT(*) FROM similarity_groups"), 3);
  EXPECT_EQ(**db().get_similarity_threshold(), 7u);
}

TEST_F(GroupStore, RemovingPhotosShrinksAndDropsGroups) {
  add({"/g/1", "/g/2", "/g/3", "/h/1", "/h/2"});
  ASSERT_TRUE(db().insert_similarity_groups_batch({{"/g/1", "/g/2", "/g/3"}, {"/h/1", "/h/2"}}, 9));
  // Taking out /g/1 leaves two members, so that group stays with a photo_count of 2. Taking out
  // /h/1 leaves one, so the group is dropped along with the row of /h/2. The result is 2 because
  // it counts the listed photos that were members: neither the unknown path nor /h/2 adds to it.
  auto removed = db().remove_photo_from_similarity_groups({"/g/1", "/h/1", "/nowhere"});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM similarity_groups"), 1);
  EXPECT_EQ(count("SELECT photo_count FROM similarity_groups"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM similarity_group_photos WHERE photo_path = '/h/2'"), 0);
  EXPECT_EQ(*db().remove_photo_from_similarity_groups({"/nowhere"}), 0u);
  // /g/2 still belongs to a group, but group membership does not count as a pair, so nothing is
  // deleted.
  EXPECT_EQ(*db().delete_similarity_pairs_for_photos({"/g/2"}), 0u);
}

TEST_F(GroupStore, RemovingReportsReadErrorsAndRollsBack) {
  add({"/g/1", "/g/2", "/g/3"});
  ASSERT_TRUE(db().insert_similarity_groups_batch({{"/g/1", "/g/2", "/g/3"}}, 9));
  // A member row whose group id is not an integer cannot be read.
  ASSERT_TRUE(db().execute("PRAGMA foreign_keys = OFF"));
  // SQLite can keep the text 'bad' in an integer column, and with foreign keys off no group with
  // that id has to exist.
  ASSERT_TRUE(db().execute("INSERT INTO similarity_group_photos (group_id, photo_path) VALUES ('bad', '/g/1')"));
  auto removed = db().remove_photo_from_similarity_groups({"/g/1"});
  EXPECT_FALSE(removed);
  // Three proper rows plus the bad one: the valid row of /g/1 was not removed either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM similarity_group_photos"), 4);
  // Non-zero means that no transaction is open, so the failed call left the connection ready for
  // the next one.
  EXPECT_TRUE(sqlite3_get_autocommit(db().handle()));
}

TEST_F(GroupStore, ClearingVariants) {
  // Puts something into each table the clearing may touch. It adds exactly one history entry and
  // results_gone expects exactly one, so the history has to be cleared before each further fill.
  auto fill = [&] {
    add({"/c/1", "/c/2"});
    ASSERT_TRUE(db().insert_similarity_groups_batch({{"/c/1", "/c/2"}}, 5));
    ASSERT_TRUE(db().save_scan_metadata(1, "system_scan", "similar"));
    ASSERT_TRUE(db().set_excluded_paths({"/skip"}));
    ASSERT_TRUE(db().log_action("delete", 1, 1, 0, std::nullopt, std::nullopt, std::nullopt));
  };
  auto results_gone = [&] {
    EXPECT_EQ(count("SELECT COUNT(*) FROM photos"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM similarity_groups"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM similarity_group_photos"), 0);
    // What both scopes share: photos, groups and the threshold go, while the excluded paths and
    // the action history stay.
    EXPECT_FALSE(*db().get_similarity_threshold());
    EXPECT_EQ(*db().get_excluded_paths(), std::vector<std::string>{"/skip"});
    EXPECT_EQ(db().get_action_history(10)->size(), 1u);
  };

  fill();
  ASSERT_TRUE(db().clear_scan_results(ClearScope::BeforeScan));
  results_gone();
  // The two scopes differ here: BeforeScan keeps the scan metadata, Everything removes it.
  EXPECT_TRUE(*db().get_scan_metadata());

  ASSERT_TRUE(db().clear_action_history());
  fill();
  ASSERT_TRUE(db().clear_scan_results(ClearScope::Everything));
  results_gone();
  EXPECT_FALSE(*db().get_scan_metadata());
  ASSERT_TRUE(db().clear_scan_results(ClearScope::Everything));  // twice in a row is fine

  // VACUUM refuses while a statement of the same connection is still reading.
  auto with_pending_read = [&](ClearScope scope) {
    // Stepping once and not finalizing keeps the read open during the clearing. It needs a row in
    // action_history to stop at, which fill provides.
    sqlite3_stmt* reader = nullptr;
    sqlite3_prepare_v2(db().handle(), "SELECT id FROM action_history", -1, &reader, nullptr);
    EXPECT_EQ(sqlite3_step(reader), SQLITE_ROW);
    auto s = db().clear_scan_results(scope);
    sqlite3_finalize(reader);
    return s;
  };
  ASSERT_TRUE(db().clear_action_history());
  fill();
  auto scan = with_pending_read(ClearScope::BeforeScan);
  // The open read does not make BeforeScan fail, and the results are still cleared. With
  // Everything, the refusal of VACUUM is passed on with SQLite's own text.
  EXPECT_TRUE(scan) << scan.error();
  results_gone();

  ASSERT_TRUE(db().clear_action_history());
  fill();
  auto everything = with_pending_read(ClearScope::Everything);
  ASSERT_FALSE(everything);
  EXPECT_EQ(everything.error(), "cannot VACUUM - SQL statements in progress");
}

TEST_F(GroupStore, SettingsTexts) {
  // With nothing stored the list reads as empty. Storing an empty list then writes "[]" instead of
  // leaving the setting out.
  EXPECT_TRUE(db().get_excluded_paths()->empty());
  ASSERT_TRUE(db().set_excluded_paths({}));
  EXPECT_EQ(**db().get_setting("excluded_paths"), "[]");
  ASSERT_TRUE(db().set_excluded_paths({"a", "a", "", "q\"uote"}));
  EXPECT_EQ(**db().get_setting("excluded_paths"), R"(["a","a","","q\"uote"])");
  EXPECT_EQ(*db().get_excluded_paths(), (std::vector<std::string>{"a", "a", "", "q\"uote"}));
  // An object, text that is not JSON and an array with a non-string member are all refused. The
  // UPDATE relies on the row written above.
  for (const char* bad : {"{}", "plain text", "[1]"}) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db().handle(), "UPDATE settings SET value = ?1 WHERE key = 'excluded_paths'", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, bad, -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
    auto r = db().get_excluded_paths();
    ASSERT_FALSE(r) << bad;
    // rfind with position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(r.error().rfind("Invalid parameter name: ", 0), 0u) << r.error();
  }

  EXPECT_FALSE(*db().get_similarity_threshold());
  // Unlike a bad path list, a threshold that cannot be read counts as not set and is no error. A
  // plus sign and leading zeros are accepted, whereas a blank, a lone sign or a value past
  // 4294967295 gives none.
  struct Case {
    const char* text;
    std::optional<std::uint32_t> expected;
  } cases[] = {{"9", 9}, {"+9", 9}, {"09", 9}, {"4294967295", 4294967295u}, {"-1", std::nullopt},
               {" 9", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"4294967296", std::nullopt}};
  for (const auto& c : cases) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db().handle(), "INSERT OR REPLACE INTO settings (key, value) VALUES ('similarity_threshold', ?1)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, c.text, -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
    auto r = db().get_similarity_threshold();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.expected) << "'" << c.text << "'";
  }
  ASSERT_TRUE(db().set_similarity_threshold(12));
  EXPECT_EQ(**db().get_setting("similarity_threshold"), "12");

  EXPECT_FALSE(*db().get_scan_metadata());
  // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL,
  // so this case needs care when the value is bound.
  auto empty_view = db().save_scan_metadata(1, std::string_view{}, "exact");  // the empty text, not NULL
  ASSERT_TRUE(empty_view) << empty_view.error();
  EXPECT_EQ((*db().get_scan_metadata())->scan_type, "");
  ASSERT_TRUE(db().save_scan_metadata(1, "photos_app", "exact"));
  ASSERT_TRUE(db().save_scan_metadata(1700000000, "system_scan", "similar"));
  // Saving again replaces the earlier entry, so one row remains after several saves.
  EXPECT_EQ(count("SELECT COUNT(*) FROM scan_metadata"), 1);
  EXPECT_EQ(engine::to_json(**db().get_scan_metadata()).dump(),
            R"({"scan_date":1700000000,"scan_type":"system_scan","scan_mode":"similar"})");
}

TEST_F(GroupStore, HistoryKeepsTheHundredNewestWithTies) {
  // 100 old entries sharing one second: the oldest of them by id is the one pruned.
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(db().execute("INSERT INTO action_history (action_type, file_count, success_count, failed_count,"
                             " timestamp) VALUES ('recycle', 1, 1, 0, 0)"));
  // Makes 101 entries for a moment. The 100 old ones tie on timestamp 0, so the id decides and id
  // 1 goes.
  ASSERT_TRUE(db().log_action("move", 3, 2, 1, "/dest", "system_scan", "exact"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM action_history"), 100);
  const auto newest_id = count("SELECT MAX(id) FROM action_history");
  EXPECT_EQ(count("SELECT MIN(id) FROM action_history"), 2);  // the oldest tied entry went

  // All in one second: the entry just written is kept.
  ASSERT_TRUE(db().execute("UPDATE action_history SET timestamp = strftime('%s','now')"));
  ASSERT_TRUE(db().log_action("delete", 1, 1, 0, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(count("SELECT COUNT(*) FROM action_history"), 100);
  auto history = db().get_action_history(50);
  ASSERT_TRUE(history) << history.error();
  ASSERT_EQ(history->size(), 50u);
  EXPECT_EQ((*history)[0].action_type, "delete");
  // The timestamps no longer tell the entries apart, so the newest come first by id: 102, then
  // 101.
  EXPECT_EQ((*history)[0].id, newest_id + 1);
  EXPECT_EQ((*history)[1].id, newest_id);
  EXPECT_EQ(engine::to_json((*history)[0]).dump().find(R"("destination":null,)") != std::string::npos, true);
  // The order of the keys is part of the expected text. The timestamp comes from the entry read
  // back because log_action took it from the clock.
  EXPECT_EQ(engine::to_json((*history)[1]).dump(),
            R"({"id":)" + std::to_string(newest_id) + R"(,"action_type":"move","file_count":3,"success_count":2,)"
            R"("failed_count":1,"destination":"/dest","timestamp":)" + std::to_string((*history)[1].timestamp) +
            R"(,"scan_type":"system_scan","scan_mode":"exact"})");

  // A limit of 0 gives nothing and a negative one gives all entries, as with LIMIT in SQLite.
  EXPECT_TRUE(db().get_action_history(0)->empty());
  EXPECT_EQ(db().get_action_history(-1)->size(), 100u);
  ASSERT_TRUE(db().delete_action_history_item(newest_id));
  // Deleting an id that does not exist succeeds and changes nothing.
  ASSERT_TRUE(db().delete_action_history_item(999999));
  EXPECT_EQ(db().get_action_history(-1)->size(), 99u);
  ASSERT_TRUE(db().clear_action_history());
  ASSERT_TRUE(db().log_action("recycle", 1, 1, 0, std::nullopt, std::nullopt, std::nullopt));
  // A plain SQLite row id would start again at 1 once the table is empty, so the check is made
  // after clearing the history.
  EXPECT_GT(db().get_action_history(1)->front().id, newest_id + 1);  // ids are never reused
}

}  // namespace
