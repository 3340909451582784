#pragma once
// Running work on the UI thread. GTK and WebKit objects may only be touched there; callers on
// other threads post the work and, where they need its result, wait for it. Once the event
// loop has ended nothing more runs there: posted work is dropped and waiting callers get an
// error instead of blocking forever.
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/result.hpp"

namespace kwenlo::gtk {

// Runs `work` on the UI thread's main context soon, never inside the caller. Needs no UiThread:
// for what may be released after the shell has gone; work posted once the loop has ended never
// runs.
void post_idle(std::function<void()> work);

class UiThread {
 public:
  // Marks the calling thread as the UI thread and opens the queue.
  void start();
  // Closes the queue: later posts are dropped, waiting callers are released with an error.
  void stop();

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

  // Runs `work` on the UI thread soon; returns at once.
  void post(std::function<void()> work);

  // Runs `work` on the UI thread and returns its result: at once when called there, else
  // after posting it and waiting.
  template <class T>
  Result<T> call(std::function<Result<T>()> work) {
    if (on_ui_thread()) return work();
    auto done = std::make_shared<std::promise<Result<T>>>();
    auto answer = done->get_future();
    bool posted = post_waiting([work = std::move(work), done] { done->set_value(work()); },
                               [done] { done->set_value(fail("the event loop is not running")); });
    if (!posted) return fail("the event loop is not running");
    return answer.get();
  }

 private:
  struct Pending;
  // Posts work whose caller waits; `abandon` runs instead if the loop ends first.
  bool post_waiting(std::function<void()> work, std::function<void()> abandon);

  std::thread::id ui_thread_;
  std::mutex lock_;
  bool open_ = false;
  std::set<std::shared_ptr<Pending>> waiting_;
};

}  // namespace kwenlo::gtk
