#pragma once
// The `notification` host service: shows the page's notifications through the desktop's
// notification server, remembers which of them are still on screen (and forgets them when their
// server goes), carries action choices and dismissals back to the page's listeners, and keeps
// the page's channels as named settings. Nothing is ever scheduled on this platform, so nothing
// is pending.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/notify/notification_bus.hpp"

namespace kwenlo::services::notification {

struct Options {
  std::string app_name;       // the product name
  std::string desktop_entry;  // the desktop entry's id: the application identifier
  std::string app_icon;       // the icon's theme name: the application identifier too
  std::filesystem::path channels_file;
  // The longest a command waits for the server.
  std::chrono::milliseconds call_timeout = std::chrono::seconds(3);
};

// Receives what the page's listener gets; false once the page is gone.
using Listener = std::function<bool(const Json& message)>;

class NotificationService : public std::enable_shared_from_this<NotificationService> {
  struct Made {};

 public:
  static std::shared_ptr<NotificationService> create(Options options);
  // Made only by `create` (the bus's events hold the service weakly), which alone can name Made.
  NotificationService(Made, Options options) : options_(std::move(options)) {}

  // Runs one command of the page. May wait on the bus (one call timeout at most): call it off
  // the UI thread.
  // `register_listener` is not among them (see add_listener).
  Result<Json> run(const std::string& command, const Json& args);

  // A listener of the page in this webview, kept until the page goes.
  void add_listener(const std::string& webview, Listener listener);
  void page_gone(const std::string& webview);

 private:
  struct Shown {
    notify::Delivered delivered;  // which server shows it, under which id
    Json notification;            // what the page asked for, with its id
  };

  Result<notify::NotificationBus*> bus();
  bool server_present();
  Result<Json> show(const Json& options, const std::string& command, const std::string& key);
  Result<void> close(std::int64_t id);
  Result<std::vector<std::int64_t>> ids_of(const Json& args, const char* key);
  Result<Json> register_action_types(const Json& args);
  Result<Json> create_channel(const Json& args);
  Result<Json> delete_channel(const Json& args);
  Json list_channels();
  std::map<std::string, Json> load_channels();
  Result<void> store_channels(const std::map<std::string, Json>& channels);

  void on_action(const notify::Delivered& delivered, const std::string& key);
  void on_closed(const notify::Delivered& delivered, notify::CloseReason reason);
  void on_server_gone(const std::string& server);
  void deliver(const Json& message);

  Options options_;
  std::mutex lock_;  // everything below
  std::unique_ptr<notify::NotificationBus> bus_;
  std::map<std::int64_t, Shown> active_;  // by the page's id
  std::int64_t next_id_ = 1;
  std::map<std::string, std::vector<notify::Action>> action_types_;
  std::map<std::string, std::vector<Listener>> listeners_;  // by webview
  std::mutex channels_lock_;
};

}  // namespace kwenlo::services::notification
