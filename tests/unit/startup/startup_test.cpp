/*
 * Tests the start-up path. host_load_context builds the app context on a new thread with the stack
 * size asked, and ends the process with status 101 if the builder throws or the thread cannot be
 * made. start_app registers the host services and hooks in a fixed order, runs the shell and
 * returns 0, or exits with 101 when the shell cannot be built.
 */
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

// Reads the calling thread's stack size from its pthread attributes; it is called inside the
// builder to see the new thread's size.
std::size_t current_stack_size() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(ContextThread, BuildsOnAThreadOfItsOwnWithTheStackAsked) {
  // 8 MiB is also the usual default stack, so a size unlike it shows that the size is set.
  for (std::size_t asked : {kContextStackSize, 3 * kContextStackSize}) {
    std::size_t seen = 0;
    pthread_t builder{};
    shell::AppContext context = host_load_context(
        [&] {
          seen = current_stack_size();
          builder = pthread_self();
          return build_context(embedded_assets());
        },
        asked);
    // The builder ran on a thread other than the test's own.
    EXPECT_FALSE(pthread_equal(builder, pthread_self())) << asked;
    EXPECT_GE(seen, asked);
    // For example, with asked = 3 × kContextStackSize the seen size must fall in [asked, asked + 1
    // MiB).
    EXPECT_LT(seen, asked + 1024 * 1024) << "the stack is the size asked, give or take a page";
    EXPECT_EQ(context.config.product_name, "Kwenlo");
  }
}

TEST(ContextThreadDeathTest, FailuresEndTheProcessWithStatus101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exception thrown by the builder does not escape; it becomes exit status 101 with this
  // message.
  EXPECT_EXIT(host_load_context([]() -> shell::AppContext { throw std::runtime_error("boom"); }),
              ExitedWithCode(101), "generated context panicked during its creation");
  // A stack size the system refuses stands for a thread that cannot be created.
  EXPECT_EXIT(host_load_context([] { return shell::AppContext{}; }, 1), ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Invalid argument \\(os error 22\\)");
}

class StartApp : public ::testing::Test {
 protected:
  // Death tests in this fixture use the threadsafe style, which re-runs the test binary for the
  // child instead of forking the current process.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  testing::TestShell shell;
};

TEST_F(StartApp, RegistersServicesAndHooksInOrderThenRuns) {
  shell.app_data_dir = ::testing::TempDir() + "kwenlo-start";
  EXPECT_EQ(start_app(shell), 0);
  ASSERT_NE(shell.last_description, nullptr);
  // The eleven host services, then the four hooks, each in its order.
  EXPECT_EQ(shell.last_description->installed,
            (std::vector<std::string>{"plugin:http", "plugin:shell", "plugin:clipboard-manager",
                                      "plugin:os", "plugin:opener", "plugin:fs", "plugin:websocket",
                                      "plugin:notification", "plugin:window-state",
                                      "plugin:process", "plugin:updater", "window-event-handler",
                                      "scheme:hotbundle", "command-dispatcher", "setup-hook"}));
  // Index 8 matches the window-state plugin's place, ninth, in the installed list, so this relies
  // on plugins being kept in install order.
  const auto& window_state = shell.last_description->plugins[8];
  EXPECT_EQ(window_state.settings.at("stateFlags"), 7);
  EXPECT_EQ(window_state.settings.at("filename"), ".window-state.json");
  EXPECT_EQ(shell.last_description->window_event_handlers.size(), 1u);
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
