#pragma once
// Runs one function on a new named thread with a chosen stack size and waits for its result.
#include <pthread.h>

#include <cstddef>
#include <cstring>
#include <exception>
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/io_error.hpp"
#include "platform/base/result.hpp"

namespace kwenlo::thread {

// The outcome of a joined thread: its value, or the failure that escaped it.
template <class T>
struct Joined {
  std::optional<T> value;
  std::exception_ptr failure;
};

// Fails (with the system's error text) only when the thread cannot be created.
template <class T>
Result<Joined<T>> run_with_stack(const std::string& name, std::size_t stack_size,
                                 std::function<T()> body) {
  struct Shared {
    std::function<T()> body;
    std::string name;
    Joined<T> joined;
  } shared{std::move(body), name, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          auto* s = static_cast<Shared*>(arg);
          pthread_setname_np(pthread_self(), s->name.substr(0, 15).c_str());
          try {
            s->joined.value.emplace(s->body());
          } catch (...) {
            s->joined.failure = std::current_exception();
          }
          return nullptr;
        },
        &shared);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(io_error_text(rc));
  pthread_join(thread, nullptr);
  return std::move(shared.joined);
}

}  // namespace kwenlo::thread
