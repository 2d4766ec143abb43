/*
 * Runs scans of folders and catalogues, keeps the excluded paths, and finds photo libraries and
 * empty folders. The two photo scans share one path: decode the arguments, empty the thumbnail
 * cache, open the store, then scan with the caller's events and the process-wide cancel token. The
 * other commands leave the thumbnails alone, and only those for excluded paths use the store.
 */
#include "commands/register.h"
#include "commands/reply.h"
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

// A scan starts from empty results: the thumbnails go first, even when the store then fails.
core::Result<Database> open_store_for_scan() {
  previews::thumbnail_cache().empty();
  return engine::database::open_photo_store();
}

// Registered through with_args because with_store would open the store before the thumbnails are
// emptied. The store lives in db for the whole scan and is lent to the scanner by reference.
Reply scan_folders(const CommandCall& call, const Paths& folders) {
  auto db = open_store_for_scan();
  if (!db) return db.take_error();
  return answer(engine::scanner::scan_folders(folders, *db, call.events, core::scan_cancel_token()),
                [](const auto& r) { return engine::scanner::to_json(r); });
}

// The kind is passed on as plain text, so the scanner, not the argument decoding, decides which
// values it accepts.
Reply scan_catalog(const CommandCall& call, const std::string& kind, const std::string& path) {
  auto db = open_store_for_scan();
  if (!db) return db.take_error();
  return answer(engine::scanner::scan_catalog(kind, path, *db, call.events, core::scan_cancel_token()),
                [](const auto& r) { return engine::scanner::to_json(r); });
}

Reply get_excluded_paths(const CommandCall&, Database& db) {
  return answer(db.get_excluded_paths(), [](const Paths& stored) {
    // An empty stored list means the defaults apply: with nothing stored the page gets the default
    // list, with one stored path it gets just that path. The defaults are not merged in or written
    // back.
    return Json(stored.empty() ? engine::exclusions::get_default_exclusions() : stored);
  });
}

// Here the kind is decoded to a LibraryType first, so a value that does not decode answers an
// error before any parser runs.
Reply extract_library_paths(const CommandCall&, const library::types::LibraryType& kind, const std::string& path) {
  return answer(library::parsers::extract_library_paths(kind, path),
                [](const auto& r) { return library::types::extract_paths_response_json(r); });
}

}  // namespace

void register_scan_commands(core::CommandTable& t) {
  t.set("scan_folders", with_args<Paths>({"folders"}, scan_folders));
  t.set("scan_catalog", with_args<std::string, std::string>({"libraryType", "catalogPath"}, scan_catalog));
  t.set("get_excluded_paths", with_store<>({}, get_excluded_paths));
  t.set("set_excluded_paths", with_store<Paths>({"paths"},
      [](const CommandCall&, Database& db, const Paths& paths) {
        return answer_null(db.set_excluded_paths(paths));
      }));
  t.set("get_default_exclusions", [](const CommandCall&) -> Reply {
    return Json(engine::exclusions::get_default_exclusions());
  });
  t.set("scan_empty_folders", with_args<Paths>({"paths"}, [](const CommandCall&, const Paths& paths) {
    // The result is wrapped as JSON directly, without answer(), as this scan returns a plain value
    // and has no error text to pass on.
    return Reply(Json(engine::scanner::scan_empty_folders(paths)));
  }));
  t.set("delete_empty_folders", with_args<Paths>({"paths"}, [](const CommandCall&, const Paths& paths) {
    return answer(engine::scanner::delete_empty_folders(paths));
  }));
  t.set("detect_libraries_command", [](const CommandCall&) -> Reply {
    return library::types::detection_response_json(library::detector::detect_libraries());
  });
  t.set("extract_library_paths_command",
        with_args<library::types::LibraryType, std::string>({"libraryType", "path"}, extract_library_paths));
}

}  // namespace commands
