#pragma once
// The running application on GTK: implements the application handle that hooks and commands
// use, and runs the event loop. Window, webview, scheme, bridge and tray work is split over
// the files named after them; this class owns their state.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/gtk/call_text_file.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/tray_facility.hpp"
#include "platform/gtk/ui_thread.hpp"
#include "platform/gtk/window_memory.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "platform/shell/asset_protocol.hpp"
#include "platform/shell/bridge_message.hpp"
#include "platform/shell/call_bytes.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/command_rule.hpp"
#include "platform/shell/host.hpp"

namespace kwenlo::gtk {

class GtkShell;
class BridgeBatch;

// A window with its webview. Lives as long as the shell; `alive` turns false once GTK has
// destroyed the window. Touched on the UI thread only.
struct WebviewWindow {
  GtkShell* shell = nullptr;
  std::string label;
  GRef<GtkWidget> window;
  GRef<GtkWidget> view;  // a WebKitWebView
  GRef<WebKitUserContentManager> content;
  // The bridge's reader of calls, the text of a long call and the answer text, all reused by
  // every call and answer of this window's pages (UI thread).
  std::unique_ptr<shell::BridgeMessageReader> bridge_reader =
      std::make_unique<shell::BridgeMessageReader>();
  std::string long_call_text;
  std::shared_ptr<std::string> answer_text = std::make_shared<std::string>();
  // The bytes that this window's calls hold until they are answered.
  shell::BytesInFlight bytes_in_flight;
  // The memory files of long calls kept for their answers.
  LentFiles lent_files;
  // Messages of several calls whose answers are not all with the page yet, by number.
  std::map<std::uint64_t, std::shared_ptr<BridgeBatch>> bridge_batches;
  // The key of this webview's asset addresses, handed to its local page's own frames only.
  std::string asset_key;
  bool alive = true;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;

  WebKitWebView* webview() const { return WEBKIT_WEB_VIEW(view.get()); }
};

class GtkTrayIcon;

class GtkShell final : public shell::App, public shell::Application {
 public:
  GtkShell(shell::HostBuilder description, shell::AppContext context, GtkOptions options);
  ~GtkShell() override;

  // Application
  App& handle() override { return *this; }
  int host_run() override;

  // App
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
  void exit(int code) override;
  Result<void> restart() override;
  Result<void> clipboard_write_text(std::string text) override;

  // For the pieces of the backend.
  UiThread& ui() { return ui_; }
  const GtkOptions& options() const { return options_; }
  const std::vector<std::string>& local_origins() const { return local_origins_; }
  const std::vector<shell::Plugin>& plugins() const { return description_.plugins; }
  bool is_local_address(std::string_view uri) const;
  void handle_window_event(WebviewWindow& window, shell::WindowEvent& event);
  void route_command(shell::CommandCall& call) { router_.route(*this, call); }
  const std::shared_ptr<shell::ChannelHub>& channels() const { return channels_; }
  // UI thread: the webview's page went away (a new document, or the window closed); its
  // listeners, channels and service resources go with it.
  void page_gone(WebviewWindow& window);
  void window_destroyed(WebviewWindow& window);
  void load_finished(WebviewWindow& window);
  // UI thread: the window was moved, resized, maximised or restored.
  void geometry_changed(WebviewWindow& window);

  // UI thread: the window with this label, alive or not.
  WebviewWindow* window_entry(std::string_view label);
  // UI thread: the native tray under this id, for tests that need its screen geometry.
  NativeTray* native_tray(std::string_view id);

 private:
  Result<void> create_window(const shell::WindowConfig& config);
  void create_windows();  // before the loop's first turn
  void run_setup_hook();  // on the loop's first idle turn
  void register_schemes();
  void answer_asset_request(shell::SchemeRequest request, shell::SchemeResponder responder);
  Result<void> on_window(const shell::WindowRef& ref,
                         std::function<Result<void>(WebviewWindow&)> work);

  shell::HostBuilder description_;
  shell::AppContext context_;
  GtkOptions options_;
  std::vector<std::string> local_origins_;
  UiThread ui_;
  shell::EventListeners listeners_;
  std::shared_ptr<shell::ChannelHub> channels_;
  shell::CommandRouter router_;
  std::unique_ptr<TrayFacility> tray_facility_;  // UI thread; made with the first tray
  std::optional<shell::AssetProtocol> asset_protocol_;  // none when switched off
  shell::AsyncSchemeHandler asset_handler_;
  std::unique_ptr<WindowMemory> window_memory_;  // when the window-state service is registered

  std::mutex windows_lock_;  // guards the map, not the entries (UI thread only)
  std::map<std::string, std::unique_ptr<WebviewWindow>, std::less<>> windows_;

  std::mutex trays_lock_;
  std::map<std::string, std::shared_ptr<GtkTrayIcon>, std::less<>> trays_;

  // How long the end of the program waits for running tasks.
  static constexpr std::chrono::milliseconds kTaskGrace{1000};
  int exit_code_ = 0;
  std::atomic<bool> restart_ = false;
  bool running_ = false;
  gulong extensions_handler_ = 0;  // on the default web context
  gulong downloads_handler_ = 0;   // likewise
  runtime::ThreadPool runtime_;    // last: its workers end before the state they use
};

}  // namespace kwenlo::gtk
