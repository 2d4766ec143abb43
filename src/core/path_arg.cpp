/*
 * Decodes a path argument as an ordinary string, then lets check_path decide whether it can name a
 * file.
 */
#include "core/path_arg.h"

#include <cerrno>

#include "core/os_error.h"
#include "core/utf8.h"

namespace core {

Status check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return error(ErrorKind::InvalidArgument, kNulPathText);
  if (path.empty()) return os_error(ENOENT);
  if (!is_valid_utf8(path)) return error(ErrorKind::InvalidArgument, kInvalidUtf8PathText);
  return {};
}

Result<PathArg> ArgDecoder<PathArg>::decode(std::string_view command, const Json& args, std::string_view key) {
  auto text = ArgDecoder<std::string>::decode(command, args, key);
  if (!text) return text.take_error();
  // This error names neither the key nor the command, unlike a missing key or wrong type from the
  // decode above.
  if (auto s = check_path(*text); !s) return s.take_error();
  return PathArg{std::move(*text)};
}

}  // namespace core
