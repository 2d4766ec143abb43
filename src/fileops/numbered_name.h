#pragma once
// Numbered names for a file whose own name is taken: "IMG_1.jpg" becomes "IMG_1_1.jpg", "IMG_1_2.jpg"…
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fileops {

// The limit of one file name, in bytes.
inline constexpr std::size_t kNameMax = 255;

// The parts of a file name used for numbering. `extension` is absent when the name has no dot,
// or its only dot is the first character; a trailing dot gives an empty extension.
struct NameParts {
  std::string name;
  std::string stem;
  std::optional<std::string> extension;
};

// `name` (one component, its bytes kept as they are) split into parts.
NameParts split_name(std::string name);

// The final component of `path` split into parts, made valid UTF-8; nothing when the path has none
// ("/", "a/..", "").
std::optional<NameParts> name_parts(std::string_view path);

// "{stem}_{n}.{ext}", or "{stem}_{n}" when the extension is absent or empty. Where that would pass
// kNameMax, the stem is cut short, down to its first character, then the extension; always before
// a whole UTF-8 character.
std::string numbered_name(const NameParts& parts, std::uint64_t n);

}  // namespace fileops
