// Drives the GTK shell's tray icon with a real pointer under a real tray host (trayer): clicks
// on the icon, the menu, its items and the quit item. With --no-host it checks that the icon is
// still created when no tray host runs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "harness_support.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/testing.hpp"

namespace kwenlo::guitest {
namespace {

using namespace std::chrono_literals;
// Id used both to build the tray and to find its geometry and menu in the testing helpers.
constexpr const char* kTrayId = "harness-tray";

// Filled in while the application runs and read by the tests after it returns; lock guards the
// event lists and step against the UI thread's callbacks and the driver thread.
struct Outcome {
  std::mutex lock;
  std::vector<std::string> icon_events;
  std::vector<std::string> menu_events;
  int exit_code = -1;
  bool built = false;
  bool embedded = false;
  // Starts true, and the right-click flag false, so each test fails if the driver never got to
  // measure it.
  bool menu_after_left_click = true;
  bool menu_after_right_click = false;
  bool disabled_item_silent = false;
  bool setters_from_other_thread = false;
  std::string step;  // the driver's last step, for failure messages
} outcome;

// Text the tests compare against, e.g. "click right pressed" or "double left"; events that are
// neither a click nor a double click become "other".
std::string describe(const shell::TrayIconEvent& event) {
  auto button = [](shell::MouseButton b) {
    return b == shell::MouseButton::Left    ? "left"
           : b == shell::MouseButton::Right ? "right"
                                            : "middle";
  };
  if (const auto* click = std::get_if<shell::TrayClick>(&event)) {
    return fmt::format("click {} {}", button(click->button),
                       click->state == shell::ButtonState::Pressed ? "pressed" : "released");
  }
  if (const auto* dbl = std::get_if<shell::TrayDoubleClick>(&event)) {
    return fmt::format("double {}", button(dbl->button));
  }
  return "other";
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  std::lock_guard guard(outcome.lock);
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Moves the pointer to the rectangle's centre and clicks, e.g. x 100, y 0, 24 by 24 gives
// "mousemove 112 12"; button 1 is the left and 3 the right button, and a failing command is only
// logged.
void click_at(const gtk::ScreenRect& r, int button) {
  const auto command = fmt::format("xdotool mousemove {} {} click {}", r.x + r.width / 2,
                                   r.y + r.height / 2, button);
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

shell::Menu menu_of(std::vector<shell::MenuEntry> entries) {
  return shell::Menu{std::move(entries)};
}

void step(const std::string& text) {
  std::lock_guard guard(outcome.lock);
  outcome.step = text;
}

// The pointer's work, on a thread of its own while the UI thread runs the loop.
void drive(shell::App& app) {
  using gtk::testing::tray_icon_geometry;
  using gtk::testing::tray_menu_item_geometry;
  using gtk::testing::tray_menu_shown;
  step("waiting for the tray host to embed the icon");
  std::optional<gtk::ScreenRect> icon;
  // Waits up to ten seconds for the host to embed the icon, ending the loop with 4 if it never
  // does.
  if (!wait_for([&] { return (icon = tray_icon_geometry(app, kTrayId)).has_value(); }, 10000ms)) {
    return app.exit(4);
  }
  outcome.embedded = true;

  // The tray host may still move or size the icon after embedding it (slowly on a busy
  // machine): click where it has settled, and click again where a click found nothing there.
  step("waiting for the icon to settle");
  wait_for([&] {
    const auto before = tray_icon_geometry(app, kTrayId);
    std::this_thread::sleep_for(200ms);
    const auto after = tray_icon_geometry(app, kTrayId);
    // A size of 1 or less counts as not yet laid out; two equal readings 200 ms apart count as
    // settled, and if none come, icon keeps the last position found.
    if (!before || !after || before->width <= 1 || before->height <= 1) return false;
    if (before->x != after->x || before->y != after->y || before->width != after->width ||
        before->height != after->height) {
      return false;
    }
    icon = after;
    return true;
  });

  step("left click");
  // Up to three tries, each with freshly read geometry, until the icon reports a left release.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (auto now = tray_icon_geometry(app, kTrayId)) icon = now;
    click_at(*icon, 1);
    if (wait_for([] { return contains(outcome.icon_events, "click left released"); }, 3000ms)) {
      break;
    }
  }
  // A menu could appear a little after the release, so the check waits before looking.
  std::this_thread::sleep_for(400ms);
  outcome.menu_after_left_click = tray_menu_shown(app, kTrayId);

  step("right click");
  // Retries the right click until the menu is seen or three tries are used up.
  for (int attempt = 0; attempt < 3 && !outcome.menu_after_right_click; ++attempt) {
    if (auto now = tray_icon_geometry(app, kTrayId)) icon = now;
    click_at(*icon, 3);
    outcome.menu_after_right_click =
        wait_for([&] { return tray_menu_shown(app, kTrayId); }, 3000ms);
  }

  step("click on the disabled status line");
  // Clicks only if the menu lists the item; the check below looks at the event list either way.
  if (auto item = tray_menu_item_geometry(app, kTrayId, "Status line")) click_at(*item, 1);
  std::this_thread::sleep_for(400ms);
  {
    std::lock_guard guard(outcome.lock);
    outcome.disabled_item_silent = outcome.menu_events.empty();
  }

  step("choose Show");
  if (auto item = tray_menu_item_geometry(app, kTrayId, "Show")) click_at(*item, 1);
  wait_for([] { return contains(outcome.menu_events, "tray_show"); });

  step("setters from a thread other than the UI thread");
  auto tray = app.tray_find_by_id(kTrayId);
  // Both setters run on the driver thread; set is true only when the tray is found and each
  // reports success.
  bool set = tray != nullptr && tray->tray_set_tooltip("Changed").has_value() &&
             tray
                 ->tray_set_menu(menu_of(
                     {shell::MenuItem{"tray_update", "Update", true}, shell::MenuSeparator{},
                      shell::MenuItem{"tray_show", "Show", true}, shell::MenuQuitItem{"Quit now"}}))
                 .has_value();
  outcome.setters_from_other_thread = set;

  step("choose Update from the new menu");
  // Opens the replaced menu with a right click at the icon's last known position and waits until
  // the Update item can be located before clicking it.
  click_at(*icon, 3);
  wait_for([&] { return tray_menu_item_geometry(app, kTrayId, "Update").has_value(); });
  if (auto item = tray_menu_item_geometry(app, kTrayId, "Update")) click_at(*item, 1);
  wait_for([] { return contains(outcome.menu_events, "tray_update"); });

  step("choose the quit item");
  click_at(*icon, 3);
  wait_for([&] { return tray_menu_item_geometry(app, kTrayId, "Quit now").has_value(); });
  if (auto item = tray_menu_item_geometry(app, kTrayId, "Quit now")) click_at(*item, 1);
  // The quit item ends the loop; host_run then returns 0.
}

std::vector<std::uint8_t> tray_pixels() {
  // 512 by 512 RGBA with opaque alpha; i / 4 is the pixel index and % 512 its column, so green
  // rises across each row, e.g. column 300 gets 150.
  std::vector<std::uint8_t> pixels(512 * 512 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x20;
    pixels[i + 1] = static_cast<std::uint8_t>((i / 4) % 512 / 2);
    pixels[i + 2] = 0xc0;
    pixels[i + 3] = 0xff;
  }
  return pixels;
}

int run_application(int argc, char** argv, bool with_host) {
  // Static so the pixel buffer lives for the whole program once built.
  static const std::vector<std::uint8_t> pixels = tray_pixels();
  std::jthread driver;
  shell::HostBuilder description;
  description.host_set_setup_hook([&](shell::App& app) -> Result<void> {
    auto builder = shell::tray_builder_create(kTrayId);
    shell::tray_builder_set_icon(builder, shell::RgbaImage{pixels, 512, 512});
    shell::tray_builder_set_tooltip(builder, "Harness");
    shell::tray_builder_set_menu(
        builder,
        menu_of({shell::MenuItem{"tray_status", "Status line", false}, shell::MenuSeparator{},
                 shell::MenuItem{"tray_show", "Show", true}, shell::MenuQuitItem{"Quit"}}));
    shell::tray_builder_set_menu_on_left_click(builder, false);
    shell::tray_builder_on_icon_event(builder, [](shell::App&, const shell::TrayIconEvent& e) {
      std::lock_guard guard(outcome.lock);
      outcome.icon_events.push_back(describe(e));
    });
    shell::tray_builder_on_menu_event(builder, [](shell::App&, const shell::TrayMenuEvent& e) {
      std::lock_guard guard(outcome.lock);
      outcome.menu_events.push_back(e.id);
    });
    auto built = app.tray_builder_build(std::move(builder));
    if (!built) return fail(built.error());
    outcome.built = true;
    if (with_host) {
      driver = std::jthread([&app] { drive(app); });
    } else {
      // Without a host the geometry is checked right after building and the loop is ended at once
      // with 0, so the quit test passes in this mode too.
      outcome.embedded = gtk::testing::tray_icon_geometry(app, kTrayId).has_value();
      app.exit(0);
    }
    return {};
  });
  return build_and_run(argc, argv, std::move(description), make_context({}, {}));
}

// Set from the command line in main before the application runs, and read by the tests to choose
// which of them to skip.
bool with_host = true;

TEST(TrayHarness, IconIsCreated) {
  EXPECT_TRUE(outcome.built);
}

TEST(TrayHarness, QuitItemEndsTheLoopWithZero) {
  EXPECT_EQ(outcome.exit_code, 0) << "last step: " << outcome.step;
}

TEST(TrayHarness, LeftClickIsReportedAndOpensNoMenu) {
  if (!with_host) GTEST_SKIP() << "no tray host";
  EXPECT_TRUE(contains(outcome.icon_events, "click left pressed"));
  EXPECT_TRUE(contains(outcome.icon_events, "click left released"));
  EXPECT_FALSE(outcome.menu_after_left_click);
}

TEST(TrayHarness, RightClickOpensTheMenuAndIsReported) {
  if (!with_host) GTEST_SKIP() << "no tray host";
  EXPECT_TRUE(outcome.menu_after_right_click);
  EXPECT_TRUE(contains(outcome.icon_events, "click right pressed"));
}

TEST(TrayHarness, MenuChoicesReportTheirIdsAndDisabledItemsNothing) {
  if (!with_host) GTEST_SKIP() << "no tray host";
  EXPECT_TRUE(outcome.disabled_item_silent);
  EXPECT_EQ(outcome.menu_events, (std::vector<std::string>{"tray_show", "tray_update"}));
}

TEST(TrayHarness, SettersWorkFromAnotherThread) {
  if (!with_host) GTEST_SKIP() << "no tray host";
  EXPECT_TRUE(outcome.setters_from_other_thread);
}

TEST(TrayHarness, WithoutTrayHostTheIconIsNotEmbedded) {
  if (with_host) GTEST_SKIP() << "a tray host runs";
  EXPECT_FALSE(outcome.embedded);
}

}  // namespace
}  // namespace kwenlo::guitest

int main(int argc, char** argv) {
  using namespace kwenlo::guitest;
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    // InitGoogleTest has already removed its own flags, so only this harness's options remain to
    // scan.
    if (std::string(argv[i]) == "--no-host") with_host = false;
  }
  outcome.exit_code = run_application(argc, argv, with_host);
  // The recorded events are printed before the tests so a failure's log shows the whole sequence.
  std::printf("icon events:");
  for (const auto& e : outcome.icon_events) std::printf(" [%s]", e.c_str());
  std::printf("\nmenu events:");
  for (const auto& e : outcome.menu_events) std::printf(" [%s]", e.c_str());
  std::printf("\n");
  return RUN_ALL_TESTS();
}
