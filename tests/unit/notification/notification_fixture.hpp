#pragma once
// A private session bus with the notification server written for the tests, started per test,
// and the server's control interface that stands for the user's hand.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "lib/services/notification/notification_service.hpp"
#include "support/temp_dir.hpp"

namespace kwenlo::services::notification {

using namespace std::chrono_literals;

// A child process whose first line of output is awaited; ended with the test.
class Child {
 public:
  Child(std::vector<const char*> args, const char* ready_prefix) {
    args.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (process_ == nullptr) {
      g_clear_error(&error);
      return;
    }
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    gchar* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    if (line != nullptr && g_str_has_prefix(line, ready_prefix)) first_line_ = line;
    g_free(line);
    g_object_unref(lines);
  }
  ~Child() {
    if (process_ == nullptr) return;
    // A stopped child cannot end; one that ended already has no id left.
    if (const gchar* id = g_subprocess_get_identifier(process_)) ::kill(std::stoi(id), SIGCONT);
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  const std::string& first_line() const { return first_line_; }
  pid_t pid() const { return std::stoi(g_subprocess_get_identifier(process_)); }

 private:
  GSubprocess* process_ = nullptr;
  std::string first_line_;
};

// What the page's listener received.
struct Inbox {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Json> messages;
  Listener listener() {
    return [this](const Json& m) {
      std::lock_guard guard(lock);
      messages.push_back(m);
      changed.notify_all();
      return true;
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 5s, [&] { return messages.size() >= count; });
  }
};

class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<Child>(std::vector<const char*>{"dbus-daemon", "--session", "--nofork",
                                                            "--nopidfile", "--print-address=1"},
                                   "unix:");
    ASSERT_FALSE(bus_->first_line().empty()) << "no private session bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->first_line().c_str(), 1);
  }

  // The test server with its options (--markup, --replace); it owns the name once it is ready.
  static std::unique_ptr<Child> server_process(std::vector<const char*> options = {}) {
    options.insert(options.begin(), KWENLO_NOTIFICATION_SERVER);
    return std::make_unique<Child>(std::move(options), "ready");
  }
  void start_server(std::vector<const char*> options = {}) {
    server_ = server_process(std::move(options));
    ASSERT_EQ(server_->first_line(), "ready");
  }

  std::shared_ptr<NotificationService> service(std::chrono::milliseconds timeout = 3s) {
    return NotificationService::create(Options{"Kwenlo", "io.kwenlo.test", "io.kwenlo.test",
                                               dir_.path() / "channels.json", timeout});
  }

  // The server's control interface, as the user's hand.
  GVariant* control(const char* method, GVariant* parameters, const char* reply = nullptr) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_->first_line().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) return nullptr;
    GVariant* answer = g_dbus_connection_call_sync(
        connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.kwenlo.TestNotifications", method, parameters,
        reply != nullptr ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    g_clear_error(&error);
    g_object_unref(connection);
    return answer;
  }
  // Polls until `done` holds, for up to five seconds.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  Json shown() {
    GVariant* answer = control("Shown", nullptr, "(s)");
    if (answer == nullptr) return nullptr;
    const gchar* text = nullptr;
    g_variant_get(answer, "(&s)", &text);
    Json result = Json::parse(text);
    g_variant_unref(answer);
    return result;
  }

  testing::TempDir dir_;
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> server_;
};

}  // namespace kwenlo::services::notification
