#include "fileops/numbered_name.h"

#include "core/utf8.h"

namespace fileops {

NameParts split_name(std::string name) {
  NameParts parts;
  parts.name = std::move(name);
  const auto dot = parts.name.rfind('.');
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
  std::string out = parts.stem + "_" + std::to_string(n);
  if (parts.extension && !parts.extension->empty()) out += "." + *parts.extension;
  return out;
}

}  // namespace fileops
