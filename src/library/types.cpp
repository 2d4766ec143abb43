/*
 * Turns library kinds, platforms and detection results into texts and JSON, and reads a kind back
 * from a JSON argument. One table serves both directions, so parse_library_type accepts whatever
 * to_text writes for a kind.
 */
#include "library/types.h"

namespace library::types {

namespace {
// Indexed by the enumerator's value, so the order must match LibraryType. The count is also
// written out as 4 in parse_library_type.
constexpr const char* kTypeTexts[] = {"lightroom_classic", "lightroom_cc", "photos_app",
                                      "windows_photos"};
}

const char* to_text(LibraryType t) { return kTypeTexts[static_cast<int>(t)]; }

std::optional<LibraryType> parse_library_type(std::string_view text) {
  for (int i = 0; i < 4; ++i)
    if (text == kTypeTexts[i]) return static_cast<LibraryType>(i);
  return std::nullopt;
}

const char* to_text(Platform p) { return p == Platform::Windows ? "windows" : "macos"; }

core::Json to_json(const DetectedLibrary& lib) {
  core::Json j = core::Json::object();
  j["library_type"] = to_text(lib.library_type);
  j["name"] = lib.name;
  j["path"] = lib.path;
  // The key is present even without a count: null means unknown, which differs from 0.
  j["photo_count"] = lib.photo_count ? core::Json(*lib.photo_count) : core::Json(nullptr);
  j["detected"] = lib.detected;
  j["platform"] = to_text(lib.platform);
  return j;
}

core::Json detection_response_json(const std::vector<DetectedLibrary>& libs) {
  core::Json list = core::Json::array();
  for (const auto& l : libs) list.push_back(to_json(l));
  core::Json j = core::Json::object();
  j["libraries"] = std::move(list);
  return j;
}

core::Json extract_paths_response_json(const std::vector<std::string>& paths) {
  core::Json j = core::Json::object();
  j["paths"] = paths;
  j["count"] = static_cast<std::uint64_t>(paths.size());
  return j;
}

}  // namespace library::types

namespace core {

Result<library::types::LibraryType> ValueReader<library::types::LibraryType>::read(const Json& v) {
  // Repeats the texts of kTypeTexts by hand, so a new kind must be added here as well.
  static const char* kExpected =
      "one of `lightroom_classic`, `lightroom_cc`, `photos_app`, `windows_photos`";
  // get_ref below needs a string, so other JSON types are turned away first.
  if (!v.is_string()) return invalid_type(v, "a string");
  const auto& s = v.get_ref<const std::string&>();
  if (auto t = library::types::parse_library_type(s)) return *t;
  return error("unknown variant `" + s + "`, expected " + kExpected);
}

}  // namespace core
