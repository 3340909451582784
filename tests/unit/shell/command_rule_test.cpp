// The rule for one call of the page on the test shell: what reaches the dispatcher, what the
// guard refuses, what a service receives (grants, scope views), the built-in event service,
// the end of a page, and window events heard by several handlers.
#include "platform/shell/command_rule.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/test_shell.hpp"

namespace kwenlo::shell {
namespace {

// The window name is used as both window and webview label. A non-local row gets a remote origin
// URL, and `expected` holds either the answer or the error text.
struct Case {
  const char* name;
  std::string command;
  Json args;
  std::string window = "main";
  bool local = true;
  Result<Json> expected;
};

// Both outcomes are rendered as one string, so a single `EXPECT_EQ` compares values and errors
// alike and prints readable mismatches.
std::string text(const Result<Json>& a) {
  return a ? "value " + a->dump() : "error " + a.error();
}

// A scope kind for the test: each value's "url" member, upper-cased to show the conversion.
struct UpperKind {
  using Entry = std::string;
  // Points at the fixture's counter, which lets a test count conversions across many calls.
  std::atomic<int>* conversions;
  // A value without "url" converts to "". Upper-casing makes converted entries ("A", "G", "D")
  // easy to tell apart from the raw scope JSON.
  Entry convert(const Json& value) const {
    ++*conversions;
    std::string url = value.value("url", "");
    // The char is cast to unsigned char before `std::toupper`, because passing a negative char
    // value is undefined behavior.
    for (char& c : url) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return url;
  }
};

// The grants are shared by every test. `main_only` covers the window main only, and `any` covers
// all windows and webviews. `scoped` adds scope 2, so fetch ends up with two grants. Scope 2
// allows url "a" and denies "d", and the global scope of net allows "g".
class CommandRuleTest : public ::testing::Test {
 protected:
  CommandRuleTest() {
    CapabilityTable table;
    const CommandGrant main_only{.local = true, .windows = {{"main"}}};
    const CommandGrant any{.local = true, .windows = {{"*"}}, .webviews = {{"*"}}};
    CommandGrant scoped = any;
    scoped.scope_id = 2;
    // Listen and unlisten are granted to main only, so listening from settings is refused by the
    // ACL.
    table.allowed_commands["plugin:event|listen"] = {main_only};
    table.allowed_commands["plugin:event|unlisten"] = {main_only};
    table.allowed_commands["plugin:fs|exists"] = {any};
    // This key is granted but the fs plugin does not list it, which gives "Command scope-app-index
    // not found".
    table.allowed_commands["plugin:fs|scope-app-index"] = {any};
    table.allowed_commands["plugin:fs|read_file"] = {main_only};
    // This service is granted, but no plugin with this name is registered, which gives "plugin
    // device-info not found".
    table.allowed_commands["plugin:device-info|get_device_info"] = {any};
    table.allowed_commands["plugin:net|fetch"] = {any, scoped};
    table.allowed_commands["plugin:net|later"] = {any};
    table.command_scopes[2] = {.allow = {Json{{"url", "a"}}}, .deny = {Json{{"url", "d"}}}};
    table.global_scopes["net"] = {.allow = {Json{{"url", "g"}}}, .deny = {}};
    AppContext context;
    context.access_guard = std::make_unique<AccessGuard>(build_access_guard({}, std::move(table)));
    app_ = std::make_unique<testing::TestApp>(std::move(context));

    // Every name that reaches the dispatcher is recorded. Returning false for anything but "known"
    // makes the caller answer "Command ... not found".
    description_.host_set_command_dispatcher([this](App&, CommandCall& call) {
      dispatched_.push_back(call.name);
      if (call.name != "known") return false;
      command_respond(call, Json("done"));
      return true;
    });
    // A plugin with commands but no handler: granted calls to it answer "Command exists not
    // found".
    description_.host_add_plugin(Plugin{.name = "fs", .commands = {"exists", "read_file"}});
    description_.host_add_plugin(
        Plugin{.name = "net",
               .commands = {"fetch", "later"},
               .handler =
                   [this](ServiceCall call) {
                     // The resolver is taken out of the call before a detached thread answers. The
                     // test still expects "late", so the answer must arrive after the handler has
                     // returned.
                     if (call.command() == "later") {
                       // Answered from another thread after the handler returned.
                       std::thread([resolver = call.take_resolver()]() mutable {
                         resolver.respond(Json("late"));
                       }).detach();
                       return;
                     }
                     // The handler echoes what it received, so one test can check grants, window
                     // and scope views together.
                     const UpperKind kind{&conversions_};
                     Json seen{{"service", call.service()},
                               {"command", call.command()},
                               {"grants", call.grants().size()},
                               {"window", call.window_label()}};
                     // Allow lists the command scope and then the global scope ("A", "G"). Deny
                     // holds "D". `allows` is false for "D" even though it passes the predicate,
                     // because that entry is denied.
                     auto scope = call.scope(kind);
                     for (const auto* entry : scope.allow()) seen["allow"].push_back(*entry);
                     for (const auto* entry : scope.deny()) seen["deny"].push_back(*entry);
                     seen["passes A"] = scope.allows([](const std::string& e) { return e == "A"; });
                     seen["passes D"] = scope.allows([](const std::string& e) { return e == "D"; });
                     call.respond(seen);
                   },
               .page_gone = [this](const std::string& webview) { gone_.push_back(webview); }});
  }

  // The window label is also used as the webview label. A local origin has an empty URL.
  Result<Json> call(const Case& c) {
    return testing::call_command(
        description_, *app_, c.command, c.args,
        {.window = c.window,
         .webview = c.window,
         .origin = {.local = c.local, .url = c.local ? "" : "https://x.test/"}});
  }

  HostBuilder description_;
  std::unique_ptr<testing::TestApp> app_;
  std::vector<std::string> dispatched_;
  std::vector<std::string> gone_;
  std::atomic<int> conversions_{0};
};

// The ACL is checked before dispatch, so remote pages and ungranted keys never reach the
// dispatcher. ACL refusals quote the full key, while a granted call with no handler names only the
// bare command. Service keys are matched case-sensitively. The built-in listen validates the event
// name and needs an unsigned handler id.
TEST_F(CommandRuleTest, AnswersOfOneCall) {
  const Case cases[] = {
      {"own command of a local page", "known", Json::object(), "main", true, Json("done")},
      {"own command nobody handles", "unknown", Json::object(), "main", true,
       fail("Command unknown not found")},
      {"own command of a remote page", "known", Json::object(), "main", false,
       fail("Command known not allowed by ACL")},
      {"host command without grant", "plugin:fs|remove", Json::object(), "main", true,
       fail("Command plugin:fs|remove not allowed by ACL")},
      {"host command of a remote page", "plugin:fs|exists", Json::object(), "main", false,
       fail("Command plugin:fs|exists not allowed by ACL")},
      {"service key in other case", "plugin:FS|exists", Json::object(), "main", true,
       fail("Command plugin:FS|exists not allowed by ACL")},
      {"granted command of a service without handler", "plugin:fs|exists", Json::object(), "main",
       true, fail("Command exists not found")},
      {"granted key that names no command", "plugin:fs|scope-app-index", Json::object(), "main",
       true, fail("Command scope-app-index not found")},
      {"granted service that is not registered", "plugin:device-info|get_device_info",
       Json::object(), "main", true, fail("plugin device-info not found")},
      {"window-only grant from another window", "plugin:fs|read_file", Json::object(), "settings",
       true, fail("Command plugin:fs|read_file not allowed by ACL")},
      {"answered later from another thread", "plugin:net|later", Json::object(), "settings", true,
       Json("late")},
      {"listen from the window main", "plugin:event|listen", Json{{"event", "a-b"}, {"handler", 7}},
       "main", true, Json(7)},
      {"listen from another window", "plugin:event|listen", Json{{"event", "a-b"}, {"handler", 7}},
       "settings", true, fail("Command plugin:event|listen not allowed by ACL")},
      {"listen to a malformed event name", "plugin:event|listen",
       Json{{"event", "a b"}, {"handler", 1}}, "main", true,
       fail("invalid args `event` for command `listen`: Event name must include only "
            "alphanumeric characters, `-`, `/`, `:` and `_`.")},
      {"listen with a negative handler id", "plugin:event|listen",
       Json{{"event", "a"}, {"handler", -1}}, "main", true,
       fail("invalid args `handler` for command `listen`: expected an unsigned integer")},
      {"listen without handler id", "plugin:event|listen", Json{{"event", "a"}}, "main", true,
       fail("invalid args `handler` for command `listen`: expected an unsigned integer")},
  };
  for (const auto& c : cases) {
    // The case name labels any failing row.
    EXPECT_EQ(text(call(c)), text(c.expected)) << c.name;
  }
  // Only local own commands reached the dispatcher.
  EXPECT_EQ(dispatched_, (std::vector<std::string>{"known", "unknown"}));
}

// Two grants reach the service because fetch is granted both plainly and through scope 2.
TEST_F(CommandRuleTest, AServiceReceivesItsGrantsAndScopesConvertedOnce) {
  const Json expected{{"service", "net"},     {"command", "fetch"},  {"grants", 2},
                      {"window", "settings"}, {"allow", {"A", "G"}}, {"deny", {"D"}},
                      {"passes A", true},     {"passes D", false}};
  // Three identical calls are made. If scopes were converted on every call, the counter would
  // reach 9 instead of 3.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(text(call({"fetch", "plugin:net|fetch", Json::object(), "settings"})),
              text(expected));
  }
  // Three values (one allow and one deny of scope 2, one global), each converted once.
  EXPECT_EQ(conversions_.load(), 3);
}

TEST_F(CommandRuleTest, ListenersFollowListenUnlistenAndTheEndOfAPage) {
  auto listen = [&](int id) {
    return call({"listen", "plugin:event|listen", Json{{"event", "tray-action"}, {"handler", id}}});
  };
  ASSERT_TRUE(listen(1));
  ASSERT_TRUE(listen(2));
  // Listeners are kept per webview and event, so other events and other webviews stay empty.
  auto& listeners = app_->listeners;
  EXPECT_EQ(listeners.handlers("main", "tray-action"), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(listeners.handlers("main", "other").empty());
  EXPECT_TRUE(listeners.handlers("settings", "tray-action").empty());
  // Unlisten removes handler 1 by its id and keeps handler 2 in place.
  ASSERT_TRUE(
      call({"unlisten", "plugin:event|unlisten", Json{{"event", "tray-action"}, {"eventId", 1}}}));
  EXPECT_EQ(listeners.handlers("main", "tray-action"), (std::vector<std::uint64_t>{2}));

  // The router is built over the app's own listener registry, so `page_gone` clears the same
  // listeners the calls above filled.
  const CommandRouter router(app_->context().access_guard.get(), description_.plugins, {},
                             listeners);
  // Ending the page both drops its listeners and runs the plugin's `page_gone` hook with the
  // webview label.
  router.page_gone("main");
  EXPECT_TRUE(listeners.handlers("main", "tray-action").empty());
  EXPECT_EQ(gone_, std::vector<std::string>{"main"});
}

TEST_F(CommandRuleTest, AShellCommandPassesWithoutAGrantUnlessDenied) {
  const CommandRouter plain(app_->context().access_guard.get(), description_.plugins, {},
                            app_->listeners);
  // Only the copy gets the shell command, so the two routers show that a registration stays with
  // the router it was added to.
  CommandRouter router = plain;
  router.add_shell_command("plugin:__shell|take",
                           [](App&, CommandCall& call) { command_respond(call, Json("taken")); });
  auto route = [&](const CommandRouter& r, bool local) {
    // Stays empty if the resolver is never called, which then reads as "no answer".
    std::optional<Result<Json>> answer;
    CommandCall call{.name = "plugin:__shell|take",
                     .window_label = "main",
                     .webview_label = "main",
                     .origin = {.local = local, .url = ""},
                     .args = Json::object(),
                     .resolver = Resolver([&](Result<Json> a) { answer = a; })};
    r.route(*app_, call);
    return text(answer.value_or(fail("no answer")));
  };
  EXPECT_EQ(route(router, true), text(Json("taken")));
  // Without the registration the same key has no grant, so the ACL refuses it.
  EXPECT_EQ(route(plain, true), text(fail("Command plugin:__shell|take not allowed by ACL")));
}

TEST(WindowEvents, EveryHandlerHearsEveryEventInOrder) {
  HostBuilder description;
  std::vector<std::string> heard;
  // The first handler prevents close only for `CloseRequested`, which shows the flag is set per
  // event.
  description.host_add_window_event_handler([&](App&, const WindowRef& w, WindowEvent& e) {
    heard.push_back("first " + w.label);
    if (e.kind() == WindowEventKind::CloseRequested) window_prevent_close(e);
  });
  description.host_add_window_event_handler(
      [&](App&, const WindowRef& w, WindowEvent&) { heard.push_back("second " + w.label); });
  testing::TestApp app{AppContext{}};
  auto close =
      testing::raise_window_event(description, app, "main", WindowEventKind::CloseRequested);
  auto moved = testing::raise_window_event(description, app, "main", WindowEventKind::Moved);
  EXPECT_TRUE(close.close_prevented());
  EXPECT_FALSE(moved.close_prevented());
  // Both events reached both handlers, in registration order each time.
  EXPECT_EQ(heard,
            (std::vector<std::string>{"first main", "second main", "first main", "second main"}));
}

}  // namespace
}  // namespace kwenlo::shell
