// The local services as the page reaches them: registered with the program's host services,
// through the shell's rule for one call on the test shell (the shell's built-in `app` and
// `window` included), with grants like the program's.
#include <gtest/gtest.h>

#include "lib/context/app_config.hpp"
#include "lib/startup/host_services.hpp"
#include "platform/os/os_info.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::services {
namespace {

using testing::call_command;

// Fixture whose access guard holds only the grants built here, so each call passes through the
// grant check before it reaches a registered host service.
class LocalServicesRoute : public ::testing::Test {
 protected:
  LocalServicesRoute() {
    shell::CapabilityTable table;
    // One grant shared by every command in the list below: local pages, any window or webview,
    // with `main` listed beside the wildcard.
    const shell::CommandGrant common{.local = true,
                                     .windows = {{"*"}, {"main"}},
                                     .webviews = {{"*"}, {"main"}}};
    for (std::string key :
         {"plugin:os|platform", "plugin:os|locale", "plugin:app|name", "plugin:app|version",
          "plugin:app|identifier", "plugin:app|toolkit_version", "plugin:app|bundle_type",
          "plugin:clipboard-manager|write_text", "plugin:menu|new", "plugin:tray|new",
          "plugin:device-info|get_device_info", "plugin:window|set_badge_label",
          "plugin:window|set_overlay_icon"}) {
      table.allowed_commands[key] = {common};
    }
    // Restart's only grant names the window `main`, so a caller labelled `settings` matches no
    // grant and is refused, as the second test checks.
    table.allowed_commands["plugin:process|restart"] = {
        shell::CommandGrant{.local = true, .windows = {{"main"}}}};
    shell::AppContext context;
    context.config = app::make_app_config();
    context.access_guard =
        std::make_unique<shell::AccessGuard>(shell::build_access_guard({}, std::move(table)));
    app_ = std::make_unique<testing::TestApp>(std::move(context));
    // The plugins are moved out of the vector from host_services into the builder, so that vector
    // cannot be used again.
    for (auto& plugin : app::host_services()) description_.host_add_plugin(std::move(plugin));
  }

  // The caller's window and webview labels are both set to `window`; the default `main` matches
  // every grant above, restart's included.
  Result<Json> call(const std::string& name, Json args = Json::object(),
                    std::string window = "main") {
    return call_command(description_, *app_, name, std::move(args),
                        testing::Caller{.window = window, .webview = window});
  }

  shell::HostBuilder description_;
  std::unique_ptr<testing::TestApp> app_;
};

TEST_F(LocalServicesRoute, AnswersAndRefusals) {
  struct Case {
    std::string name;
    Json args;
    Result<Json> expected;
  };
  // Each case holds a whole Result, so an answer and a refusal's exact text are compared the same
  // way; the version cases expect the same text as toolkit_version.
  const std::vector<Case> cases = {
      {"plugin:os|platform", Json::object(), Json("linux")},
      {"plugin:app|name", Json::object(), Json("Kwenlo")},
      {"plugin:app|version", Json::object(), Json("1.2.16")},
      {"plugin:app|identifier", Json::object(), Json(app_->context().config.identifier)},
      {"plugin:app|toolkit_version", Json::object(), Json("1.2.16")},
      {"plugin:app|bundle_type", Json::object(), Json(nullptr)},
      {"plugin:window|set_badge_label", {{"value", "9+"}}, Json(nullptr)},
      {"plugin:window|set_overlay_icon", Json::object(), Json(nullptr)},
      // Granted but not built, or not registered.
      {"plugin:menu|new", Json::object(), fail("plugin menu not found")},
      {"plugin:tray|new", Json::object(), fail("plugin tray not found")},
      {"plugin:device-info|get_device_info", Json::object(), fail("plugin device-info not found")},
      // The page may not call the shell's open, nor an os command it was not granted.
      {"plugin:shell|open", {{"path", "https://kwenlo.example/"}},
       fail("Command plugin:shell|open not allowed by ACL")},
      {"plugin:os|hostname", Json::object(), fail("Command plugin:os|hostname not allowed by ACL")},
  };
  for (const auto& c : cases) {
    // The command name is streamed on failure so a failing case can be told apart in the loop.
    EXPECT_EQ(call(c.name, c.args), c.expected) << c.name;
  }
}

TEST_F(LocalServicesRoute, ClipboardAndRestartReachTheShell) {
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "copied"}}), Json(nullptr));
  EXPECT_EQ(app_->clipboard(), std::vector<std::string>{"copied"});
  // Once fail_clipboard is set, the test app's writer fails with that text and the service hands
  // it back unchanged as the call's error.
  app_->fail_clipboard = "no display";
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "x"}}), fail("no display"));

  // Restart is granted to the window `main` only.
  EXPECT_EQ(call("plugin:process|restart", Json::object(), "settings"),
            fail("Command plugin:process|restart not allowed by ACL"));
  // Still zero after the refused call: the refusal comes before the process service asks the shell
  // to restart.
  EXPECT_EQ(app_->restarts(), 0);
  EXPECT_EQ(call("plugin:process|restart"), Json(nullptr));
  EXPECT_EQ(app_->restarts(), 1);
  // The granted restart is counted once while exit_code stays 0.
  EXPECT_EQ(app_->exit_code(), 0);
}

}  // namespace
}  // namespace kwenlo::services
