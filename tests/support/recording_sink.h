#pragma once
// An event sink that keeps every event it is sent, from any thread, in arrival order.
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
    std::lock_guard lock(mu);
    events.emplace_back(std::string(event), payload);
  }
  std::mutex mu;
  std::vector<std::pair<std::string, core::Json>> events;
};

}  // namespace testing_support
