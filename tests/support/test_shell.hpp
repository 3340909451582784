#pragma once
// An in-process stand-in for the webview shell: windows, tray and events are recorded in
// memory, tasks run on a real thread pool, and failures can be injected per operation.
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/thread_pool.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/command_rule.hpp"
#include "platform/shell/host.hpp"

namespace kwenlo::testing {

struct EmittedEvent {
  std::string name;
  Json payload;
  bool operator==(const EmittedEvent&) const = default;
};

struct TestWindow {
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  std::vector<std::string> navigations;
  std::vector<std::string> operations;  // "show", "unminimize", "set_focus", "hide" in order
};

class TestTray final : public shell::TrayIcon {
 public:
  explicit TestTray(shell::TrayBuilder builder) : builder_(std::move(builder)) {}
  const std::string& id() const override { return builder_.id; }
  Result<void> tray_set_tooltip(const std::string& tooltip) override;
  Result<void> tray_set_menu(shell::Menu menu) override;

  std::optional<std::string> tooltip() const;
  std::optional<shell::Menu> menu() const;
  const shell::TrayBuilder& builder() const { return builder_; }

  std::optional<std::string> fail_set_tooltip;
  std::optional<std::string> fail_set_menu;

 private:
  mutable std::mutex lock_;
  shell::TrayBuilder builder_;
};

class TestApp final : public shell::App {
 public:
  explicit TestApp(shell::AppContext context);
  ~TestApp() override;

  const shell::AppContext& context() const override { return context_; }
  std::optional<shell::WindowRef> find_webview_window(std::string_view label) override;
  Result<void> window_show(const shell::WindowRef& window) override;
  Result<void> window_hide(const shell::WindowRef& window) override;
  Result<void> window_unminimize(const shell::WindowRef& window) override;
  Result<void> window_set_focus(const shell::WindowRef& window) override;
  Result<void> webview_navigate(const shell::WindowRef& window, const Url& url) override;
  Result<void> emit_event(std::string_view event, const Json& payload) override;
  void spawn_async_task(std::function<void()> task) override;
  Result<std::filesystem::path> local_app_data_dir() override;
  Result<std::shared_ptr<shell::TrayIcon>> tray_builder_build(shell::TrayBuilder builder) override;
  std::shared_ptr<shell::TrayIcon> tray_find_by_id(std::string_view id) override;
  Result<shell::MenuEntry> menu_item_create(std::string id, std::string text,
                                            bool enabled) override;
  Result<shell::MenuEntry> menu_quit_item_create(std::string text) override;
  Result<shell::Menu> menu_create() override;
  Result<shell::MenuEntry> menu_separator_create() override;
  void exit(int code) override;
  Result<void> restart() override;
  Result<void> clipboard_write_text(std::string text) override;

  // Scenario control.
  void add_window(const std::string& label);
  void set_window(const std::string& label, TestWindow state);  // e.g. minimised or hidden
  void remove_window(const std::string& label);
  TestWindow window(const std::string& label) const;
  std::vector<EmittedEvent> events() const;
  std::shared_ptr<TestTray> tray(std::string_view id);
  void remove_tray(std::string_view id);
  void wait_for_tasks();  // until every spawned task has ended
  std::optional<int> exit_code() const { return exit_code_; }
  int restarts() const { return restarts_; }
  std::vector<std::string> clipboard() const;  // the texts written, in order

  std::optional<std::filesystem::path> app_data_dir;  // none: resolution fails
  shell::EventListeners listeners;                    // of the built-in event service
  // Response channels of the pages: a test takes what a service sent with
  // `channels->take(webview, id)` and `channels->take_bytes(webview, token)`.
  std::shared_ptr<shell::ChannelHub> channels = shell::ChannelHub::create(nullptr);
  std::optional<std::string> fail_hide;
  std::optional<std::string> fail_navigate;
  std::optional<std::string> fail_tray_build;
  std::optional<std::string> fail_menu_item;  // for the item with this id
  std::optional<std::string> fail_quit_item;
  std::optional<std::string> fail_menu_create;
  std::optional<std::string> fail_separator;
  std::optional<std::string> fail_emit;  // the event is not delivered
  std::optional<std::string> fail_restart;
  std::optional<std::string> fail_clipboard;
  // Window operations ("show", "unminimize", "set_focus") that fail; each is still recorded.
  std::set<std::string> fail_window_ops;

 private:
  shell::AppContext context_;
  mutable std::mutex lock_;
  std::map<std::string, TestWindow> windows_;
  std::vector<EmittedEvent> events_;
  std::map<std::string, std::shared_ptr<TestTray>, std::less<>> trays_;
  std::atomic<int> running_tasks_{0};
  std::optional<int> exit_code_;
  std::atomic<int> restarts_{0};
  std::vector<std::string> clipboard_;
  runtime::ThreadPool pool_{4};
};

// The test shell as a backend: host_build keeps the description; host_run creates the
// configured windows, runs the setup hook and returns (or ends like the real shell on a
// setup failure).
class TestShell final : public shell::ShellBackend {
 public:
  Result<std::unique_ptr<shell::Application>> host_build(shell::HostBuilder description,
                                                         shell::AppContext context) override;
  std::optional<std::string> fail_build;
  std::optional<std::filesystem::path> app_data_dir;
  // The last built application's description and handle; the shell keeps it alive.
  shell::HostBuilder* last_description = nullptr;
  TestApp* last_app = nullptr;

 private:
  std::shared_ptr<shell::Application> built_;
};

// Where a call comes from: the local page of the window `main` unless said otherwise.
struct Caller {
  std::string window = "main";
  std::string webview = "main";
  shell::Origin origin{};
};

// Drives one page call through the shell's rule for one call (the context's access guard, the
// description's services and dispatcher) as the bridge does, and returns the answer once it
// has been sent (waiting for tasks).
Result<Json> call_command(shell::HostBuilder& description, TestApp& app, std::string name,
                          std::variant<Json, shell::RawBytes> args, Caller from = {});

// Hands a window event to every window-event handler of the description, in order, as the
// shell does; returns the event as the handlers left it.
shell::WindowEvent raise_window_event(shell::HostBuilder& description, TestApp& app,
                                      const std::string& window, shell::WindowEventKind kind);

}  // namespace kwenlo::testing
