/*
 * Lets GUI tests look at the GTK shell's trays and run script in a page. Each call casts the
 * application handle to GtkShell and does its work inside `ui().call`, which returns a Result.
 * When that call fails, or no native tray has the id, the caller's `none` value comes back
 * instead. `run_page_script` gives its callback to WebKit as a raw heap pointer, and the
 * completion callback takes ownership of it back.
 */
#include "platform/gtk/testing.hpp"

#include <memory>

#include "platform/gtk/gtk_shell.hpp"

namespace kwenlo::gtk::testing {
namespace {

// Turns both a failed UI call and a missing tray into `none`, so a test sees false or no geometry
// rather than an error.
template <class T>
T on_tray(shell::App& app, std::string_view tray_id, T none,
          const std::function<T(NativeTray&)>& query) {
  auto& shell = dynamic_cast<GtkShell&>(app);
  // The work captures locals by reference, which relies on `call` waiting until the work has run.
  auto answer = shell.ui().call<T>([&]() -> Result<T> {
    NativeTray* tray = shell.native_tray(tray_id);
    return tray == nullptr ? none : query(*tray);
  });
  return answer ? *answer : none;
}

}  // namespace

std::optional<ScreenRect> tray_icon_geometry(shell::App& app, std::string_view tray_id) {
  return on_tray<std::optional<ScreenRect>>(app, tray_id, std::nullopt,
                                            [](NativeTray& t) { return t.icon_geometry(); });
}

bool tray_menu_shown(shell::App& app, std::string_view tray_id) {
  return on_tray<bool>(app, tray_id, false, [](NativeTray& t) { return t.menu_shown(); });
}

std::optional<ScreenRect> tray_menu_item_geometry(shell::App& app, std::string_view tray_id,
                                                  const std::string& text) {
  return on_tray<std::optional<ScreenRect>>(
      app, tray_id, std::nullopt, [&](NativeTray& t) { return t.menu_item_geometry(text); });
}

void run_page_script(shell::App& app, std::string_view label, const std::string& body,
                     std::function<void(Result<std::string>)> done) {
  auto& shell = dynamic_cast<GtkShell&>(app);
  using Done = std::function<void(Result<std::string>)>;
  // Moved to the heap so that it can travel through WebKit's gpointer; it is released only once
  // the script has actually started.
  auto heap = std::make_unique<Done>(std::move(done));
  auto started = shell.ui().call<void>([&]() -> Result<void> {
    WebviewWindow* window = shell.window_entry(label);
    if (window == nullptr || !window->alive) return fail("no such webview");
    webkit_web_view_call_async_javascript_function(
        window->webview(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Retakes ownership, so `done` is freed after it runs on either branch.
          std::unique_ptr<Done> done(static_cast<Done*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            std::string text = error != nullptr ? error->message : "script failed";
            g_clear_error(&error);
            (*done)(fail(text));
            return;
          }
          char* text = jsc_value_to_string(value);
          std::string answer = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(value);
          (*done)(answer);
        },
        heap.release());
    return {};
  });
  // If the window was missing or the UI call failed, `heap` still owns `done`, and `done` receives
  // that error.
  if (!started && heap) (*heap)(fail(started.error()));
}

}  // namespace kwenlo::gtk::testing
