#pragma once
// Two kinds of threads. The data-parallel worker pool (oneTBB) runs CPU-bound per-file work.
// Command tasks and blocking work run on TaskExecutors, apart from the pool, so a task that waits
// for the pool can never take a pool thread away from the work it waits for.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace core {

// The one process-wide worker arena; every parallel loop runs inside it via
// worker_pool().execute([&]{ tbb::parallel_for(...); }).
tbb::task_arena& worker_pool();

// Runs work(i) -> std::optional<R> for every i in [0, n) on the worker pool, each thread taking
// the next i as it frees up, so with the longest items first no thread is left waiting on a long
// one at the end. Meanwhile the calling thread (never a pool thread) gets the results through
// settle(std::vector<R>&& batch, std::size_t done) -> bool each time another `chunk` items (or the
// last of them) are done: `done` counts them so far, `batch` holds the results that came since
// the last call, in any order. Once stop() is true, items not yet started count as done without
// running. settle answering false ends the run. Returns when no item runs any more; an exception
// from work or settle is rethrown then.
template <class R, class Work, class Settle, class Stop>
void run_in_chunks(std::size_t n, std::size_t chunk, Work&& work, Settle&& settle, Stop&& stop);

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

template <class R, class Work, class Settle, class Stop>
void run_in_chunks(std::size_t n, std::size_t chunk, Work&& work, Settle&& settle, Stop&& stop) {
  if (n == 0) return;
  if (chunk == 0) chunk = 1;
  std::mutex mu;
  std::condition_variable progressed;
  std::vector<R> ready;
  std::size_t finished = 0;
  bool over = false;
  std::exception_ptr failure;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> quit{false};

  auto one_thread = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      std::optional<R> result;
      if (!quit.load(std::memory_order_relaxed) && !stop()) {
        try {
          result = work(i);
        } catch (...) {
          std::lock_guard lock(mu);
          if (!failure) failure = std::current_exception();
          quit = true;
        }
      }
      std::lock_guard lock(mu);
      if (result) ready.push_back(std::move(*result));
      if (++finished % chunk == 0 || finished == n) progressed.notify_one();
    }
  };
  // A thread of its own joins the pool, so every slot of the pool works while this one waits.
  std::thread runner([&] {
    worker_pool().execute([&] {
      const auto slots = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, slots, 1),
          [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t s = r.begin(); s != r.end(); ++s) one_thread();
          },
          tbb::simple_partitioner());
    });
    std::lock_guard lock(mu);
    over = true;
    progressed.notify_one();
  });

  std::exception_ptr settle_failure;
  for (std::size_t settled = 0; settled < n;) {
    const std::size_t target = std::min(n, settled + chunk);
    std::vector<R> batch;
    {
      std::unique_lock lock(mu);
      progressed.wait(lock, [&] { return finished >= target || over; });
      if (finished < target || failure) break;
      batch.swap(ready);
    }
    settled = target;
    bool go_on = false;
    try {
      go_on = settle(std::move(batch), settled);
    } catch (...) {
      settle_failure = std::current_exception();
    }
    if (!go_on) break;
  }
  quit = true;
  runner.join();
  if (failure) std::rethrow_exception(failure);
  if (settle_failure) std::rethrow_exception(settle_failure);
}

}  // namespace core
