#pragma once
// The replies that command bodies share: a module's answer turned into the command's reply.
#include "core/commands.h"
#include "core/result.h"

namespace commands {

// The value as JSON, or the error text.
template <class T>
core::Reply answer(const core::Result<T>& r) {
  if (!r) return r.take_error();
  return core::Json(*r);
}

// null, or the error text.
inline core::Reply answer_null(const core::Status& s) {
  if (!s) return s.take_error();
  return core::Json(nullptr);
}

}  // namespace commands
