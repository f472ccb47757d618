#pragma once
// The main thread's work queue: tasks from any thread are appended under a mutex, the first one
// after an empty queue wakes the main loop, which takes the whole queue at once and runs the
// tasks outside the mutex in the order they arrived.
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrava::platform {

class TaskQueue {
 public:
  // `wake` asks the main loop to call run_all() soon; it may be called from any thread.
  explicit TaskQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push(std::function<void()> task) {
    bool was_empty;
    {
      std::lock_guard lock(mutex_);
      was_empty = tasks_.empty();
      tasks_.push_back(std::move(task));
    }
    if (was_empty) wake_();
  }

  // Main thread only. Tasks queued while these run wait for the next wake-up.
  void run_all() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
    }
    for (auto& task : batch) task();
  }

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

}  // namespace kestrava::platform
