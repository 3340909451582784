#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "lib/context/context_builder.hpp"
#include "lib/startup/context_thread.hpp"
#include "lib/startup/run_app.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::app {
namespace {

using ::testing::ExitedWithCode;

std::size_t current_stack_size() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStack) {
  std::size_t seen = 0;
  shell::AppContext context = host_load_context([&seen] {
    seen = current_stack_size();
    return build_context(embedded_assets());
  });
  EXPECT_GE(seen, kContextStackSize);
  EXPECT_EQ(context.config.product_name, "Kwenlo");
}

TEST(ContextThreadDeathTest, FailuresEndTheProcessWithStatus101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(host_load_context([]() -> shell::AppContext { throw std::runtime_error("boom"); }),
              ExitedWithCode(101), "generated context panicked during its creation");
  // A stack size the system refuses stands for a thread that cannot be created.
  EXPECT_EXIT(host_load_context([] { return shell::AppContext{}; }, 1), ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Invalid argument \\(os error 22\\)");
}

class StartApp : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  testing::TestShell shell;
};

TEST_F(StartApp, RegistersServicesAndHooksInOrderThenRuns) {
  shell.app_data_dir = ::testing::TempDir() + "kwenlo-start";
  EXPECT_EQ(start_app(shell), 0);
  ASSERT_NE(shell.last_description, nullptr);
  std::vector<std::string> names;
  for (const auto& plugin : shell.last_description->plugins) names.push_back(plugin.name);
  EXPECT_EQ(names, (std::vector<std::string>{"http", "shell", "clipboard-manager", "os", "opener",
                                             "fs", "websocket", "notification", "window-state",
                                             "process", "updater"}));
  const auto& window_state = shell.last_description->plugins[8];
  EXPECT_EQ(window_state.settings.at("stateFlags"), 7);
  EXPECT_EQ(window_state.settings.at("filename"), ".window-state.json");
  EXPECT_TRUE(shell.last_description->window_event_handler);
  ASSERT_EQ(shell.last_description->schemes.size(), 1u);
  EXPECT_EQ(shell.last_description->schemes[0].name, "hotbundle");
  EXPECT_TRUE(shell.last_description->command_dispatcher);
  EXPECT_TRUE(shell.last_description->setup_hook);
  // The shell created the configured window before the setup step.
  EXPECT_TRUE(shell.last_app->find_webview_window("main").has_value());
}

TEST_F(StartApp, BuildFailureEndsTheProcessWithStatus101) {
  shell.fail_build = "no display";
  EXPECT_EXIT(start_app(shell), ExitedWithCode(101),
              "error while running webview shell application: no display");
}

}  // namespace
}  // namespace kwenlo::app
