#include "platform/gtk/ui_thread.hpp"

#include <glib.h>

namespace kwenlo::gtk {

struct UiThread::Pending {
  std::function<void()> work;
  std::function<void()> abandon;
  std::once_flag once;  // either the work or the abandonment runs, never both
};

namespace {

struct Posted {
  std::function<void()> work;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  posted->work();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  std::unique_ptr<Posted>(static_cast<Posted*>(data));
}

}  // namespace

void UiThread::start() {
  std::lock_guard guard(lock_);
  ui_thread_ = std::this_thread::get_id();
  open_ = true;
}

void UiThread::stop() {
  std::set<std::shared_ptr<Pending>> abandoned;
  {
    std::lock_guard guard(lock_);
    open_ = false;
    abandoned.swap(waiting_);
  }
  for (const auto& pending : abandoned) std::call_once(pending->once, pending->abandon);
}

void post_idle(std::function<void()> work) {
  auto posted = std::make_unique<Posted>(Posted{std::move(work)});
  // An idle source, never an inline call: work posted from the UI thread itself must not run
  // inside the caller (a signal handler, say) before it returns.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted.release(), free_posted);
}

void UiThread::post(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    if (!open_) return;
  }
  post_idle(std::move(work));
}

bool UiThread::post_waiting(std::function<void()> work, std::function<void()> abandon) {
  auto pending = std::make_shared<Pending>();
  pending->work = std::move(work);
  pending->abandon = std::move(abandon);
  {
    std::lock_guard guard(lock_);
    if (!open_) return false;
    waiting_.insert(pending);
  }
  post([this, pending] {
    {
      std::lock_guard guard(lock_);
      waiting_.erase(pending);
    }
    std::call_once(pending->once, pending->work);
  });
  return true;
}

}  // namespace kwenlo::gtk
