/*
 * Runs one GLib main context on a thread of its own, where all network work happens. The
 * constructor creates the context and loop, then waits until the thread has made the context its
 * thread default, recorded its id and built the CurlMulti on it, so post and transfers work as
 * soon as it returns. post wraps each task in a heap-held function on an idle source. The
 * destructor posts a last task that cancels every cancellable registered through track and quits
 * the loop, then joins the thread.
 */
#include "platform/net/net_loop.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>

namespace kwenlo::net {
namespace {

// Any exception is reported on stderr and swallowed. G_SOURCE_REMOVE makes each task run once;
// GLib then destroys the source, and delete_posted frees the function.
gboolean run_posted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  // A failing task must not unwind through GLib's frames.
  try {
    (*task)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "network task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "network task failed\n");
  }
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

// A null error, or one without a message, yields the fallback.
std::string error_text(const GError* error, const char* fallback) {
  return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                       : std::string(fallback);
}

NetLoop::NetLoop(NetOptions options) : options_(options) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
  tls_database_ = gtk::GRef<GTlsDatabase>::adopt(system);
  std::promise<void> ready;
  auto started = ready.get_future();
  // ready is captured by reference because the constructor waits on started below, and the thread
  // does not touch ready after set_value.
  thread_ = std::thread([this, &ready] {
    thread_id_ = std::this_thread::get_id();
    g_main_context_push_thread_default(context_);
    transfers_ = std::make_unique<CurlMulti>(
        context_, CurlLimits{.per_host = kMaxConnectionsPerHost, .total = kMaxConnections});
    ready.set_value();
    g_main_loop_run(loop_);
    // Let cancelled operations deliver their last callbacks before the transfers go.
    while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
    transfers_.reset();
    while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
    g_main_context_pop_thread_default(context_);
  });
  started.wait();
}

NetLoop::~NetLoop() {
  post([this] {
    // The list is copied under lock_ and cancelled outside it, so cancellation handlers that call
    // track or untrack do not block on the mutex.
    std::vector<GCancellable*> running;
    {
      std::lock_guard guard(lock_);
      running = in_flight_;
    }
    for (GCancellable* c : running) g_cancellable_cancel(c);
    g_main_loop_quit(loop_);
  });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void NetLoop::post(std::function<void()> task) {
  // Always queued, even from the loop's own thread, so that tasks keep their order.
  auto heap = std::make_unique<std::function<void()>>(std::move(task));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, heap.release(), delete_posted);  // the source owns it
  g_source_attach(source, context_);
  g_source_unref(source);
}

void NetLoop::track(GCancellable* cancellable) {
  std::lock_guard guard(lock_);
  in_flight_.push_back(cancellable);
}

void NetLoop::untrack(GCancellable* cancellable) {
  std::lock_guard guard(lock_);
  in_flight_.erase(std::remove(in_flight_.begin(), in_flight_.end(), cancellable),
                   in_flight_.end());
}

}  // namespace kwenlo::net
