#include "core/closing.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace core {

namespace {

struct Actions {
  std::atomic<bool> closing{false};
  // The count and the raising of the flag share one lock, so an action is either counted before
  // the host starts waiting or sees the flag and stays out.
  std::mutex mu;
  std::condition_variable idle;
  std::size_t running = 0;
};

Actions& actions() {
  static Actions a;
  return a;
}

}  // namespace

bool closing() { return actions().closing.load(std::memory_order_relaxed); }

void set_closing(bool v) {
  std::lock_guard lock(actions().mu);
  actions().closing.store(v);
}

void close_and_wait_for_file_actions() {
  auto& a = actions();
  std::unique_lock lock(a.mu);
  a.closing.store(true);
  a.idle.wait(lock, [&] { return a.running == 0; });
}

FileActionScope::FileActionScope() {
  auto& a = actions();
  std::lock_guard lock(a.mu);
  if (a.closing.load()) return;
  ++a.running;
  admitted_ = true;
}

FileActionScope::~FileActionScope() {
  if (!admitted_) return;
  auto& a = actions();
  std::lock_guard lock(a.mu);
  if (--a.running == 0) a.idle.notify_all();
}

}  // namespace core
