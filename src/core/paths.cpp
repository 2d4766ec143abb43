/*
 * Handles paths in two ways: join, tidy and extension_of work on the text alone, while canonical,
 * exists, is_directory and list_folder ask the file system. Those four first turn away a text with
 * a NUL byte, because the C calls would stop there and act on a shorter path. normalize_lexically
 * and without_dot_components share tidy and differ in whether `..` removes the part before it.
 */
#include "core/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace core::paths {

// An absolute c replaces p, so `/a` and `/b` give `/b`. An empty c still adds the separator: `/a`
// gives `/a/`.
std::string join(std::string_view p, std::string_view c) {
  if (!c.empty() && c.front() == '/') return std::string(c);
  std::string out(p);
  if (!out.empty() && out.back() != '/') out += '/';
  out += c;
  return out;
}

namespace {

// For `a/./b//../c` the result is `a/c` with fold_parents and `a/b/../c` without.
std::string tidy(std::string_view path, bool fold_parents) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t leading_up = 0;  // ".." a relative path starts with, which nothing can fold
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part != ".." || !fold_parents) {
      parts.push_back(part);
    } else if (!parts.empty()) {
      parts.pop_back();
    } else if (!absolute) {
      // An absolute path drops the `..` instead, so `/../a` gives `/a`, while `../../a` keeps
      // both.
      ++leading_up;
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < leading_up; ++i) out += out.empty() || out.back() == '/' ? ".." : "/..";
  for (const auto part : parts) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  // A relative path that folds away completely, such as `a/..`, names the current folder.
  return out.empty() ? "." : out;
}

}  // namespace

// Folding ignores symbolic links: if `a/b` is a link, `a/b/..` may really be a folder other than
// `a`.
std::string normalize_lexically(std::string_view path) { return tidy(path, true); }

std::string without_dot_components(std::string_view path) { return tidy(path, false); }

std::optional<std::string> canonical(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // realpath allocates its result with malloc, so it must be released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// stat follows links, so a link to a missing target counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

std::optional<std::string_view> extension_of(std::string_view name) {
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot is not a separator, so `.profile` has no extension; `a.` has an empty one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::vector<std::string>> list_folder(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return std::nullopt;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The name is copied because the next readdir may overwrite the entry. Names stay in the order
    // readdir gives, unsorted.
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

}  // namespace core::paths
