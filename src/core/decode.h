#pragma once
// Strict decoding of command arguments from JSON. Integers must be JSON integers (no fraction,
// no exponent) within the target's range; optional values accept null or a missing key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace core {

// How the JSON reader names a value in its messages, e.g. `string "yes"`, `floating point `9.5``.
std::string describe_json(const Json& v);
// "invalid type: <value>, expected <what>"
Error invalid_type(const Json& v, std::string_view expected);

// ValueReader<T>::read(json) converts one JSON value or returns the reader's message.
// Modules specialise it for their own argument records.
template <class T>
struct ValueReader;

template <>
struct ValueReader<std::string> {
  static Result<std::string> read(const Json& v);
};
template <>
struct ValueReader<bool> {
  static Result<bool> read(const Json& v);
};
template <>
struct ValueReader<std::uint32_t> {
  static Result<std::uint32_t> read(const Json& v);
};
template <>
struct ValueReader<std::uint64_t> {
  static Result<std::uint64_t> read(const Json& v);
};
template <>
struct ValueReader<std::int64_t> {
  static Result<std::int64_t> read(const Json& v);
};

template <class T>
struct ValueReader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = ValueReader<T>::read(e);
      if (!r) return r.take_error();
      out.push_back(std::move(r).value());
    }
    return out;
  }
};

// Reading one named argument of a command; see CommandCall::arg.
Error missing_key_error(std::string_view command, std::string_view key);
Error wrong_type_error(std::string_view command, std::string_view key, const std::string& message);

template <class T>
struct ArgDecoder {
  static Result<T> decode(std::string_view command, const Json& args, std::string_view key) {
    const Json* v = find(args, key);
    if (!v) return missing_key_error(command, key);
    auto r = ValueReader<T>::read(*v);
    if (!r) return wrong_type_error(command, key, r.error());
    return r;
  }
  static const Json* find(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
  }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
  static Result<std::optional<T>> decode(std::string_view command, const Json& args,
                                         std::string_view key) {
    const Json* v = ArgDecoder<T>::find(args, key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = ValueReader<T>::read(*v);
    if (!r) return wrong_type_error(command, key, r.error());
    return std::optional<T>(std::move(r).value());
  }
};

}  // namespace core
