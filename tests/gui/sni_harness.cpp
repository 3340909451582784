// Drives the GTK shell's StatusNotifierItem tray the way a desktop's tray host does, over a
// private session bus with a stand-in watcher (sni_probe): registration, Activate and
// SecondaryActivate as clicks, the dbusmenu menu with its disabled item, replacing tooltip and
// menu from another thread, and the quit item.
// Usage: gtk_sni_harness <sni_probe>   (under with_xvfb.sh --bus)
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "harness_support.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace kwenlo::guitest {
namespace {

using namespace std::chrono_literals;
// Id the tray is built under in the setup hook and looked up by in drive; both must use the same
// string or tray_find_by_id finds nothing and the driver exits with 5.
constexpr const char* kTrayId = "harness-tray";
std::string probe;

// Results recorded while the application runs and checked by the tests only after it has returned.
// lock guards the two event lists and step, which the UI thread's callbacks and the driver thread
// both touch; item and the tooltip and menu strings are written by the driver thread alone.
struct Outcome {
  std::mutex lock;
  std::vector<std::string> icon_events;
  std::vector<std::string> menu_events;
  std::string item;
  std::string first_tooltip;
  std::string first_menu;
  std::string new_tooltip;
  std::string new_menu;
  bool disabled_item_silent = false;
  // Stays -1 until run_application returns, so a run that never gets that far fails the quit test.
  int exit_code = -1;
  std::string step;
} outcome;

// Runs the probe and returns its standard output, or none when it failed.
std::optional<std::string> run_probe(const std::string& arguments) {
  // Only the probe path is quoted; the shell splits the arguments, so a label with a space must
  // arrive already quoted, as 'Status line' does.
  const std::string command = "'" + probe + "' " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // A nonzero exit status from the probe discards whatever it printed, so callers only ever see a
  // successful run's output.
  return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

// Turns the probe's menu listing into one comparable string, e.g. "3\tstandard\tdisabled\tStatus
// line" becomes "standard/disabled/Status line".
std::string labels(const std::string& menu) {
  // "<id>\t<type>\t<enabled>\t<label>" lines → "type/enabled/label" joined by "|".
  std::string result;
  std::size_t start = 0;
  while (start < menu.size()) {
    std::size_t end = menu.find('\n', start);
    std::string line = menu.substr(start, end - start);
    // For a line without a tab, find gives npos and adding one wraps to 0, so the whole line is
    // kept.
    line = line.substr(line.find('\t') + 1);
    for (auto& c : line) c = c == '\t' ? '/' : c;
    result += (result.empty() ? "" : "|") + line;
    // A trailing newline sets start to the size and ends the loop without an empty entry; an empty
    // listing gives an empty string.
    start = end == std::string::npos ? menu.size() : end + 1;
  }
  return result;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  std::lock_guard guard(outcome.lock);
  return std::find(list.begin(), list.end(), item) != list.end();
}

void step(const std::string& text) {
  std::lock_guard guard(outcome.lock);
  outcome.step = text;
}

void drive(shell::App& app) {
  step("waiting for the item to register");
  std::string item;
  // Retries until the watcher lists an item; the first line of the listing is taken as the item's
  // bus name, and a timeout ends the loop with 4.
  if (!wait_for([&] {
        auto items = run_probe("items");
        if (items && !items->empty()) item = items->substr(0, items->find('\n'));
        return !item.empty();
      })) {
    return app.exit(4);
  }
  outcome.item = item;
  outcome.first_tooltip = run_probe("tooltip " + item).value_or("");
  outcome.first_menu = labels(run_probe("menu " + item).value_or(""));

  step("Activate and SecondaryActivate");
  // Activate is expected to arrive as a left press and release and SecondaryActivate as a middle
  // one; waiting for the last of the four makes sure all were recorded before the menu steps add
  // theirs.
  run_probe("activate " + item);
  run_probe("activate " + item + " SecondaryActivate");
  wait_for([] { return has(outcome.icon_events, "click middle released"); });

  step("the disabled status line");
  run_probe("click " + item + " 'Status line'");
  // A disabled item should send nothing, so there is no event to wait for; the fixed pause gives a
  // stray event time to arrive before the list is checked.
  std::this_thread::sleep_for(400ms);
  {
    std::lock_guard guard(outcome.lock);
    outcome.disabled_item_silent = outcome.menu_events.empty();
  }
  step("Show");
  run_probe("click " + item + " Show");
  wait_for([] { return has(outcome.menu_events, "tray_show"); });

  step("setters from a thread other than the UI thread");
  auto tray = app.tray_find_by_id(kTrayId);
  // These calls run on the driver thread, not the UI thread; a missing tray or a failing setter
  // ends the loop with 5.
  if (tray == nullptr || !tray->tray_set_tooltip("Changed") ||
      !tray->tray_set_menu(shell::Menu{
          {shell::MenuItem{"tray_update", "Update", true}, shell::MenuSeparator{},
           shell::MenuItem{"tray_show", "Show", true}, shell::MenuQuitItem{"Quit_now"}}})) {
    return app.exit(5);
  }
  // Read back through the probe, so the test sees what a tray host would see after the change.
  outcome.new_tooltip = run_probe("tooltip " + item).value_or("");
  outcome.new_menu = labels(run_probe("menu " + item).value_or(""));

  step("Update from the new menu");
  run_probe("click " + item + " Update");
  wait_for([] { return has(outcome.menu_events, "tray_update"); });

  step("the quit item");
  // The item was given as "Quit_now" and the menu test expects its label with the underscore
  // doubled, so the click has to name it in that form.
  run_probe("click " + item + " Quit__now");
  // The quit item ends the loop; host_run then returns 0.
}

int run_application(int argc, char** argv) {
  // 64 by 64 RGBA, four bytes a pixel, all 0x80; static so the buffer lives beyond the setup hook
  // for the whole program.
  static const std::vector<std::uint8_t> pixels(64 * 64 * 4, 0x80);
  // Declared before the builder and destroyed when run_application returns, so the driver thread
  // is joined only after build_and_run has come back.
  std::jthread driver;
  shell::HostBuilder description;
  description.host_set_setup_hook([&](shell::App& app) -> Result<void> {
    auto builder = shell::tray_builder_create(kTrayId);
    shell::tray_builder_set_icon(builder, shell::RgbaImage{pixels, 64, 64});
    shell::tray_builder_set_tooltip(builder, "Harness");
    shell::tray_builder_set_menu(
        builder,
        shell::Menu{{shell::MenuItem{"tray_status", "Status line", false}, shell::MenuSeparator{},
                     shell::MenuItem{"tray_show", "Show", true}, shell::MenuQuitItem{"Quit"}}});
    // With this off, Activate reaches the icon event callback as clicks instead of opening the
    // menu.
    shell::tray_builder_set_menu_on_left_click(builder, false);
    shell::tray_builder_on_icon_event(builder, [](shell::App&, const shell::TrayIconEvent& e) {
      const auto* click = std::get_if<shell::TrayClick>(&e);
      std::string text = "other";
      if (click != nullptr) {
        text = std::string("click ") +
               (click->button == shell::MouseButton::Left    ? "left"
                : click->button == shell::MouseButton::Right ? "right"
                                                             : "middle") +
               (click->state == shell::ButtonState::Pressed ? " pressed" : " released");
      }
      std::lock_guard guard(outcome.lock);
      outcome.icon_events.push_back(text);
    });
    shell::tray_builder_on_menu_event(builder, [](shell::App&, const shell::TrayMenuEvent& e) {
      std::lock_guard guard(outcome.lock);
      outcome.menu_events.push_back(e.id);
    });
    auto built = app.tray_builder_build(std::move(builder));
    if (!built) return fail(built.error());
    // Started only once the tray is built, so the driver's first probe calls already have an item
    // to wait for.
    driver = std::jthread([&app] { drive(app); });
    return {};
  });
  return build_and_run(argc, argv, std::move(description), make_context({}, {}));
}

TEST(SniHarness, RegistersWithTheWatcher) {
  EXPECT_NE(outcome.item.find("org.kde.StatusNotifierItem-"), std::string::npos) << outcome.step;
}

TEST(SniHarness, TooltipAndMenuAsBuilt) {
  EXPECT_EQ(outcome.first_tooltip, "Harness\n");
  EXPECT_EQ(outcome.first_menu,
            "standard/disabled/Status line|separator/enabled/|standard/enabled/Show|"
            "standard/enabled/Quit");
}

TEST(SniHarness, ActivationsArePressAndRelease) {
  std::lock_guard guard(outcome.lock);
  EXPECT_EQ(outcome.icon_events,
            (std::vector<std::string>{"click left pressed", "click left released",
                                      "click middle pressed", "click middle released"}));
}

TEST(SniHarness, MenuChoicesReportTheirIdsAndTheDisabledItemNothing) {
  EXPECT_TRUE(outcome.disabled_item_silent);
  EXPECT_EQ(outcome.menu_events, (std::vector<std::string>{"tray_show", "tray_update"}));
}

TEST(SniHarness, TooltipAndMenuUpdatesReachTheItem) {
  EXPECT_EQ(outcome.new_tooltip, "Changed\n");
  EXPECT_EQ(outcome.new_menu,
            "standard/enabled/Update|separator/enabled/|standard/enabled/Show|"
            "standard/enabled/Quit__now");
}

TEST(SniHarness, QuitItemEndsTheLoopWithZero) {
  EXPECT_EQ(outcome.exit_code, 0) << "last step: " << outcome.step;
}

}  // namespace
}  // namespace kwenlo::guitest

// InitGoogleTest strips its own flags from argv first, so argv[1] is the probe path afterwards.
int main(int argc, char** argv) {
  using namespace kwenlo::guitest;
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) return 2;
  probe = argv[1];
  // The watcher must be on the bus before the shell starts: the tray facility is chosen then.
  GError* error = nullptr;
  GSubprocess* watcher =
      g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, probe.c_str(), "watch", nullptr);
  if (watcher == nullptr) return 2;
  // "items" succeeds only once the watcher owns its name and answers, so this waits until it is
  // ready.
  if (!wait_for([] { return run_probe("items").has_value(); })) return 2;
  outcome.exit_code = run_application(argc, argv);
  // The watcher sits in its main loop until killed, so it must be forced to exit and reaped.
  g_subprocess_force_exit(watcher);
  g_subprocess_wait(watcher, nullptr, nullptr);
  g_object_unref(watcher);
  // The application has already finished here; the tests only read what outcome recorded.
  return RUN_ALL_TESTS();
}
