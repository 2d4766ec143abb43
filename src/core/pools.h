#pragma once
// Two kinds of threads. The data-parallel worker pool (oneTBB) runs CPU-bound per-file work.
// Command tasks and blocking work run on TaskExecutors, apart from the pool, so a task that waits
// for the pool can never take a pool thread away from the work it waits for.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <tbb/task_arena.h>

namespace core {

// The one process-wide worker arena; every parallel loop runs inside it via
// worker_pool().execute([&]{ tbb::parallel_for(...); }).
tbb::task_arena& worker_pool();

// A fixed set of threads taking jobs from one queue. The destructor finishes queued jobs and joins.
class TaskExecutor {
 public:
  explicit TaskExecutor(std::size_t threads);
  ~TaskExecutor();
  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;

  void post(std::function<void()> job);

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runtime for command tasks (one task per command call).
TaskExecutor& command_executor();
// The blocking pool for long blocking work that a command hands off and waits for.
TaskExecutor& blocking_pool();

}  // namespace core
