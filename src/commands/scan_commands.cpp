#include "commands/register.h"
#include "engine/exclusions.h"
#include "engine/scanner_empty_folders.h"
#include "library/detector.h"
#include "library/parsers.h"
#include "library/types.h"

namespace commands {

namespace {

using core::CommandCall;
using core::Json;
using core::Reply;
using StringList = std::vector<std::string>;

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
