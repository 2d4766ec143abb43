#pragma once
// Paths that arrive as command arguments. One check decides whether a text can name a file: a NUL
// byte would make every system call act on a shorter path, an empty text names nothing, and a
// path must travel back to the page as text.
#include <string>
#include <string_view>

#include "core/decode.h"
#include "core/result.h"

namespace core {

inline constexpr const char* kNulPathText = "path contains a NUL character";
inline constexpr const char* kInvalidUtf8PathText = "path contains invalid UTF-8 characters";

// Refuses a path holding a NUL byte (kNulPathText, InvalidArgument), an empty one (the system's
// text for a missing file, NotFound) and one that is not UTF-8 (kInvalidUtf8PathText, InvalidArgument).
Status check_path(std::string_view path);

// A command's path argument, checked with check_path.
struct PathArg {
  std::string text;
};

// A value that is not a string answers as any argument of the wrong type; a string that
// check_path refuses answers check_path's text as it stands.
template <>
struct ArgDecoder<PathArg> {
  static Result<PathArg> decode(std::string_view command, const Json& args, std::string_view key);
};

}  // namespace core
