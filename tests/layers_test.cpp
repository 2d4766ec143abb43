// The layers of the native code as the includes show them: a folder includes only folders on a
// lower layer (and itself). Read from the source tree, so a crossing fails here before review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder under src/ (or tools/) -> its layer; 0 is the ground.
const std::map<std::string, int> kLayers = {
    {"core", 0},
    {"engine/image", 1}, {"engine/store", 1}, {"library", 1}, {"platform", 1},
    {"engine/scan", 2}, {"engine/detect", 2}, {"previews", 2}, {"fileops", 2},
    {"commands", 3},
    {"shell", 4}, {"tools", 4},
};

// The layer folder that a path below src/ (such as "engine/store/database.h") belongs to.
std::optional<std::string> folder_of(const std::string& path) {
  std::optional<std::string> best;
  for (const auto& [folder, layer] : kLayers) {
    if (path.rfind(folder + "/", 0) == 0 && (!best || folder.size() > best->size())) best = folder;
  }
  return best;
}

// Every project include ("folder/file.h") of the files under `root`, as "file: line" texts of
// the crossings found; `prefix` is put before each file's path to find its folder.
std::vector<std::string> crossings(const fs::path& root, const std::string& prefix) {
  static const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string file = prefix + fs::relative(entry.path(), root).generic_string();
    const auto from = folder_of(file);
    if (!from) {
      out.push_back(file + ": its folder has no layer in kLayers");
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, include_line)) continue;
      const auto to = folder_of(m[1].str());
      if (!to || *to == *from) continue;  // a system header, a generated file or the same folder
      if (kLayers.at(*to) >= kLayers.at(*from))
        out.push_back(file + " includes " + m[1].str() + ": " + *from + " (layer " +
                      std::to_string(kLayers.at(*from)) + ") may not include " + *to + " (layer " +
                      std::to_string(kLayers.at(*to)) + ")");
    }
  }
  return out;
}

TEST(Layers, NoFolderIncludesItsOwnLayerOrAbove) {
  const fs::path source = MQ_SOURCE_DIR;
  auto found = crossings(source / "src", "");
  for (auto& c : crossings(source / "tools", "tools/")) found.push_back(std::move(c));
  std::string report;
  for (const auto& c : found) report += "  " + c + "\n";
  EXPECT_TRUE(found.empty()) << "layer crossings:\n" << report;
}

}  // namespace
