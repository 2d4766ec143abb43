// The three readings of the one extension table: what a folder scan takes, what a catalogue import
// takes, and which names are RAW files.
#include <gtest/gtest.h>

#include <string>

#include "engine/image/metadata.h"
#include "engine/scan/scanner.h"
#include "library/parsers.h"

namespace {

// A row gives an extension without its dot and the answer expected from each of the three
// predicates.
struct Case {
  const char* ext;
  bool scanned, catalogued, raw;
};

// The nrw and rwl rows are the ones where a folder scan and a catalogue import disagree, so
// neither list can stand in for the other. The jp and jpgx rows catch matching by prefix, and the
// empty one tests a name that ends in a dot.
const Case kCases[] = {
    {"jpg", true, true, false},  {"jpeg", true, true, false}, {"png", true, true, false},
    {"tif", true, true, false},  {"tiff", true, true, false}, {"bmp", true, true, false},
    {"gif", true, true, false},  {"webp", true, true, false}, {"heic", true, true, false},
    {"heif", true, true, false}, {"raw", true, true, true},   {"cr2", true, true, true},
    {"cr3", true, true, true},   {"nef", true, true, true},   {"arw", true, true, true},
    {"dng", true, true, true},   {"orf", true, true, true},   {"rw2", true, true, true},
    {"pef", true, true, true},   {"srw", true, true, true},   {"raf", true, true, true},
    {"nrw", true, false, true},  {"rwl", true, false, true},  {"txt", false, false, false},
    {"jp", false, false, false}, {"jpgx", false, false, false}, {"", false, false, false},
};

// Shifts ASCII letters only, so digits stay: cr2 becomes CR2. The copy is taken by value.
std::string upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

// Both spellings must give the same answers, which makes every predicate ignore case.
TEST(ImageExtensions, EachListReadsItsColumn) {
  for (const auto& c : kCases) {
    for (const std::string& ext : {std::string(c.ext), upper(c.ext)}) {
      const std::string name = "/photos/a." + ext;
      EXPECT_EQ(engine::scanner::is_scan_extension(name), c.scanned) << name;
      EXPECT_EQ(library::parsers::is_image_extension(name), c.catalogued) << name;
      EXPECT_EQ(engine::scanner::is_raw_extension(name), c.raw) << name;
    }
  }
}

}  // namespace
