#pragma once
// The vocabulary the library import shares with the page: library kinds, detected libraries and the
// replies of the two library commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decode.h"
#include "core/json.h"

namespace library::types {

enum class LibraryType { LightroomClassic, LightroomCc, PhotosApp, WindowsPhotos };

// "lightroom_classic", "lightroom_cc", "photos_app", "windows_photos".
const char* to_text(LibraryType t);
// Exact, case-sensitive match of one of the four texts; nothing otherwise.
std::optional<LibraryType> parse_library_type(std::string_view text);

enum class Platform { Windows, MacOs };
const char* to_text(Platform p);

struct DetectedLibrary {
  LibraryType library_type = LibraryType::LightroomClassic;
  std::string name;
  std::string path;  // may be empty
  std::optional<std::uint64_t> photo_count;
  bool detected = false;
  Platform platform = Platform::MacOs;
};

// Keys in field order.
core::Json to_json(const DetectedLibrary& lib);
// {"libraries": [...]}
core::Json detection_response_json(const std::vector<DetectedLibrary>& libs);
// {"paths": [...], "count": n}
core::Json extract_paths_response_json(const std::vector<std::string>& paths);

}  // namespace library::types

namespace core {

// A command argument naming a library kind: one of the four texts exactly.
template <>
struct ValueReader<library::types::LibraryType> {
  static Result<library::types::LibraryType> read(const Json& v);
};

}  // namespace core
