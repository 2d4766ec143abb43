#include "core/closing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

struct ClosingFlagLowered {
  ~ClosingFlagLowered() { core::set_closing(false); }
};

// The host's wait on close: it lasts exactly as long as the file actions that began before it, and
// no action begins once it has started.
TEST(Closing, WaitsForRunningFileActionsAndAdmitsNoNewOne) {
  ClosingFlagLowered lowered;
  std::atomic<bool> ended{false}, waited{false};
  auto action = std::make_unique<core::FileActionScope>();
  ASSERT_TRUE(*action);

  std::thread host([&] {
    core::close_and_wait_for_file_actions();
    waited = ended.load();
  });
  while (!core::closing()) std::this_thread::yield();
  EXPECT_FALSE(core::FileActionScope()) << "an action began after the close";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the host would have returned by now
  ended = true;
  action.reset();
  host.join();
  EXPECT_TRUE(waited) << "the host stopped waiting while an action still ran";

  // With nothing running, closing returns at once.
  core::close_and_wait_for_file_actions();
}

}  // namespace
