/*
 * Implements the in-memory shell. TestShell::host_build makes a TestApplication holding the
 * HostBuilder and a TestApp, hands out a SharedApplication wrapper, and keeps the shared object
 * plus raw pointers so tests can inspect both after the run. TestApp records window operations,
 * navigations, events, trays and clipboard writes under one mutex, and returns the injected
 * failure whenever the matching fail_ field is set. call_command and raise_window_event drive a
 * built description against a TestApp as the bridge and the shell do, call_command waiting for
 * every spawned task before reading the answer.
 */
#include "support/test_shell.hpp"

#include "platform/shell/builtin/builtin_services.hpp"

#include <fmt/format.h>
#include <chrono>
#include <future>
#include <thread>

#include "platform/process/panic.hpp"

namespace kwenlo::testing {

Result<void> TestTray::tray_set_tooltip(const std::string& tooltip) {
  std::lock_guard guard(lock_);
  // An injected failure leaves the recorded tooltip unchanged.
  if (fail_set_tooltip) return fail(*fail_set_tooltip);
  builder_.tooltip = tooltip;
  return {};
}

Result<void> TestTray::tray_set_menu(shell::Menu menu) {
  std::lock_guard guard(lock_);
  if (fail_set_menu) return fail(*fail_set_menu);
  builder_.menu = std::move(menu);
  return {};
}

// A copy is taken under the lock, so a test can read while a task thread sets it.
std::optional<std::string> TestTray::tooltip() const {
  std::lock_guard guard(lock_);
  return builder_.tooltip;
}

std::optional<shell::Menu> TestTray::menu() const {
  std::lock_guard guard(lock_);
  return builder_.menu;
}

TestApp::TestApp(shell::AppContext context) : context_(std::move(context)) {}

TestApp::~TestApp() {
  wait_for_tasks();
}

// Only the label's presence is checked; the returned reference carries nothing but the label.
std::optional<shell::WindowRef> TestApp::find_webview_window(std::string_view label) {
  std::lock_guard guard(lock_);
  if (!windows_.contains(std::string(label))) return std::nullopt;
  return shell::WindowRef{std::string(label)};
}

// Expands to one window operation: an unknown label fails first; an injected failure is still
// recorded in operations but skips the state change in body. body is a parenthesised comma
// expression so it passes as a single macro argument.
#define KW_WINDOW_OP(name, op, body)                              \
  Result<void> TestApp::name(const shell::WindowRef& ref) {       \
    std::lock_guard guard(lock_);                                 \
    auto found = windows_.find(ref.label);                        \
    if (found == windows_.end()) return fail("window not found"); \
    TestWindow& w = found->second;                                \
    if (fail_window_ops.contains(op)) {                           \
      w.operations.push_back(op);                                 \
      return fail(fmt::format("cannot {} the window", op));       \
    }                                                             \
    body;                                                         \
    return {};                                                    \
  }
KW_WINDOW_OP(window_show, "show", (w.visible = true, w.operations.push_back("show")))
KW_WINDOW_OP(window_unminimize, "unminimize",
             (w.minimized = false, w.operations.push_back("unminimize")))
KW_WINDOW_OP(window_set_focus, "set_focus", (w.focused = true, w.operations.push_back("set_focus")))
#undef KW_WINDOW_OP

Result<void> TestApp::window_hide(const shell::WindowRef& ref) {
  std::lock_guard guard(lock_);
  auto found = windows_.find(ref.label);
  if (found == windows_.end()) return fail("window not found");
  // hide is recorded before the injected failure is checked, so a failed hide still appears in
  // operations while visible stays as it was.
  found->second.operations.push_back("hide");
  if (fail_hide) return fail(*fail_hide);
  found->second.visible = false;
  return {};
}

Result<void> TestApp::webview_navigate(const shell::WindowRef& ref, const Url& url) {
  std::lock_guard guard(lock_);
  auto found = windows_.find(ref.label);
  if (found == windows_.end()) return fail("window not found");
  if (fail_navigate) return fail(*fail_navigate);
  // Only the URL text is kept; a failed navigation records nothing.
  found->second.navigations.push_back(url.text);
  return {};
}

Result<void> TestApp::emit_event(std::string_view event, const Json& payload) {
  std::lock_guard guard(lock_);
  if (fail_emit) return fail(*fail_emit);
  events_.push_back({std::string(event), payload});
  return {};
}

void TestApp::spawn_async_task(std::function<void()> task) {
  // Counted up before the pool gets the task, so wait_for_tasks cannot see zero between the spawn
  // and the task's start.
  ++running_tasks_;
  pool_.spawn([this, task = std::move(task)] {
    // Counted down however the task ends, so that a failing task cannot hang the waiters.
    struct Done {
      std::atomic<int>& running;
      ~Done() { --running; }
    } done{running_tasks_};
    task();
  });
}

// Polls every millisecond instead of blocking. A task that spawns another raises the count before
// its own decrement, so nested tasks are waited for too.
void TestApp::wait_for_tasks() {
  while (running_tasks_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Result<std::filesystem::path> TestApp::local_app_data_dir() {
  if (!app_data_dir) return fail("the local application-data folder cannot be resolved");
  return *app_data_dir;
}

Result<std::shared_ptr<shell::TrayIcon>> TestApp::tray_builder_build(shell::TrayBuilder builder) {
  // Checked before the tray exists, so a failed build registers nothing.
  if (fail_tray_build) return fail(*fail_tray_build);
  auto tray = std::make_shared<TestTray>(std::move(builder));
  std::lock_guard guard(lock_);
  // A tray whose id is already present replaces the earlier one.
  trays_[tray->id()] = tray;
  return tray;
}

std::shared_ptr<shell::TrayIcon> TestApp::tray_find_by_id(std::string_view id) {
  return tray(id);
}

std::shared_ptr<TestTray> TestApp::tray(std::string_view id) {
  std::lock_guard guard(lock_);
  auto found = trays_.find(id);
  return found == trays_.end() ? nullptr : found->second;
}

void TestApp::remove_tray(std::string_view id) {
  std::lock_guard guard(lock_);
  if (auto found = trays_.find(id); found != trays_.end()) trays_.erase(found);
}

Result<shell::MenuEntry> TestApp::menu_item_create(std::string id, std::string text, bool enabled) {
  // Fails only for the item whose id matches; every other item goes to the base App
  // implementation.
  if (fail_menu_item && *fail_menu_item == id) return fail(fmt::format("cannot create {}", id));
  return App::menu_item_create(std::move(id), std::move(text), enabled);
}

Result<shell::MenuEntry> TestApp::menu_quit_item_create(std::string text) {
  if (fail_quit_item) return fail(*fail_quit_item);
  return App::menu_quit_item_create(std::move(text));
}

Result<shell::Menu> TestApp::menu_create() {
  if (fail_menu_create) return fail(*fail_menu_create);
  return App::menu_create();
}

Result<shell::MenuEntry> TestApp::menu_separator_create() {
  if (fail_separator) return fail(*fail_separator);
  return App::menu_separator_create();
}

void TestApp::exit(int code) {
  // Only records the code; host_run returns it after setup, and a successful restart resets it to
  // 0.
  exit_code_ = code;
}

Result<void> TestApp::restart() {
  if (fail_restart) return fail(*fail_restart);
  // Counts successful restarts only, since an injected failure returns first.
  restarts_ += 1;
  exit_code_ = 0;
  return {};
}

Result<void> TestApp::clipboard_write_text(std::string text) {
  // An injected failure returns before the lock and records nothing.
  if (fail_clipboard) return fail(*fail_clipboard);
  std::lock_guard guard(lock_);
  clipboard_.push_back(std::move(text));
  return {};
}

std::vector<std::string> TestApp::clipboard() const {
  std::lock_guard guard(lock_);
  return clipboard_;
}

void TestApp::add_window(const std::string& label) {
  std::lock_guard guard(lock_);
  // An existing label is reset to the default state: visible, not minimised, not focused, no
  // history.
  windows_[label] = TestWindow{};
}

void TestApp::set_window(const std::string& label, TestWindow state) {
  std::lock_guard guard(lock_);
  windows_[label] = std::move(state);
}

void TestApp::remove_window(const std::string& label) {
  std::lock_guard guard(lock_);
  windows_.erase(label);
}

TestWindow TestApp::window(const std::string& label) const {
  std::lock_guard guard(lock_);
  auto found = windows_.find(label);
  // An unknown label gives a default TestWindow instead of failing.
  return found == windows_.end() ? TestWindow{} : found->second;
}

std::vector<EmittedEvent> TestApp::events() const {
  std::lock_guard guard(lock_);
  return events_;
}

namespace {

class TestApplication final : public shell::Application {
 public:
  TestApplication(shell::HostBuilder description, shell::AppContext context)
      : description_(std::move(description)), app_(std::move(context)) {}
  shell::App& handle() override { return app_; }
  // Windows marked create are added before the setup hook runs, so the hook can find them; a
  // failing hook panics with the shell's message.
  int host_run() override {
    for (const auto& window : app_.context().config.app.windows) {
      if (window.create) app_.add_window(window.label);
    }
    if (description_.setup_hook) {
      if (auto done = description_.setup_hook(app_); !done) {
        process::panic(fmt::format("Failed to setup app: error encountered during setup hook: {}",
                                   done.error()));
      }
    }
    // Without an exit call the run returns 0.
    return app_.exit_code().value_or(0);
  }
  shell::HostBuilder& description() { return description_; }
  TestApp& app() { return app_; }

 private:
  shell::HostBuilder description_;
  TestApp app_;
};

// What host_build hands out: the shell keeps the application itself so that tests can look
// at it after the run.
class SharedApplication final : public shell::Application {
 public:
  explicit SharedApplication(std::shared_ptr<shell::Application> inner)
      : inner_(std::move(inner)) {}
  shell::App& handle() override { return inner_->handle(); }
  int host_run() override { return inner_->host_run(); }

 private:
  std::shared_ptr<shell::Application> inner_;
};

}  // namespace

Result<std::unique_ptr<shell::Application>> TestShell::host_build(shell::HostBuilder description,
                                                                  shell::AppContext context) {
  if (fail_build) return fail(*fail_build);
  auto application = std::make_shared<TestApplication>(std::move(description), std::move(context));
  // Copied at build time; later changes to TestShell::app_data_dir do not reach this app.
  application->app().app_data_dir = app_data_dir;
  // built_ keeps the application alive, so these pointers stay valid at least until the next
  // host_build replaces it.
  last_description = &application->description();
  last_app = &application->app();
  built_ = application;
  return std::make_unique<SharedApplication>(application);
}

Result<Json> call_command(shell::HostBuilder& description, TestApp& app, std::string name,
                          std::variant<Json, shell::RawBytes> args, Caller from) {
  // future.get below blocks until the resolver has fulfilled this promise, whether the router
  // answers at once or from a spawned task.
  std::promise<Result<Json>> answer;
  auto future = answer.get_future();
  shell::CommandCall call{.name = name,
                          .window_label = std::move(from.window),
                          .webview_label = std::move(from.webview),
                          .origin = std::move(from.origin),
                          .args = std::move(args),
                          .resolver = shell::Resolver([&answer](Result<Json> value) {
                            answer.set_value(std::move(value));
                          }),
                          .channels = app.channels};
  // A fresh router per call, made from the context's access guard, the description's plugins with
  // the built-in services added, its dispatcher and the app's listeners.
  shell::CommandRouter router(
      app.context().access_guard.get(),
      shell::with_builtin_services(description.plugins, app.context()),
      description.command_dispatcher, app.listeners);
  // Routes the channel-take command to answer_channel_take, so a page's channel reads get an
  // answer too.
  router.add_shell_command(std::string(shell::kChannelTakeCommand), shell::answer_channel_take);
  router.route(app, call);
  // Spawned work is finished before the answer is read, so its effects on the app are visible once
  // this returns.
  app.wait_for_tasks();
  return future.get();
}

shell::WindowEvent raise_window_event(shell::HostBuilder& description, TestApp& app,
                                      const std::string& window, shell::WindowEventKind kind) {
  shell::WindowEvent event(kind);
  // Handlers run in registration order on the same event object, so each sees what earlier ones
  // changed.
  for (const auto& handler : description.window_event_handlers) {
    handler(app, shell::WindowRef{window}, event);
  }
  return event;
}

}  // namespace kwenlo::testing
