#pragma once
// Events flow from the native side to whoever drives the commands: the window's page, or mq-cmd.
#include <string_view>

#include "core/json.h"

namespace core {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // May be called from any thread; implementations serialise delivery themselves.
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

// Drops every event; for callers that do not listen.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

}  // namespace core
