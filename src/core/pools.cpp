/*
 * Starts the process's thread pools on first use and runs the job queue behind two of them. post()
 * appends under the mutex and wakes one thread; loop(), run by each thread, takes from the front
 * and calls the job outside the lock, so other threads can post and take jobs meanwhile.
 */
#include "core/pools.h"

namespace core {

tbb::task_arena& worker_pool() {
  static tbb::task_arena arena;  // default concurrency: one slot per core
  return arena;
}

TaskExecutor::TaskExecutor(std::size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

TaskExecutor::~TaskExecutor() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void TaskExecutor::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Past the wait, an empty queue means stopping_ is set; testing the queue rather than the
      // flag lets jobs already queued still run.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

namespace {
std::size_t cores() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 4 : n;
}
}  // namespace

// Never destroyed: the window may close while tasks still run, and the process then ends.
TaskExecutor& command_executor() {
  // 6 cores give 12 threads; 2 cores give the floor of 8.
  static auto* e = new TaskExecutor(cores() * 2 < 8 ? 8 : cores() * 2);
  return *e;
}

TaskExecutor& blocking_pool() {
  static auto* e = new TaskExecutor(cores() < 4 ? 4 : cores());
  return *e;
}

}  // namespace core
