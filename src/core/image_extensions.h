#pragma once
// The one table of picture file extensions: which ones a folder scan takes, which ones a catalogue
// import takes, and which ones name RAW files.
#include <string_view>

namespace core::image_extensions {

struct Extension {
  std::string_view name;  // lower case, without the dot
  bool catalogued;        // taken from a photo catalogue's file list
  bool raw;               // a camera RAW file: its date may sit in a different tag
};

// Every extension a folder scan takes.
inline constexpr Extension kAll[] = {
    {"jpg", true, false},  {"jpeg", true, false}, {"png", true, false},  {"tif", true, false},
    {"tiff", true, false}, {"bmp", true, false},  {"gif", true, false},  {"webp", true, false},
    {"heic", true, false}, {"heif", true, false}, {"raw", true, true},   {"cr2", true, true},
    {"cr3", true, true},   {"nef", true, true},   {"arw", true, true},   {"dng", true, true},
    {"orf", true, true},   {"rw2", true, true},   {"pef", true, true},   {"srw", true, true},
    {"raf", true, true},   {"nrw", false, true},  {"rwl", false, true},
};

// Each takes the extension already lower-cased, without the dot.
constexpr bool is_scanned(std::string_view lower) {
  for (const auto& e : kAll)
    if (e.name == lower) return true;
  return false;
}
constexpr bool is_catalogued(std::string_view lower) {
  for (const auto& e : kAll)
    if (e.name == lower) return e.catalogued;
  return false;
}
constexpr bool is_raw(std::string_view lower) {
  for (const auto& e : kAll)
    if (e.name == lower) return e.raw;
  return false;
}

}  // namespace core::image_extensions
