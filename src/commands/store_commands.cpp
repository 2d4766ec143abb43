// Bookkeeping commands on the photo store: marks, counts, the debug record, results, clearing and
// the action history. Arguments are decoded before the store is opened.
#include "commands/register.h"
#include "commands/reply.h"
#include "engine/store/database.h"
#include "previews/thumbnail_cache.h"

namespace commands {

namespace {

using engine::database::Database;
using engine::database::open_photo_store;

core::Reply toggle_selection(const core::CommandCall& call) {
  auto path = call.arg<std::string>("path");
  if (!path) return path.take_error();
  auto selected = call.arg<bool>("selected");
  if (!selected) return selected.take_error();
  auto db = open_photo_store();
  if (!db) return db.take_error();
  return answer_null(db->set_selected(*path, *selected));
}

core::Reply toggle_selection_batch(const core::CommandCall& call) {
  auto paths = call.arg<std::vector<std::string>>("paths");
  if (!paths) return paths.take_error();
  auto selected = call.arg<bool>("selected");
  if (!selected) return selected.take_error();
  auto db = open_photo_store();
  if (!db) return db.take_error();
  return answer_null(db->set_selected_batch(*paths, *selected));
}

core::Reply get_selected_count(const core::CommandCall&) {
  auto db = open_photo_store();
  if (!db) return db.take_error();
  auto paths = db->get_selected_paths();
  if (!paths) return paths.take_error();
  return core::Json(static_cast<std::uint64_t>(paths->size()));
}

core::Reply clear_selections_in_db(const core::CommandCall&) {
  auto db = open_photo_store();
  if (!db) return db.take_error();
  return answer_null(db->clear_all_selections());
}

core::Reply get_photo_count(const core::CommandCall&) {
  auto db = open_photo_store();
  if (!db) return db.take_error();
  return answer(db->get_photo_count());
}

core::Reply get_photo_debug_info(const core::CommandCall& call) {
  auto path = call.arg<std::string>("path");
  if (!path) return path.take_error();
  auto db = open_photo_store();
  if (!db) return db.take_error();
  auto info = db->get_photo_debug_info(*path);
  if (!info) return info.take_error();
  if (!*info) return core::Json(nullptr);
  return engine::to_json(**info);
}

core::Reply has_scan_results(const core::CommandCall&) {
  auto db = open_photo_store();
  if (!db) return db.take_error();
  auto similar = db->has_similarity_groups();
  if (!similar) return similar.take_error();
  auto exact = db->has_exact_duplicate_groups();
  if (!exact) return exact.take_error();
  return core::Json(*similar || *exact);
}

core::Reply get_scan_metadata(const core::CommandCall&) {
  auto db = open_photo_store();
  if (!db) return db.take_error();
  auto meta = db->get_scan_metadata();
  if (!meta) return meta.take_error();
  if (!*meta) return core::Json(nullptr);
  return engine::to_json(**meta);
}

core::Reply clear_database(const core::CommandCall&) {
  auto db = open_photo_store();
  if (!db) return db.take_error();
  auto cleared = db->clear_scan_results(engine::database::ClearScope::Everything);
  // The thumbnails of the results go with them; a failed clear leaves both.
  if (cleared) previews::thumbnail_cache().empty();
  return answer_null(cleared);
}

core::Reply get_action_history(const core::CommandCall& call) {
  auto limit = call.arg<std::int64_t>("limit");
  if (!limit) return limit.take_error();
  auto db = open_photo_store();
  if (!db) return db.take_error();
  auto entries = db->get_action_history(*limit);
  if (!entries) return entries.take_error();
  core::Json out = core::Json::array();
  for (const auto& e : *entries) out.push_back(engine::to_json(e));
  return out;
}

core::Reply delete_action_history_item(const core::CommandCall& call) {
  auto id = call.arg<std::int64_t>("id");
  if (!id) return id.take_error();
  auto db = open_photo_store();
  if (!db) return db.take_error();
  return answer_null(db->delete_action_history_item(*id));
}

core::Reply clear_action_history(const core::CommandCall&) {
  auto db = open_photo_store();
  if (!db) return db.take_error();
  return answer_null(db->clear_action_history());
}

}  // namespace

void register_store_commands(core::CommandTable& table) {
  table.set("toggle_selection", toggle_selection);
  table.set("toggle_selection_batch", toggle_selection_batch);
  table.set("get_selected_count", get_selected_count);
  table.set("clear_selections_in_db", clear_selections_in_db);
  table.set("get_photo_count", get_photo_count);
  table.set("get_photo_debug_info", get_photo_debug_info);
  table.set("has_scan_results", has_scan_results);
  table.set("get_scan_metadata", get_scan_metadata);
  table.set("clear_database", clear_database);
  table.set("get_action_history", get_action_history);
  table.set("delete_action_history_item", delete_action_history_item);
  table.set("clear_action_history", clear_action_history);
}

}  // namespace commands
