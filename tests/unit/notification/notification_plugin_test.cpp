// The registered `notification` service through the shell's rule on the test shell: the
// capability table's grants let the page's calls through, the commands run on a task, and an
// action chosen on a notification reaches the page on its listener's channel.
#include <thread>

#include "lib/startup/host_services.hpp"
#include "platform/shell/channel.hpp"
#include "support/test_shell.hpp"
#include "unit/notification/notification_fixture.hpp"

namespace kwenlo::services::notification {
namespace {

// Adds only the registered `notification` host service to a host builder and runs it in a test app
// whose capability table grants every one of its commands, on top of NotificationTest's private
// bus and server.
class NotificationPluginTest : public NotificationTest {
 protected:
  NotificationPluginTest() {
    // Points the config home at the test's temporary directory, so channels are written to
    // dir_/io.kwenlo.test/notification-channels.json, as the second test checks.
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    for (auto& plugin : app::host_services()) {
      if (plugin.name == "notification") description_.host_add_plugin(std::move(plugin));
    }
  }
  // Every command granted in the common form of the capability table.
  static shell::AppContext context() {
    shell::CapabilityTable table;
    for (auto& plugin : app::host_services()) {
      if (plugin.name != "notification") continue;
      for (const auto& command : plugin.commands) {
        // Keys take the form plugin:notification|<command>; each grant allows local calls from any
        // window and any webview.
        table.allowed_commands["plugin:notification|" + command] = {
            shell::CommandGrant{.local = true, .windows = {{"*"}}, .webviews = {{"*"}}}};
      }
    }
    shell::AppContext context;
    context.config.identifier = "io.kwenlo.test";
    context.config.product_name = "Kwenlo";
    context.access_guard =
        std::make_unique<shell::AccessGuard>(shell::build_access_guard({}, std::move(table)));
    return context;
  }
  Result<Json> call(const std::string& command, Json args) {
    return testing::call_command(description_, app_, "plugin:notification|" + command,
                                 std::move(args));
  }

  // Drains `channel` through the shell's take command; a failed take reads as an empty array, so
  // the poll below simply tries again.
  Json take(std::uint64_t channel) {
    return testing::call_command(description_, app_, std::string(shell::kChannelTakeCommand),
                                 Json{{"channel", channel}})
        .value_or(Json::array());
  }

  shell::HostBuilder description_;
  testing::TestApp app_{context()};
};

TEST_F(NotificationPluginTest, AnActionChosenReachesThePage) {
  start_server();
  // The handler names channel 7, which take(7) later reads.
  const Json channel{{"kwenloChannel", 7}};
  ASSERT_EQ(call("register_listener", Json{{"handler", channel}}), Json(nullptr));
  ASSERT_EQ(call("register_action_types",
                 Json{{"types",
                       {{{"id", "msg"}, {"actions", {{{"id", "reply"}, {"title", "Reply"}}}}}}}}),
            Json(nullptr));
  auto id =
      call("notify",
           Json{{"options", {{"title", "Erin"}, {"body", "lunch?"}, {"actionTypeId", "msg"}}}});
  ASSERT_TRUE(id) << id.error();
  Json seen = shown();
  ASSERT_EQ(seen.size(), 1u);
  // The desktop entry and the icon are named by the identifier, the sender by the product name.
  EXPECT_EQ(seen[0]["hints"]["desktop-entry"], "io.kwenlo.test");
  EXPECT_EQ(seen[0]["app_name"], "Kwenlo");
  // Invoke acts as the user choosing "reply", addressed by the server's own id rather than the id
  // the page got back.
  g_variant_unref(
      control("Invoke", g_variant_new("(us)", seen[0]["id"].get<std::uint32_t>(), "reply")));

  Json taken = Json::array();
  // Polls up to 50 times, 100 ms apart, about five seconds, until the action appears on the
  // channel.
  for (int i = 0; i < 50 && taken.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    taken = take(7);
  }
  ASSERT_EQ(taken.size(), 1u) << taken.dump();
  // Each taken entry carries the listener's message under "m".
  EXPECT_EQ(taken[0]["m"]["type"], "action");
  EXPECT_EQ(taken[0]["m"]["actionId"], "reply");
  EXPECT_EQ(taken[0]["m"]["notification"]["id"], *id);
  EXPECT_EQ(taken[0]["m"]["notification"]["body"], "lunch?");
}

TEST_F(NotificationPluginTest, EveryCommandIsGrantedAndAnswered) {
  start_server();
  // With a server holding the name, permission reads as granted.
  EXPECT_EQ(call("is_permission_granted", Json::object()), Json(true));
  EXPECT_EQ(call("get_pending", Json::object()), Json::array());
  EXPECT_EQ(call("create_channel", Json{{"channel", {{"id", "c"}, {"name", "C"}}}}), Json(nullptr));
  EXPECT_EQ(call("list_channels", Json::object()), (Json{{{"id", "c"}, {"name", "C"}}}));
  EXPECT_TRUE(
      std::filesystem::exists(dir_.path() / "io.kwenlo.test" / "notification-channels.json"));
  // The error names the command with its full plugin:notification| prefix.
  EXPECT_EQ(call("register_listener", Json::object()).error(),
            "invalid args `handler` for command `plugin:notification|register_listener`: command "
            "plugin:notification|register_listener missing required key handler");
}

}  // namespace
}  // namespace kwenlo::services::notification
