// Hashing, group queries and selection rules. Each body decodes its arguments in table order,
// then opens the store and answers the store's error text unchanged.
#include "commands/register.h"
#include "commands/reply.h"
#include "core/cancel.h"
#include "core/json_text.h"
#include "engine/detect/hashing.h"
#include "engine/detect/selection_rules.h"
#include "engine/store/database.h"
#include "engine/store/records.h"

namespace commands {

namespace {

using Groups = std::vector<engine::DuplicateGroup>;
using OptionalText = std::optional<std::string>;

// Written straight as text: a group reply can hold tens of thousands of photos.
Reply groups_reply(const core::Result<Groups>& groups) {
  if (!groups) return groups.take_error();
  auto text = engine::to_json_text(*groups);
  if (!text) return text.take_error();
  return core::written_json(*text);
}

}  // namespace

void register_detection_commands(core::CommandTable& table) {
  table.set("compute_hashes",
            with_store<bool, std::optional<std::uint32_t>, OptionalText, OptionalText>(
                {"similarityNeeded", "similarityThreshold", "scanType", "scanMode"},
                [](const CommandCall& call, Database& db, bool similar, const auto& threshold,
                   const OptionalText& scan_type, const OptionalText& scan_mode) {
                  const engine::hashing::HashRequest req{similar, threshold, scan_type, scan_mode};
                  return answer(engine::hashing::compute_hashes(req, db, call.events, core::scan_cancel_token()));
                }));
  table.set("get_exact_duplicates", with_store<>({}, [](const CommandCall&, Database& db) {
    return groups_reply(db.get_exact_duplicates());
  }));
  // The threshold is decoded for the page's contract only: the stored groups are answered whatever the value.
  table.set("get_similar_photos", with_store<std::uint32_t>({"threshold"},
      [](const CommandCall&, Database& db, std::uint32_t) { return groups_reply(db.get_similarity_groups()); }));
  table.set("get_scanned_threshold", with_store<>({}, [](const CommandCall&, Database& db) {
    return answer(db.get_similarity_threshold(), [](const std::optional<std::uint32_t>& t) {
      return t ? Json(*t) : Json(nullptr);
    });
  }));
  table.set("apply_selection_rule", with_store<Groups, std::string>({"groups", "rule"},
      [](const CommandCall&, Database& db, const Groups& groups, const std::string& rule) {
        return answer(engine::selection_rules::apply_selection_rule(db, groups, rule));
      }));
}

}  // namespace commands
