/*
 * Splits a file name at its last dot and rebuilds it with a number inside kNameMax bytes.
 * name_parts isolates the last component of a path and passes it to split_name. numbered_name
 * shortens only the stem and extension, so the number stays whole and names with different numbers
 * stay distinct.
 */
#include "fileops/numbered_name.h"

#include <algorithm>

#include "core/utf8.h"

namespace fileops {

NameParts split_name(std::string name) {
  NameParts parts;
  parts.name = std::move(name);
  const auto dot = parts.name.rfind('.');
  // ".jpg" is all stem; "a.tar.gz" gives "a.tar" and "gz".
  if (dot == std::string::npos || dot == 0) {
    parts.stem = parts.name;
  } else {
    parts.stem = parts.name.substr(0, dot);
    parts.extension = parts.name.substr(dot + 1);
  }
  return parts;
}

std::optional<NameParts> name_parts(std::string_view path) {
  // Trailing separators and "." components name the same item.
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Removing one form can expose the other: "a/./" becomes "a/.", then "a".
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return split_name(core::lossy_utf8(last));
}

std::string numbered_name(const NameParts& parts, std::uint64_t n) {
  const std::string number = "_" + std::to_string(n);
  std::string_view stem = parts.stem;
  std::string_view extension = parts.extension ? std::string_view(*parts.extension) : std::string_view();
  const auto size = [&] { return stem.size() + number.size() + (extension.empty() ? 0 : 1 + extension.size()); };
  if (size() > kNameMax) {
    std::size_t first = stem.empty() ? 0 : 1;
    while (first < stem.size() && (static_cast<unsigned char>(stem[first]) & 0xC0) == 0x80) ++first;
    // A 300-byte ASCII stem with "_12" and "jpg" makes 307 bytes: over is 52, room 248, and the
    // result 255.
    const std::size_t over = size() - kNameMax;
    const std::size_t room = stem.size() > over ? stem.size() - over : 0;
    stem = stem.substr(0, std::max(first, core::utf8_prefix(stem, room)));
  }
  if (size() > kNameMax) {
    const std::size_t over = size() - kNameMax;
    // An extension cut to nothing loses its dot too.
    extension = over >= extension.size() ? std::string_view()
                                         : extension.substr(0, core::utf8_prefix(extension, extension.size() - over));
  }
  std::string out = std::string(stem) + number;
  if (!extension.empty()) out += "." + std::string(extension);
  return out;
}

}  // namespace fileops
