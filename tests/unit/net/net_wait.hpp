#pragma once
// Waiting in a test for a value that a network callback delivers on another thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace kwenlo::testing {

template <class T>
class Inbox {
 public:
  void put(T value) {
    std::lock_guard guard(lock_);
    items_.push_back(std::move(value));
    wake_.notify_all();
  }
  // The next value; throws when none comes within the time.
  T take(std::chrono::milliseconds within = std::chrono::seconds(10)) {
    std::unique_lock guard(lock_);
    if (!wake_.wait_for(guard, within, [&] { return !items_.empty(); })) {
      throw std::runtime_error("nothing arrived in time");
    }
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }
  bool empty() const {
    std::lock_guard guard(lock_);
    return items_.empty();
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<T> items_;
};

}  // namespace kwenlo::testing
