/*
 * Finds folders without entries and, in a separate call, removes the folders it is given. The
 * search goes depth first below each start folder and then sorts the joined list. Removal does not
 * depend on an earlier search: rmdir itself refuses a folder that has gained entries since.
 */
#include "engine/scan/scanner_empty_folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/os_error.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "engine/store/records.h"

namespace engine::scanner {

namespace {

bool is_folder_following_links(const std::string& p) { return core::paths::is_directory(p); }

}  // namespace

bool is_dir_empty(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  bool empty = true;
  for (;;) {
    // readdir answers null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    dirent* e = ::readdir(d);
    // An entry that cannot be read is still an entry.
    if (!e) {
      empty = errno == 0;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    empty = false;
    break;
  }
  ::closedir(d);
  return empty;
}

void collect_empty_folders(const std::string& folder, std::vector<std::string>& out) {
  auto names = core::paths::list_folder(folder);
  if (!names) return;
  for (const auto& name : *names) {
    const std::string p = core::paths::join(folder, name);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Skips the whole subtree, since every path below would carry the same invalid bytes.
    if (!core::is_valid_utf8(p)) continue;
    collect_empty_folders(p, out);
    // If "/a/b" holds only the empty folder "c", just "/a/b/c" is listed: "/a/b" still has an
    // entry.
    if (is_dir_empty(p)) out.push_back(p);
  }
}

std::vector<std::string> scan_empty_folders(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders)
    if (is_folder_following_links(f)) collect_empty_folders(f, out);
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    // "/a/b/c" has three slashes and comes before "/a/b" with two.
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  return out;
}

core::Result<std::uint64_t> delete_empty_folders(const std::vector<std::string>& folders) {
  std::uint64_t removed = 0;
  std::vector<std::string> errors;
  for (const auto& f : folders) {
    if (!is_folder_following_links(f)) continue;
    if (::rmdir(f.c_str()) == 0) {
      ++removed;
    } else {
      // Saved at once, because building the message may change errno.
      const int err = errno;
      errors.push_back(f + ": " + core::os_error_text(err));
    }
  }
  // One failure turns the whole answer into an error, though the other folders are gone; the text
  // carries their number.
  if (errors.empty()) return removed;
  std::string text = "Deleted " + std::to_string(removed) + " folders. Errors:";
  for (const auto& e : errors) text += "\n" + e;
  return core::error(std::move(text));
}

}  // namespace engine::scanner
