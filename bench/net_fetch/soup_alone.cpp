/*
 * Runs one libsoup session on a worker thread with its own thread-default main context, so its
 * blocking sends never touch the caller's loop. download() queues a closure under lock_, wakes the
 * worker and waits on a promise for the time; the destructor sets stopping_ and joins, and the
 * worker still runs every queued task before it leaves.
 */
#include "soup_alone.hpp"

#include <libsoup/soup.h>

#include <chrono>
#include <future>
#include <vector>

namespace kwenlo::bench {

SoupAlone::SoupAlone(std::filesystem::path ca_pem)
    : ca_pem_(std::move(ca_pem)), thread_([this] { run(); }) {}

SoupAlone::~SoupAlone() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

double SoupAlone::download(const std::string& url, std::size_t bytes) {
  std::promise<double> done;
  {
    std::lock_guard guard(lock_);
    // Capturing url and done by reference holds because download blocks on the future until the
    // task has set it.
    tasks_.push([&](SoupSession* session) {
      std::vector<char>& buffer = buffer_;
      const auto start = std::chrono::steady_clock::now();
      SoupMessage* message = soup_message_new("GET", url.c_str());
      GInputStream* stream = soup_session_send(session, message, nullptr, nullptr);
      std::size_t total = 0;
      bool ok = stream != nullptr;
      while (ok) {
        const gssize got =
            g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, nullptr);
        if (got <= 0) {
          // A read of 0 is the end of the body; a negative one is an error.
          ok = got == 0;
          break;
        }
        total += static_cast<std::size_t>(got);
      }
      if (stream != nullptr) g_object_unref(stream);
      g_object_unref(message);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      done.set_value(ok && total == bytes ? ms : -1);
    });
  }
  wake_.notify_all();
  return done.get_future().get();
}

void SoupAlone::run() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  SoupSession* session = soup_session_new();
  GTlsDatabase* database = g_tls_file_database_new(ca_pem_.c_str(), nullptr);
  if (database != nullptr) {
    soup_session_set_tls_database(session, database);
    g_object_unref(database);
  }
  for (;;) {
    std::function<void(SoupSession*)> task;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop();
    }
    task(session);
  }
  g_object_unref(session);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace kwenlo::bench
