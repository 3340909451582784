// The rule for one call of the page, without a display: what reaches the dispatcher, what the
// guard refuses, and the answers of the built-in event service and of unknown services.
#include <gtest/gtest.h>

#include "../support/test_shell.hpp"
#include "platform/gtk/command_rule.hpp"

namespace kwenlo::gtk {
namespace {

// One call and its expected answer. window also serves as the webview label, and local false gives
// the origin a remote URL.
struct Case {
  const char* name;
  std::string command;
  Json args;
  std::string window = "main";
  bool local = true;
  Result<Json> expected;
};

class CommandRuleTest : public ::testing::Test {
 protected:
  CommandRuleTest() {
    shell::CapabilityTable table;
    // main_only reaches the main window alone; any reaches every window and webview. The cases
    // show remote pages refused under both.
    const shell::CommandGrant main_only{.local = true, .windows = {{"main"}}};
    const shell::CommandGrant any{.local = true, .windows = {{"*"}}, .webviews = {{"*"}}};
    table.allowed_commands["plugin:event|listen"] = {main_only};
    table.allowed_commands["plugin:event|unlisten"] = {main_only};
    table.allowed_commands["plugin:fs|exists"] = {any};
    table.allowed_commands["plugin:fs|scope-app-index"] = {any};
    table.allowed_commands["plugin:device-info|get_device_info"] = {any};
    guard_ = shell::build_access_guard({}, std::move(table));
  }

  // Builds a fresh router per call, with the one registered service fs offering exists and
  // read_file. The dispatcher records every name it sees and answers only "known". listeners_
  // outlives the router, so listen calls accumulate across calls.
  Result<Json> call(const Case& c) {
    CommandRouter router(
        &guard_, {shell::Plugin{"fs", {"exists", "read_file"}}},
        [this](shell::App&, shell::CommandCall& call) {
          dispatched_.push_back(call.name);
          if (call.name != "known") return false;
          command_respond(call, Json("done"));
          return true;
        },
        listeners_);
    // The test requires the resolver to fire during route. Otherwise the case fails and is scored
    // as "no answer".
    std::optional<Result<Json>> answer;
    shell::CommandCall call{.name = c.command,
                            .window_label = c.window,
                            .webview_label = c.window,
                            .origin = {.local = c.local, .url = c.local ? "" : "https://x.test/"},
                            .args = c.args,
                            .resolver = shell::Resolver([&](Result<Json> a) { answer = a; })};
    router.route(*app_, call);
    EXPECT_TRUE(answer.has_value()) << c.name;
    return answer.value_or(fail("no answer"));
  }

  shell::AccessGuard guard_;
  EventListeners listeners_;
  std::vector<std::string> dispatched_;
  std::unique_ptr<testing::TestApp> app_ = std::make_unique<testing::TestApp>(shell::AppContext{});
};

// The expected texts trace the checks: remote origins, names without a grant and a service key in
// another case fail the ACL. A granted service that is not registered fails as a missing plugin,
// and a granted name fs does not list fails as a missing command.
TEST_F(CommandRuleTest, AnswersOfOneCall) {
  const Case cases[] = {
      {"own command of a local page", "known", Json::object(), "main", true, Json("done")},
      {"own command nobody handles", "unknown", Json::object(), "main", true,
       fail("Command unknown not found")},
      {"own command of a remote page", "known", Json::object(), "main", false,
       fail("Command known not allowed by ACL")},
      {"host command without grant", "plugin:fs|read_file", Json::object(), "main", true,
       fail("Command plugin:fs|read_file not allowed by ACL")},
      {"host command of a remote page", "plugin:fs|exists", Json::object(), "main", false,
       fail("Command plugin:fs|exists not allowed by ACL")},
      {"service key in other case", "plugin:FS|exists", Json::object(), "main", true,
       fail("Command plugin:FS|exists not allowed by ACL")},
      {"granted command of a registered service", "plugin:fs|exists", Json::object(), "main", true,
       fail("Command exists not found")},
      {"granted key that names no command", "plugin:fs|scope-app-index", Json::object(), "main",
       true, fail("Command scope-app-index not found")},
      {"granted service that is not registered", "plugin:device-info|get_device_info",
       Json::object(), "main", true, fail("plugin device-info not found")},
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
  // Values and errors are turned into one string, so a mismatch of either kind shows readably.
  auto text = [](const Result<Json>& a) { return a ? "value " + a->dump() : "error " + a.error(); };
  for (const auto& c : cases) {
    EXPECT_EQ(text(call(c)), text(c.expected)) << c.name;
  }
  // Only local own commands reached the dispatcher.
  EXPECT_EQ(dispatched_, (std::vector<std::string>{"known", "unknown"}));
}

// listen adds handler ids per window and event in call order. unlisten removes one by its eventId,
// and forget drops all of a window's handlers.
TEST_F(CommandRuleTest, ListenersFollowListenUnlistenAndNewDocuments) {
  auto listen = [&](int id) {
    // Uses the Case defaults: window main, a local origin.
    return call({"listen", "plugin:event|listen", Json{{"event", "tray-action"}, {"handler", id}}});
  };
  ASSERT_TRUE(listen(1));
  ASSERT_TRUE(listen(2));
  EXPECT_EQ(listeners_.handlers("main", "tray-action"), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(listeners_.handlers("main", "other").empty());
  EXPECT_TRUE(listeners_.handlers("settings", "tray-action").empty());
  ASSERT_TRUE(
      call({"unlisten", "plugin:event|unlisten", Json{{"event", "tray-action"}, {"eventId", 1}}}));
  EXPECT_EQ(listeners_.handlers("main", "tray-action"), (std::vector<std::uint64_t>{2}));
  listeners_.forget("main");
  EXPECT_TRUE(listeners_.handlers("main", "tray-action").empty());
}

}  // namespace
}  // namespace kwenlo::gtk
