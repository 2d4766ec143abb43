// Hashing, group queries and selection rules. Each body decodes its arguments in table order,
// opens its own store connection and answers the store's error text unchanged.
#include "commands/register.h"
#include "commands/reply.h"
#include "core/cancel.h"
#include "engine/detect/hashing.h"
#include "engine/detect/selection_rules.h"
#include "engine/store/database.h"
#include "engine/store/records.h"

namespace commands {

namespace {

core::Reply compute_hashes(const core::CommandCall& call) {
  engine::hashing::HashRequest req;
  auto similarity = call.arg<bool>("similarityNeeded");
  if (!similarity) return similarity.take_error();
  req.similarity_needed = *similarity;
  auto threshold = call.arg<std::optional<std::uint32_t>>("similarityThreshold");
  if (!threshold) return threshold.take_error();
  req.similarity_threshold = *threshold;
  auto scan_type = call.arg<std::optional<std::string>>("scanType");
  if (!scan_type) return scan_type.take_error();
  req.scan_type = *scan_type;
  auto scan_mode = call.arg<std::optional<std::string>>("scanMode");
  if (!scan_mode) return scan_mode.take_error();
  req.scan_mode = *scan_mode;

  auto reply = engine::hashing::compute_hashes(req, call.events, core::scan_cancel_token());
  if (!reply) return reply.take_error();
  return core::Json(*reply);
}

core::Reply groups_reply(core::Result<std::vector<engine::DuplicateGroup>> groups) {
  if (!groups) return groups.take_error();
  return engine::to_json(std::move(*groups));
}

core::Reply get_exact_duplicates(const core::CommandCall&) {
  auto db = engine::database::open_photo_store();
  if (!db) return db.take_error();
  return groups_reply(db->get_exact_duplicates());
}

core::Reply get_similar_photos(const core::CommandCall& call) {
  // Decoded for the page's contract only: the stored groups are answered whatever the value.
  auto threshold = call.arg<std::uint32_t>("threshold");
  if (!threshold) return threshold.take_error();
  auto db = engine::database::open_photo_store();
  if (!db) return db.take_error();
  return groups_reply(db->get_similarity_groups());
}

core::Reply get_scanned_threshold(const core::CommandCall&) {
  auto db = engine::database::open_photo_store();
  if (!db) return db.take_error();
  auto t = db->get_similarity_threshold();
  if (!t) return t.take_error();
  return *t ? core::Json(**t) : core::Json(nullptr);
}

core::Reply apply_selection_rule(const core::CommandCall& call) {
  auto groups = call.arg<std::vector<engine::DuplicateGroup>>("groups");
  if (!groups) return groups.take_error();
  auto rule = call.arg<std::string>("rule");
  if (!rule) return rule.take_error();
  auto db = engine::database::open_photo_store();
  if (!db) return db.take_error();
  return answer(engine::selection_rules::apply_selection_rule(*db, *groups, *rule));
}

}  // namespace

void register_detection_commands(core::CommandTable& table) {
  table.set("compute_hashes", compute_hashes);
  table.set("get_exact_duplicates", get_exact_duplicates);
  table.set("get_similar_photos", get_similar_photos);
  table.set("get_scanned_threshold", get_scanned_threshold);
  table.set("apply_selection_rule", apply_selection_rule);
}

}  // namespace commands
