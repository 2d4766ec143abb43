#pragma once
// What command bodies share: decoding their arguments, opening the photo store, and turning a
// module's answer into the command's reply.
#include <array>
#include <string_view>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/commands.h"
#include "core/result.h"
#include "engine/store/database.h"

namespace commands {

using core::CommandCall;
using core::Json;
using core::Reply;
using engine::database::Database;
using Paths = std::vector<std::string>;

// The value as JSON, or the error text.
template <class T>
core::Reply answer(const core::Result<T>& r) {
  if (!r) return r.take_error();
  return core::Json(*r);
}

// to_json(value) (a JSON value, or a Result of one), or the error text.
template <class T, class ToJson>
core::Reply answer(const core::Result<T>& r, ToJson to_json) {
  if (!r) return r.take_error();
  return to_json(*r);
}

// null, or the error text.
inline core::Reply answer_null(const core::Status& s) {
  if (!s) return s.take_error();
  return core::Json(nullptr);
}

// A body that takes its decoded arguments: body(call, args...) runs once every key has decoded,
// in order; the first that does not answers its error.
template <class... T, class Body>
core::Handler with_args(std::array<std::string_view, sizeof...(T)> keys, Body body) {
  return [keys, body](const core::CommandCall& call) -> core::Reply {
    auto args = call.decode<T...>(keys);
    if (!args) return args.take_error();
    return std::apply([&](auto&... a) -> core::Reply { return body(call, a...); }, *args);
  };
}

// A body that works on the photo store: the arguments decode first, then the store opens (its
// error answers), then body(call, store, args...) runs.
template <class... T, class Body>
core::Handler with_store(std::array<std::string_view, sizeof...(T)> keys, Body body) {
  return with_args<T...>(keys, [body](const core::CommandCall& call, auto&... a) -> core::Reply {
    auto db = engine::database::open_photo_store();
    if (!db) return db.take_error();
    return body(call, *db, a...);
  });
}

}  // namespace commands
