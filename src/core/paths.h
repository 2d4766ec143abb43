#pragma once
// Small path helpers shared by the photo store, the folder walk, library detection and the catalogue
// readers. Paths are texts here: catalogues and the page hand us texts, and the readers answer texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::paths {

// Joins C onto P: C itself when it begins with "/", else P, one "/" unless P is empty or already
// ends with "/", then C.
std::string join(std::string_view p, std::string_view c);

// The path with empty components ("//"), "." components and a trailing "/" removed, and each ".."
// folded into the name before it; ".." at the root stays at the root, leading ".." of a relative
// path are kept. Only the text is read, so a ".." after a symbolic link folds as written.
std::string normalize_lexically(std::string_view path);

// The path with empty components ("//"), "." components and a trailing "/" removed; ".." stays as
// written, since folding it after a symbolic link would name another folder. The same place for
// the system, spelt as a person would.
std::string without_dot_components(std::string_view path);

// The absolute path with every symbolic link, "." and ".." resolved (realpath). None when the path
// does not exist, cannot be resolved or holds a NUL character.
std::optional<std::string> canonical(const std::string& path);

// True when the file system reports metadata for the path (symbolic links followed).
bool exists(const std::string& path);
// True when the path is a folder (symbolic links followed); errors count as false.
bool is_directory(const std::string& path);

// The text after the last dot of the final component; none without a dot or when the only dot is
// the name's first character.
std::optional<std::string_view> extension_of(std::string_view name);

// The names a folder lists, in listing order ("." and ".." left out). Nothing when it cannot be
// listed.
std::optional<std::vector<std::string>> list_folder(const std::string& folder);

}  // namespace core::paths
