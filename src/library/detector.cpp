/*
 * Builds a list of library entries in a set order from the home folder, each with a flag telling
 * whether it was found on disk. One entry comes from searching a folder by file extension, the
 * others from testing one path each. A miss still yields an entry, so the flag, not the entry's
 * presence, tells what exists.
 */
#include "library/detector.h"

#include "core/home_folder.h"
#include "core/paths.h"
#include "core/utf8.h"

namespace library::detector {

using types::DetectedLibrary;
using types::LibraryType;

namespace {

DetectedLibrary find_lightroom_classic(const std::string& home) {
  DetectedLibrary lib;
  lib.library_type = LibraryType::LightroomClassic;
  const std::string folder = core::paths::join(core::paths::join(home, "Pictures"), "Lightroom");
  if (auto names = core::paths::list_folder(folder)) {
    for (const auto& name : *names) {
      auto ext = core::paths::extension_of(name);
      if (!ext || *ext != "lrcat") continue;
      // The extension comes without its dot, hence the extra 1: "holiday.lrcat" has 13 characters,
      // and 13 - 5 - 1 leaves "holiday".
      std::string stem = name.substr(0, name.size() - ext->size() - 1);
      // Only the display name is converted; the path below keeps the name as listed.
      lib.name = stem.empty() ? "Lightroom Catalog" : core::lossy_utf8(stem);
      lib.path = core::paths::join(folder, name);
      lib.detected = true;
      return lib;
    }
  }
  lib.name = "Adobe Lightroom Classic";
  return lib;
}

DetectedLibrary at_fixed_path(LibraryType type, std::string name, std::string path) {
  DetectedLibrary lib;
  lib.library_type = type;
  lib.name = std::move(name);
  // Must run before the path is moved from.
  lib.detected = core::paths::exists(path);
  lib.path = std::move(path);
  return lib;
}

}  // namespace

std::vector<DetectedLibrary> detect_libraries() {
  std::vector<DetectedLibrary> out;
  auto home = core::home_folder();
  if (!home) return out;
  out.push_back(find_lightroom_classic(*home));
  out.push_back(at_fixed_path(
      LibraryType::LightroomCc, "Adobe Lightroom CC",
      core::paths::join(core::paths::join(core::paths::join(*home, "Library"), "Group Containers"),
                  "com.adobe.lightroomCC")));
  out.push_back(at_fixed_path(LibraryType::PhotosApp, "Photos Library",
                              core::paths::join(core::paths::join(*home, "Pictures"),
                                          "Photos Library.photoslibrary")));
  return out;
}

}  // namespace library::detector
