/*
 * Decides by plain text matching whether a path is left out of a scan. The first pattern that hits
 * ends the test, so the order of patterns never changes the answer.
 */
#include "engine/scan/exclusions.h"

namespace engine::exclusions {

std::vector<std::string> get_default_exclusions() {
  return {"/System",        "/Library",
          "/Applications",  "/private",
          "/usr",           "Library/Caches",
          "Library/Application Support", ".Trash",
          "node_modules",   ".git",
          "__pycache__",    ".cache"};
}

namespace {
bool contains_joined(std::string_view text, std::string_view a, std::string_view b) {
  // Compares in place instead of building a + b. With "/" and ".git", "/x/.git" fails at byte 0
  // and matches at byte 2.
  for (std::size_t pos = text.find(a); pos != std::string_view::npos; pos = text.find(a, pos + 1))
    if (text.substr(pos + a.size()).starts_with(b)) return true;
  return false;
}
}  // namespace

bool is_excluded(std::string_view text, const std::vector<std::string>& patterns) {
  for (const auto& p : patterns) {
    // An empty pattern would match every path and silently empty every scan.
    if (p.empty()) continue;
    if (text.starts_with(p) || contains_joined(text, "/", p) || contains_joined(text, p, "/") ||
        text.ends_with(p))
      return true;
  }
  return false;
}

}  // namespace engine::exclusions
