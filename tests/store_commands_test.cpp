// The store's bookkeeping commands, run through the command frame against a temporary data folder.
#include <gtest/gtest.h>

#include "commands/table.h"
#include "core/commands.h"
#include "engine/store/database.h"
#include "previews/thumbnail_cache.h"
#include "support/temp_dir.h"

namespace {

using core::Json;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The temporary folder must exist before the environment variable points at it, so tmp_ has to
// stay declared ahead of xdg_: members are built in declaration order and destroyed in reverse.
// GoogleTest builds a new fixture for each test, so no test sees another's rows.
class StoreCommands : public ::testing::Test {
 protected:
  StoreCommands() : xdg_("XDG_DATA_HOME", tmp_.path().string()) {}
  core::Reply run(const char* name, const char* args = "{}") {
    core::NullEventSink sink;
    return commands::run(name, Json::parse(args), sink);
  }
  // A failed command yields an empty string, which no JSON text can equal, so the caller's
  // comparison fails too and the error text is printed once by the expectation above it.
  std::string ok(const char* name, const char* args = "{}") {
    auto r = run(name, args);
    EXPECT_TRUE(r) << name << ": " << r.error();
    return r ? r->dump() : "";
  }
  engine::database::Database store() { return engine::database::open_photo_store().value(); }

  TempDir tmp_;
  ScopedEnv xdg_;
};

TEST_F(StoreCommands, SelectionAndCounts) {
  EXPECT_EQ(ok("get_photo_count"), "0");
  ASSERT_TRUE(store().insert_photos_batch({{"/a/1.jpg", "1.jpg", 1}, {"/a/2.jpg", "2.jpg", 1}}));
  EXPECT_EQ(ok("toggle_selection", R"({"path":"/a/1.jpg","selected":true})"), "null");
  // A path that is not in the store is accepted and changes nothing: the count that follows is 1,
  // not 2.
  EXPECT_EQ(ok("toggle_selection", R"({"path":"/nowhere","selected":true})"), "null");
  EXPECT_EQ(ok("get_selected_count"), "1");
  // The flag is set, not flipped: 1.jpg is selected already and stays so, giving 2 in all.
  EXPECT_EQ(ok("toggle_selection_batch", R"({"paths":["/a/1.jpg","/a/2.jpg"],"selected":true})"), "null");
  // An empty list means no photos rather than every photo, so the two selections survive.
  EXPECT_EQ(ok("toggle_selection_batch", R"({"paths":[],"selected":false})"), "null");
  EXPECT_EQ(ok("get_selected_count"), "2");
  EXPECT_EQ(ok("clear_selections_in_db"), "null");
  EXPECT_EQ(ok("get_selected_count"), "0");
  EXPECT_EQ(ok("get_photo_count"), "2");
  EXPECT_EQ(ok("get_photo_debug_info", R"({"path":"/nowhere"})"), "null");
  EXPECT_NE(ok("get_photo_debug_info", R"({"path":"/a/1.jpg"})").find(R"("file_hash":null)"), std::string::npos);

  // The number 1 does not pass for true, and leaving the flag out is refused as well.
  auto wrong = run("toggle_selection", R"({"path":"/a/1.jpg","selected":1})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid args `selected` for command `toggle_selection`: "
                           "invalid type: integer `1`, expected a boolean");
  EXPECT_FALSE(run("toggle_selection", R"({"path":"/a/1.jpg"})"));
}

TEST_F(StoreCommands, ResultsClearingAndHistory) {
  EXPECT_EQ(ok("has_scan_results"), "false");
  EXPECT_EQ(ok("get_scan_metadata"), "null");
  EXPECT_EQ(ok("get_action_history", R"({"limit":50})"), "[]");
  {
    // The scope ends this handle before the commands below open the store for themselves.
    auto db = store();
    ASSERT_TRUE(db.insert_photos_batch({{"/a/1.jpg", "1.jpg", 1}, {"/a/2.jpg", "2.jpg", 1}}));
    ASSERT_TRUE(db.update_file_hashes_batch({{"/a/1.jpg", ""}, {"/a/2.jpg", ""}}));
    ASSERT_TRUE(db.insert_similarity_groups_batch({{"/a/1.jpg", "/a/2.jpg"}}, 9));
    ASSERT_TRUE(db.save_scan_metadata(1700000000, "system_scan", "similar"));
    ASSERT_TRUE(db.log_action("recycle", 2, 2, 0, std::nullopt, "system_scan", "similar"));
  }
  EXPECT_EQ(ok("has_scan_results"), "true");
  EXPECT_EQ(ok("get_scan_metadata"), R"({"scan_date":1700000000,"scan_type":"system_scan","scan_mode":"similar"})");
  // Clearing the database must drop cached thumbnails as well, so one is planted first.
  previews::thumbnail_cache().store("/a/1.jpg", {1, 2, 3});
  EXPECT_EQ(ok("clear_database"), "null");
  EXPECT_FALSE(previews::thumbnail_cache().look_up("/a/1.jpg"));
  // Clearing a store that is already empty succeeds.
  EXPECT_EQ(ok("clear_database"), "null");
  EXPECT_EQ(ok("has_scan_results"), "false");
  EXPECT_EQ(ok("get_scan_metadata"), "null");
  EXPECT_EQ(ok("get_photo_count"), "0");

  // The action history outlives clear_database: the entry logged above is still there.
  auto history = run("get_action_history", R"({"limit":50})");
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  const auto id = (*history)[0]["id"].get<std::int64_t>();
  // The limit must be a JSON integer; 50.0 is refused although its value is whole, and there is no
  // default.
  EXPECT_FALSE(run("get_action_history", R"({"limit":50.0})"));
  EXPECT_FALSE(run("get_action_history", R"({"limit":"50"})"));
  EXPECT_FALSE(run("get_action_history"));
  // Deleting an unknown id is no error and removes nothing.
  EXPECT_EQ(ok("delete_action_history_item", R"({"id":123456})"), "null");
  EXPECT_EQ(run("get_action_history", R"({"limit":50})")->size(), 1u);
  EXPECT_EQ(ok("delete_action_history_item", ("{\"id\":" + std::to_string(id) + "}").c_str()), "null");
  EXPECT_EQ(ok("get_action_history", R"({"limit":50})"), "[]");
  EXPECT_EQ(ok("clear_action_history"), "null");
}

TEST_F(StoreCommands, StoreErrorsAreTheReply) {
  // A plain file takes the place of the store's folder, so opening fails and the reply carries
  // that error with the path.
  testing_support::write_file(tmp_ / "com.kem.marlowquint", "not a folder");
  auto r = run("get_photo_count");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid path: " + (tmp_ / "com.kem.marlowquint").string());
}

}  // namespace
