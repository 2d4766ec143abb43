/*
 * Joins and inspects paths as plain bytes, lists folders through POSIX calls, and checks or
 * repairs UTF-8. The functions that reach the file system first refuse a path with a NUL byte,
 * because the C calls would stop there and act on a shorter path. Both UTF-8 functions advance by
 * utf8_sequence: one gives up at the first bad byte, the other replaces it and goes on.
 */
#include "library/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace library::paths {

std::string join(std::string_view p, std::string_view c) {
  // An absolute second part replaces the first: "/a" and "/b" give "/b".
  if (!c.empty() && c.front() == '/') return std::string(c);
  std::string out(p);
  if (!out.empty() && out.back() != '/') out += '/';
  out += c;
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as missing.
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
  // A dot in first place marks a hidden file, not an extension: ".db" has none, while "a." has an
  // empty one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::vector<std::string>> list_folder(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return std::nullopt;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  // readdir promises no order, and its entry may be overwritten by the next call, so each name is
  // copied.
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  // These bound the second byte only. E0 and F0 raise lo to bar overlong forms, ED lowers hi to
  // bar surrogates, and F4 lowers it to stay within U+10FFFF. ED A0 80 thus fails, as A0 is above
  // 9F.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) { n = 3; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) { n = 3; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) { n = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) { n = 4; hi = 0x8F; }
  else return 0;
  // Must come before the reads below, which would otherwise run past the end of a truncated
  // sequence.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) {
      // Each bad byte becomes one U+FFFD, and moving on by a single byte finds the next good
      // start: E2 82 41 gives two replacements and "A".
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace library::paths
