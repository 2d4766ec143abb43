#include "commands/register.h"
#include "core/cancel.h"
#include "engine/scan/exclusions.h"
#include "engine/scan/scanner_catalog.h"
#include "engine/scan/scanner_empty_folders.h"
#include "engine/scan/scanner_folders.h"
#include "engine/store/database.h"
#include "library/detector.h"
#include "library/parsers.h"
#include "library/types.h"
#include "previews/thumbnail_cache.h"

namespace commands {

namespace {

using core::CommandCall;
using core::Json;
using core::Reply;
using StringList = std::vector<std::string>;

Reply scan_folders(const CommandCall& call) {
  auto folders = call.arg<StringList>("folders");
  if (!folders) return folders.take_error();
  previews::thumbnail_cache().empty();  // a scan starts from empty results
  auto r = engine::scanner::scan_folders(*folders, call.events, core::scan_cancel_token());
  if (!r) return r.take_error();
  return engine::scanner::to_json(*r);
}

Reply scan_catalog(const CommandCall& call) {
  auto kind = call.arg<std::string>("libraryType");
  if (!kind) return kind.take_error();
  auto path = call.arg<std::string>("catalogPath");
  if (!path) return path.take_error();
  previews::thumbnail_cache().empty();  // a scan starts from empty results
  auto r = engine::scanner::scan_catalog(*kind, *path, call.events, core::scan_cancel_token());
  if (!r) return r.take_error();
  return engine::scanner::to_json(*r);
}

Reply get_excluded_paths(const CommandCall&) {
  auto db = engine::database::open_photo_store();
  if (!db) return db.take_error();
  auto stored = db->get_excluded_paths();
  if (!stored) return stored.take_error();
  if (stored->empty()) return Json(engine::exclusions::get_default_exclusions());
  return Json(*stored);
}

Reply set_excluded_paths(const CommandCall& call) {
  auto paths = call.arg<StringList>("paths");
  if (!paths) return paths.take_error();
  auto db = engine::database::open_photo_store();
  if (!db) return db.take_error();
  if (auto st = db->set_excluded_paths(*paths); !st) return st.take_error();
  return Json(nullptr);
}

Reply scan_empty_folders(const CommandCall& call) {
  auto paths = call.arg<StringList>("paths");
  if (!paths) return paths.take_error();
  return Json(engine::scanner::scan_empty_folders(*paths));
}

Reply delete_empty_folders(const CommandCall& call) {
  auto paths = call.arg<StringList>("paths");
  if (!paths) return paths.take_error();
  auto r = engine::scanner::delete_empty_folders(*paths);
  if (!r) return r.take_error();
  return Json(*r);
}

Reply extract_library_paths(const CommandCall& call) {
  auto kind = call.arg<library::types::LibraryType>("libraryType");
  if (!kind) return kind.take_error();
  auto path = call.arg<std::string>("path");
  if (!path) return path.take_error();
  auto r = library::parsers::extract_library_paths(*kind, *path);
  if (!r) return r.take_error();
  return library::types::extract_paths_response_json(*r);
}

}  // namespace

void register_scan_commands(core::CommandTable& t) {
  t.set("scan_folders", scan_folders);
  t.set("scan_catalog", scan_catalog);
  t.set("get_excluded_paths", get_excluded_paths);
  t.set("set_excluded_paths", set_excluded_paths);
  t.set("get_default_exclusions", [](const CommandCall&) -> Reply {
    return Json(engine::exclusions::get_default_exclusions());
  });
  t.set("scan_empty_folders", scan_empty_folders);
  t.set("delete_empty_folders", delete_empty_folders);
  t.set("detect_libraries_command", [](const CommandCall&) -> Reply {
    return library::types::detection_response_json(library::detector::detect_libraries());
  });
  t.set("extract_library_paths_command", extract_library_paths);
}

}  // namespace commands
