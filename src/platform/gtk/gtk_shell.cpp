#include "platform/gtk/gtk_shell.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "platform/base/io_error.hpp"
#include "platform/gtk/bridge.hpp"
#include "platform/gtk/bridge_batch.hpp"
#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/channel_bytes.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/tray_icon.hpp"
#include "platform/gtk/tray_sni.hpp"
#include "platform/paths/paths.hpp"
#include "platform/process/end_now.hpp"
#include "platform/process/panic.hpp"
#include "platform/process/relaunch.hpp"
#include "platform/shell/builtin/builtin_services.hpp"
#include "platform/shell/local_origins.hpp"

namespace kwenlo::gtk {
namespace {

// Messages of up to this much wait for no take of the page's: they go with the wake-up.
constexpr std::size_t kWakeCarriesBytes = 64 * 1024;

}  // namespace

GtkShell::GtkShell(shell::HostBuilder description, shell::AppContext context, GtkOptions options)
    : description_(std::move(description)),
      context_(std::move(context)),
      options_(std::move(options)),
      channels_(shell::ChannelHub::create([this](const std::string& webview, std::uint64_t id) {
        ui_.post([this, webview, id] {
          WebviewWindow* window = window_entry(webview);
          if (window == nullptr || !window->alive) return;
          // Small messages go with the wake-up: one trip to the page instead of three.
          const Json items = channels_->take_for_wake(webview, id, kWakeCarriesBytes);
          wake_channel(*window, id, items.dump());
        });
      })),
      router_(context_.access_guard.get(),
              shell::with_builtin_services(description_.plugins, context_),
              description_.command_dispatcher, listeners_) {
  for (const auto& plugin : description_.plugins) {
    if (plugin.name != "window-state") continue;
    auto settings = window_state::Settings::from_json(plugin.settings);
    // Without a roaming folder there is nowhere to remember windows: they open as configured.
    if (auto folder = paths::roaming_app_data_dir(context_.config.identifier)) {
      window_memory_ = std::make_unique<WindowMemory>(settings, *folder / settings.filename);
    }
  }
  // Local pages: the app address and the page of every registered scheme, at "localhost".
  local_origins_.push_back(options_.app_scheme + "://localhost");
  for (const auto& scheme : description_.schemes) {
    local_origins_.push_back(scheme.name + "://localhost");
  }
  if (context_.config.app.security.asset_protocol_enabled) {
    asset_protocol_.emplace(context_.config.app.security.asset_protocol_scope,
                            context_.config.identifier, local_origins_);
    asset_handler_ = [this](shell::App&, shell::SchemeRequest request,
                            shell::SchemeResponder responder) {
      answer_asset_request(std::move(request), std::move(responder));
    };
  }
  router_.add_shell_command(std::string(shell::kChannelTakeCommand), shell::answer_channel_take);
  ui_.start();
  register_schemes();
  downloads_handler_ = refuse_downloads(webkit_web_context_get_default());
  // Before the first web process starts, which is with the first window.
  extensions_handler_ =
      install_web_extensions(*this, web_extensions_dir(options_.web_extensions_dir));
}

GtkShell::~GtkShell() {
  if (extensions_handler_ != 0) {
    g_signal_handler_disconnect(webkit_web_context_get_default(), extensions_handler_);
  }
  g_signal_handler_disconnect(webkit_web_context_get_default(), downloads_handler_);
  channels_->detach();
  ui_.stop();
  {
    std::lock_guard guard(trays_lock_);
    trays_.clear();
  }
  for (auto& [label, window] : windows_) {
    if (window->alive && window->window) {
      // Our handlers must not see a teardown after the loop as a user's close.
      g_signal_handlers_disconnect_by_data(window->window.get(), window.get());
      g_signal_handlers_disconnect_by_data(window->view.get(), window.get());
      gtk_widget_destroy(window->window.get());
    }
  }
}

bool GtkShell::is_local_address(std::string_view uri) const {
  return shell::address_in_origins(local_origins_, uri);
}

int GtkShell::host_run() {
  ui_.start();
  running_ = true;
  // The windows, and with them the first page loads, come before the loop's first turn: the
  // engine starts its processes meanwhile, and its first turn finishes their launch. The setup
  // step runs once the loop has done the engine's waiting work.
  create_windows();
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        static_cast<GtkShell*>(data)->run_setup_hook();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  running_ = false;
  if (window_memory_) window_memory_->flush();
  ui_.stop();
  // Tasks not yet started are dropped; running ones get a moment, and none keeps the old
  // instance alive beyond it.
  const bool settled = runtime_.shut_down(kTaskGrace);
  if (restart_) {
    // The old instance has finished its loop; the new one starts before this one ends.
    if (auto started = process::relaunch_self(); !started) {
      fmt::print(stderr, "the program could not be started again: {}\n", started.error());
    }
  }
  if (!settled) process::end_now(exit_code_);
  return exit_code_;
}

void GtkShell::create_windows() {
  for (const auto& config : context_.config.app.windows) {
    if (!config.create) continue;
    if (auto created = create_window(config); !created) {
      process::panic("Failed to setup app: " + created.error());
    }
  }
}

void GtkShell::run_setup_hook() {
  if (description_.setup_hook) {
    Result<void> done;
    try {
      done = description_.setup_hook(*this);
    } catch (const std::exception& e) {
      done = fail(e.what());
    }
    if (!done) {
      process::panic("Failed to setup app: error encountered during setup hook: " + done.error());
    }
  }
}

WebviewWindow* GtkShell::window_entry(std::string_view label) {
  std::lock_guard guard(windows_lock_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

std::optional<shell::WindowRef> GtkShell::find_webview_window(std::string_view label) {
  return ui_
      .call<std::optional<shell::WindowRef>>(
          [this, &label]() -> Result<std::optional<shell::WindowRef>> {
            WebviewWindow* window = window_entry(label);
            if (window == nullptr || !window->alive) return std::nullopt;
            return shell::WindowRef{window->label};
          })
      .value_or(std::nullopt);
}

Result<void> GtkShell::on_window(const shell::WindowRef& ref,
                                 std::function<Result<void>(WebviewWindow&)> work) {
  return ui_.call<void>([this, &ref, &work]() -> Result<void> {
    WebviewWindow* window = window_entry(ref.label);
    if (window == nullptr || !window->alive) {
      return fail(fmt::format("window not found: {}", ref.label));
    }
    return work(*window);
  });
}

Result<void> GtkShell::window_show(const shell::WindowRef& ref) {
  return on_window(ref, [](WebviewWindow& w) -> Result<void> {
    gtk_window_present(GTK_WINDOW(w.window.get()));
    return {};
  });
}

Result<void> GtkShell::window_hide(const shell::WindowRef& ref) {
  return on_window(ref, [](WebviewWindow& w) -> Result<void> {
    gtk_widget_hide(w.window.get());
    return {};
  });
}

Result<void> GtkShell::window_unminimize(const shell::WindowRef& ref) {
  return on_window(ref, [](WebviewWindow& w) -> Result<void> {
    gtk_window_deiconify(GTK_WINDOW(w.window.get()));
    return {};
  });
}

Result<void> GtkShell::window_set_focus(const shell::WindowRef& ref) {
  return on_window(ref, [](WebviewWindow& w) -> Result<void> {
    gtk_window_present(GTK_WINDOW(w.window.get()));
    return {};
  });
}

Result<void> GtkShell::webview_navigate(const shell::WindowRef& ref, const Url& url) {
  return on_window(ref, [&url](WebviewWindow& w) -> Result<void> {
    webkit_web_view_load_uri(w.webview(), url.text.c_str());
    return {};
  });
}

Result<void> GtkShell::emit_event(std::string_view event, const Json& payload) {
  std::string name(event);
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  ui_.post([this, name = std::move(name), text = std::move(text)] {
    std::vector<WebviewWindow*> targets;
    {
      std::lock_guard guard(windows_lock_);
      for (auto& [label, window] : windows_) {
        if (window->alive) targets.push_back(window.get());
      }
    }
    for (WebviewWindow* window : targets) {
      auto handlers = listeners_.handlers(window->label, name);
      if (!handlers.empty()) deliver_event(*window, name, text, handlers);
    }
  });
  return {};
}

void GtkShell::spawn_async_task(std::function<void()> task) {
  runtime_.spawn(std::move(task));
}

Result<std::filesystem::path> GtkShell::local_app_data_dir() {
  return paths::local_app_data_dir(context_.config.identifier);
}

Result<std::shared_ptr<shell::TrayIcon>> GtkShell::tray_builder_build(shell::TrayBuilder builder) {
  return ui_.call<std::shared_ptr<shell::TrayIcon>>(
      [this, &builder]() -> Result<std::shared_ptr<shell::TrayIcon>> {
        {
          std::lock_guard guard(trays_lock_);
          if (trays_.contains(builder.id)) {
            return fail(fmt::format("a tray icon with the id {} exists already", builder.id));
          }
        }
        TrayCallbacks callbacks;
        if (builder.on_icon_event) {
          callbacks.on_icon_event =
              [this, handler = builder.on_icon_event](const shell::TrayIconEvent& event) {
                guard_callback("the tray icon handler", [&] { handler(*this, event); });
              };
        }
        if (builder.on_menu_event) {
          callbacks.on_menu_event = [this, handler = builder.on_menu_event](const std::string& id) {
            guard_callback("the tray menu handler",
                           [&] { handler(*this, shell::TrayMenuEvent{id}); });
          };
        }
        // Posted: the menu that carried the choice first closes, so that nothing is torn down
        // while it is still on screen.
        callbacks.on_quit = [this] { ui_.post([this] { exit(0); }); };
        // Chosen at the first tray, not at start: asking the session bus for a tray host
        // would otherwise come before the first page load.
        if (!tray_facility_) tray_facility_ = make_tray_facility();
        auto native = tray_facility_->create(builder, std::move(callbacks));
        if (!native) return fail(native.error());
        auto icon = std::make_shared<GtkTrayIcon>(builder.id, ui_, std::move(*native));
        std::lock_guard guard(trays_lock_);
        trays_.emplace(builder.id, icon);
        return std::shared_ptr<shell::TrayIcon>(icon);
      });
}

std::shared_ptr<shell::TrayIcon> GtkShell::tray_find_by_id(std::string_view id) {
  std::lock_guard guard(trays_lock_);
  auto found = trays_.find(id);
  return found == trays_.end() ? nullptr : found->second;
}

NativeTray* GtkShell::native_tray(std::string_view id) {
  std::lock_guard guard(trays_lock_);
  auto found = trays_.find(id);
  return found == trays_.end() ? nullptr : &found->second->native();
}

void GtkShell::exit(int code) {
  auto quit = [this, code] {
    exit_code_ = code;
    gtk_main_quit();
  };
  if (ui_.on_ui_thread() && running_) {
    quit();
  } else {
    ui_.post(quit);
  }
}

Result<void> GtkShell::restart() {
  // Checked now, while the page can still be told; the start itself follows the loop's end.
  auto exe = process::own_executable();
  if (!exe) return fail(exe.error());
  if (::access(exe->c_str(), X_OK) != 0) return fail(io_error_text(errno));
  restart_ = true;
  exit(0);
  return {};
}

Result<void> GtkShell::clipboard_write_text(std::string text) {
  if (text.size() > static_cast<std::size_t>(G_MAXINT)) return fail("the text is too long");
  return ui_.call<void>([text = std::move(text)]() -> Result<void> {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return fail("no clipboard");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return {};
  });
}

void GtkShell::handle_window_event(WebviewWindow& window, shell::WindowEvent& event) {
  for (const auto& handler : description_.window_event_handlers) {
    guard_callback("a window-event handler",
                   [&] { handler(*this, shell::WindowRef{window.label}, event); });
  }
}

void GtkShell::page_gone(WebviewWindow& window) {
  channels_->forget(window.label);
  // Answers still on their way to the old page find no one asking for them.
  window.bridge_batches.clear();
  guard_callback("the end of a page", [&] { router_.page_gone(window.label); });
}

void GtkShell::window_destroyed(WebviewWindow& window) {
  window.alive = false;
  page_gone(window);
  bool any_alive = false;
  {
    std::lock_guard guard(windows_lock_);
    for (auto& [label, entry] : windows_) any_alive = any_alive || entry->alive;
  }
  // With the last window gone there is nothing left to show: the application ends.
  if (!any_alive && running_) exit(0);
}

void GtkShell::geometry_changed(WebviewWindow& window) {
  if (window_memory_) window_memory_->observe(window.label, GTK_WINDOW(window.window.get()));
}

void GtkShell::load_finished(WebviewWindow& window) {
  if (options_.on_load_finished) {
    options_.on_load_finished(window.label, text_of(webkit_web_view_get_uri(window.webview())));
  }
}

}  // namespace kwenlo::gtk
