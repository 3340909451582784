#include "lib/shell/setup.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::app {
namespace {

// Each test gets its own temporary data folder, set as the app's data directory, and a "main"
// window before setup runs.
class SetupStep : public ::testing::Test {
 protected:
  SetupStep() {
    app.app_data_dir = data.path();
    app.add_window("main");
  }
  std::filesystem::path active() const { return data.path() / "hot-bundle" / "active"; }

  // Runs the setup step and returns what it wrote to standard error.
  std::string run_setup(Result<void>& result) {
    ::testing::internal::CaptureStderr();
    result = setup_app(app);
    return ::testing::internal::GetCapturedStderr();
  }

  testing::TempDir data;
  testing::TestApp app{shell::AppContext{}};
};

TEST_F(SetupStep, WithoutABundleTheWindowStaysOnTheEmbeddedPage) {
  // Two passes share one fixture, first with no active folder and then with a folder holding only
  // a version file, and both must leave the window unnavigated.
  for (bool make_active_folder : {false, true}) {
    if (make_active_folder) {
      // An active folder without "index.html" counts as no bundle.
      testing::write_file(active() / ".bundle-version", "1.0.0");
    }
    Result<void> result;
    EXPECT_EQ(run_setup(result), "");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(app.window("main").navigations.empty());
    EXPECT_NE(app.tray("dovrin-main-tray"), nullptr);
    // Removing the tray lets the second pass show that setup creates it again rather than finding
    // the one left from the first.
    app.remove_tray("dovrin-main-tray");
  }
}

TEST_F(SetupStep, AnActiveBundleIsShownThroughItsScheme) {
  testing::write_file(active() / "index.html", "<html></html>");
  Result<void> result;
  EXPECT_EQ(run_setup(result), "");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(app.window("main").navigations,
            std::vector<std::string>{"hotbundle://localhost/index.html"});
  EXPECT_NE(app.tray("dovrin-main-tray"), nullptr);
}

// A directory named index.html is enough, so the check is only that the name exists, not that it
// is a readable file.
TEST_F(SetupStep, AnythingNamedIndexHtmlPasses) {
  std::filesystem::create_directories(active() / "index.html");
  Result<void> result;
  run_setup(result);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(app.window("main").navigations.size(), 1U);
}

TEST_F(SetupStep, AFailedNavigationIsWrittenDownAndStartUpGoesOn) {
  testing::write_file(active() / "index.html", "<html></html>");
  app.fail_navigate = "the webview is gone";
  Result<void> result;
  EXPECT_EQ(run_setup(result), "[hot-bundle] navigate failed: the webview is gone\n");
  ASSERT_TRUE(result.has_value());
  EXPECT_NE(app.tray("dovrin-main-tray"), nullptr);
}

TEST_F(SetupStep, WithoutAMainWindowOnlyTheTrayIsCreated) {
  testing::write_file(active() / "index.html", "<html></html>");
  app.remove_window("main");
  app.add_window("other");
  Result<void> result;
  EXPECT_EQ(run_setup(result), "");
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(app.window("other").navigations.empty());
  EXPECT_NE(app.tray("dovrin-main-tray"), nullptr);
}

// With the tray failing, one recorded navigation shows the window was navigated first, and the
// tray's own text comes back unchanged as the error.
TEST_F(SetupStep, TheNavigationComesBeforeTheTray) {
  testing::write_file(active() / "index.html", "<html></html>");
  app.fail_tray_build = "no tray";
  Result<void> result;
  run_setup(result);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "no tray");
  EXPECT_EQ(app.window("main").navigations.size(), 1U);
}

TEST_F(SetupStep, AnUnresolvableDataFolderEndsStartUp) {
  app.app_data_dir.reset();
  Result<void> result;
  run_setup(result);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the local application-data folder cannot be resolved");
  EXPECT_EQ(app.tray("dovrin-main-tray"), nullptr);
}

// Start-up through the test shell as the real one runs it: a tray that cannot be created ends
// the process after the window was made.
void start_without_tray(const std::filesystem::path& data) {
  shell::HostBuilder description;
  description.host_set_setup_hook(setup_app);
  shell::AppContext context;
  context.config.app.windows.push_back(shell::WindowConfig{});
  testing::TestShell backend;
  backend.app_data_dir = data;
  auto application = backend.host_build(std::move(description), std::move(context));
  // If building fails this returns normally, which EXPECT_EXIT counts as a failure because the
  // process did not exit.
  if (!application) return;
  backend.last_app->fail_tray_build = "the tray facility is missing";
  (*application)->host_run();
}

TEST(SetupStepDeathTest, AFailedTrayEndsStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir data;
  // The anchors make standard error match this single line exactly.
  EXPECT_EXIT(start_without_tray(data.path()), ::testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: the tray facility is "
              "missing\n$");
}

}  // namespace
}  // namespace kwenlo::app
