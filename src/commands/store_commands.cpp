// Bookkeeping commands on the photo store: marks, counts, the debug record, results, clearing and
// the action history. Arguments are decoded before the store is opened.
#include "commands/register.h"
#include "commands/reply.h"
#include "engine/store/database.h"
#include "previews/thumbnail_cache.h"

namespace commands {

namespace {

// An optional record as JSON, null when there is none.
template <class T>
core::Result<Json> optional_json(const std::optional<T>& v) {
  // This null is a successful reply. A store error never gets here, because answer() returns it
  // before calling this function, so the page can tell "no record" from "could not read".
  if (!v) return Json(nullptr);
  return engine::to_json(*v);
}

// Both questions are put to the store before either answer is used. If similar groups exist but
// the second query fails, the reply is that error and not true; with false and true the reply is
// true.
Reply has_scan_results(const CommandCall&, Database& db) {
  auto similar = db.has_similarity_groups();
  if (!similar) return similar.take_error();
  auto exact = db.has_exact_duplicate_groups();
  if (!exact) return exact.take_error();
  return Json(*similar || *exact);
}

// The store is cleared before the thumbnails, the reverse of open_store_for_scan, since here a
// failure must leave the old results usable with their thumbnails.
Reply clear_database(const CommandCall&, Database& db) {
  auto cleared = db.clear_scan_results(engine::database::ClearScope::Everything);
  // The thumbnails of the results go with them; a failed clear leaves both.
  if (cleared) previews::thumbnail_cache().empty();
  return answer_null(cleared);
}

Reply get_action_history(const CommandCall&, Database& db, std::int64_t limit) {
  return answer(db.get_action_history(limit), [](const auto& entries) {
    // Starts as an array so that an empty history answers [] and not null; entries keep the order
    // in which the store returned them.
    Json out = Json::array();
    for (const auto& e : entries) out.push_back(engine::to_json(e));
    return out;
  });
}

}  // namespace

// Types, keys and body parameters pair up by position: in toggle_selection "path" decodes to the
// string and "selected" to the bool. Changing the order in one place means changing it in all
// three.
void register_store_commands(core::CommandTable& table) {
  table.set("toggle_selection", with_store<std::string, bool>({"path", "selected"},
      [](const CommandCall&, Database& db, const std::string& path, bool selected) {
        return answer_null(db.set_selected(path, selected));
      }));
  // One flag applies to the whole list, which goes to the store in a single call.
  table.set("toggle_selection_batch", with_store<Paths, bool>({"paths", "selected"},
      [](const CommandCall&, Database& db, const Paths& paths, bool selected) {
        return answer_null(db.set_selected_batch(paths, selected));
      }));
  table.set("get_selected_count", with_store<>({}, [](const CommandCall&, Database& db) {
    // The count is the length of the fetched path list, so three selected paths answer 3. The
    // braces make a narrowing conversion a compile error.
    return answer(db.get_selected_paths(), [](const Paths& p) { return Json(std::uint64_t{p.size()}); });
  }));
  table.set("clear_selections_in_db", with_store<>({}, [](const CommandCall&, Database& db) {
    return answer_null(db.clear_all_selections());
  }));
  table.set("get_photo_count", with_store<>({}, [](const CommandCall&, Database& db) {
    return answer(db.get_photo_count());
  }));
  table.set("get_photo_debug_info", with_store<std::string>({"path"},
      [](const CommandCall&, Database& db, const std::string& path) {
        // The record type is spelled out because the compiler cannot deduce ToJson from the bare
        // name of a function template.
        return answer(db.get_photo_debug_info(path), optional_json<engine::PhotoDebugInfo>);
      }));
  table.set("has_scan_results", with_store<>({}, has_scan_results));
  table.set("get_scan_metadata", with_store<>({}, [](const CommandCall&, Database& db) {
    return answer(db.get_scan_metadata(), optional_json<engine::ScanMetadata>);
  }));
  table.set("clear_database", with_store<>({}, clear_database));
  table.set("get_action_history", with_store<std::int64_t>({"limit"}, get_action_history));
  table.set("delete_action_history_item", with_store<std::int64_t>({"id"},
      [](const CommandCall&, Database& db, std::int64_t id) {
        return answer_null(db.delete_action_history_item(id));
      }));
  table.set("clear_action_history", with_store<>({}, [](const CommandCall&, Database& db) {
    return answer_null(db.clear_action_history());
  }));
}

}  // namespace commands
