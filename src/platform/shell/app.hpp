#pragma once
// The application handle: the running application as its hooks, commands and tasks see it.
// Every operation may be called from any thread unless said otherwise; window and tray work is
// carried out on the UI thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/context.hpp"
#include "platform/shell/result.hpp"
#include "platform/shell/tray.hpp"
#include "platform/shell/window.hpp"
#include "platform/url/url.hpp"

namespace kwenlo::shell {

class App {
 public:
  virtual ~App() = default;

  virtual const AppContext& context() const = 0;

  // Windows. The window with this label that carries a webview, or none.
  virtual std::optional<WindowRef> find_webview_window(std::string_view label) = 0;
  virtual Result<void> window_show(const WindowRef& window) = 0;
  virtual Result<void> window_hide(const WindowRef& window) = 0;
  virtual Result<void> window_unminimize(const WindowRef& window) = 0;
  virtual Result<void> window_set_focus(const WindowRef& window) = 0;
  // Hands the navigation to the window's webview; does not wait for the load.
  virtual Result<void> webview_navigate(const WindowRef& window, const Url& url) = 0;

  // Named event with a JSON payload to every webview's listeners.
  virtual Result<void> emit_event(std::string_view event, const Json& payload) = 0;

  // Runs `task` on the multi-threaded asynchronous runtime; nothing waits for it.
  virtual void spawn_async_task(std::function<void()> task) = 0;

  // The per-user local application-data folder of the application identifier. Asked anew at
  // every call.
  virtual Result<std::filesystem::path> local_app_data_dir() = 0;

  // Tray: creates the icon and registers it under its id.
  virtual Result<std::shared_ptr<TrayIcon>> tray_builder_build(TrayBuilder builder) = 0;
  virtual std::shared_ptr<TrayIcon> tray_find_by_id(std::string_view id) = 0;

  // Menus are values; these succeed unless a backend cannot make the item.
  virtual Result<Menu> menu_create() { return Menu{}; }
  virtual Result<MenuEntry> menu_item_create(std::string id, std::string text, bool enabled) {
    return MenuItem{std::move(id), std::move(text), enabled};
  }
  virtual Result<MenuEntry> menu_separator_create() { return MenuSeparator{}; }
  virtual Result<MenuEntry> menu_quit_item_create(std::string text) {
    return MenuQuitItem{std::move(text)};
  }
  virtual Result<void> menu_append(Menu& menu, MenuEntry entry) {
    menu.entries.push_back(std::move(entry));
    return {};
  }

  // Ends the event loop; `host_run` then returns this code.
  virtual void exit(int code) = 0;
  // Ends the event loop like `exit(0)`, then, once the loop is over, starts the program anew.
  virtual Result<void> restart() = 0;

  // Puts the text on the desktop's clipboard (on the UI thread); returns once it is there.
  virtual Result<void> clipboard_write_text(std::string text) = 0;
};

}  // namespace kwenlo::shell
