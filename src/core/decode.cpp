/*
 * Turns JSON values into typed C++ values and words the errors for those that do not fit. The
 * readers test the JSON type before calling get, because get itself would convert between numeric
 * types without complaint. A mismatch comes back as a bare message built on describe_json;
 * ArgDecoder then passes it to wrong_type_error, which adds the key and the command.
 */
#include "core/decode.h"

#include <limits>

namespace core {

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    // dump gives `9.5` where std::to_string would give `9.500000`.
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const Json& v, std::string_view expected) {
  return error("invalid type: " + describe_json(v) + ", expected " + std::string(expected));
}

Result<std::string> ValueReader<std::string>::read(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> ValueReader<bool>::read(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

namespace {
// Reads a JSON integer into [lo, hi]; floats and other types are type errors, out of range is a value error.
template <class T>
Result<T> read_integer(const Json& v, const char* name) {
  const std::string expected = name;
  // Tested first because is_number_integer is also true for unsigned values, and reading a large
  // one as std::int64_t would change it.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // For u32 the maximum is 4294967295, so 4294967296 is refused here; for u64 the test cannot be
    // true.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return error("invalid value: integer `" + std::to_string(u) + "`, expected " + expected);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // Signed storage can still hold a negative number, so -1 read as u32 answers "invalid value:
    // integer `-1`, expected u32". The one signed target, std::int64_t, holds every value of i and
    // needs no check.
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return error("invalid value: integer `" + std::to_string(i) + "`, expected " + expected);
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return error("invalid value: integer `" + std::to_string(i) + "`, expected " + expected);
    }
    return static_cast<T>(i);
  }
  return invalid_type(v, expected);
}
}  // namespace

Result<std::uint32_t> ValueReader<std::uint32_t>::read(const Json& v) {
  return read_integer<std::uint32_t>(v, "u32");
}
Result<std::uint64_t> ValueReader<std::uint64_t>::read(const Json& v) {
  return read_integer<std::uint64_t>(v, "u64");
}
Result<std::int64_t> ValueReader<std::int64_t>::read(const Json& v) {
  return read_integer<std::int64_t>(v, "i64");
}

Error missing_key_error(std::string_view command, std::string_view key) {
  return error(ErrorKind::InvalidArgument,
               "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: command " + std::string(command) + " missing required key " + std::string(key));
}

Error wrong_type_error(std::string_view command, std::string_view key, const std::string& message) {
  return error(ErrorKind::InvalidArgument,
               "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + message);
}

}  // namespace core
