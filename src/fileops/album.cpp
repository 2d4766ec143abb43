#include "fileops/album.h"

#include "core/data_folder.h"
#include "fileops/album_script.h"
#include "fileops/finish.h"
#include "library/media_ids.h"
#include "platform/photos_app.h"

namespace fileops {

namespace {
// The paths that have an identifier of their own; the lookup answers identifiers only.
std::vector<std::string> matched_paths(const std::string& root, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths)
    if (library::parsers::get_photos_media_ids(root, {p})) out.push_back(p);
  return out;
}
}  // namespace

core::Result<std::uint32_t> add_photos_to_duplicates_album(const std::vector<std::string>& paths,
                                                           const StoreOpener& open_store) {
  return add_photos_to_duplicates_album(paths, open_store, platform::run_photos_script);
}

core::Result<std::uint32_t> add_photos_to_duplicates_album(const std::vector<std::string>& paths,
                                                           const StoreOpener& open_store,
                                                           const ScriptRunner& run_script) {
  if (paths.empty()) return core::error("No paths provided.");
  auto root = library::parsers::resolve_photos_library_path(paths.front());
  if (!root) return core::error("Selected files are not from a Photos library.");
  auto ids = library::parsers::get_photos_media_ids(*root, paths);
  if (!ids) return ids.take_error();
  const auto n = static_cast<std::uint32_t>(ids->size());

  if (auto ran = run_script(build_album_script(*ids)); !ran) return ran.take_error();

  // The album is filled from here on; the store work below can only add to that, never undo it.
  if (auto folder = core::data_folder(); !folder) return folder.take_error();
  auto db = open_store();
  if (!db) return n;
  log_file_action(*db, "photos_album", n, n, 0, std::string(kAlbumName));
  // Only the photos Photos now holds leave the store; unmatched ones stay for another action.
  if (const auto matched = matched_paths(*root, paths); !matched.empty()) (void)remove_records(*db, matched);
  return n;
}

}  // namespace fileops
