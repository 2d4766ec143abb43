#pragma once
// An event sink that keeps every event it is sent, from any thread, in arrival order.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events.h"

namespace testing_support {

class RecordingSink final : public core::EventSink {
 public:
  void emit(std::string_view event, const core::Json& payload) override {
    {
      std::lock_guard lock(mu);
      events.emplace_back(std::string(event), payload);
    }
    if (on_event) on_event(payload);
  }
  // The payloads of one event name, in arrival order.
  std::vector<core::Json> payloads(const std::string& name) {
    std::lock_guard lock(mu);
    std::vector<core::Json> out;
    for (const auto& [e, p] : events)
      if (e == name) out.push_back(p);
    return out;
  }

  std::mutex mu;
  std::vector<std::pair<std::string, core::Json>> events;
  // Runs after each event is recorded (e.g. to cancel part-way); set before the sink is used.
  std::function<void(const core::Json&)> on_event;
};

}  // namespace testing_support
