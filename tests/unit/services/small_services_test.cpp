// The shell-open, os, clipboard, process, app and badge commands on their own, with stand-ins
// where they would reach the desktop.
#include <gtest/gtest.h>

#include <regex>

#include "platform/shell/builtin/app_service.hpp"
#include "lib/services/clipboard/clipboard_service.hpp"
#include "lib/services/opener/opener_service.hpp"
#include "lib/services/os/os_service.hpp"
#include "lib/services/process/process_service.hpp"
#include "lib/services/shell/shell_service.hpp"
#include "platform/shell/builtin/window_badge.hpp"
#include "platform/os/os_info.hpp"

namespace kwenlo::services {
namespace {

// Records each address handed to the launcher; only open_uri is set.
struct RecordingLauncher {
  std::vector<std::string> opened;
  opener::Launcher launcher() {
    // The lambda captures this, so the recorder must outlive every launcher it hands out.
    return {.open_uri = [this](const std::string& uri) -> Result<void> {
      opened.push_back(uri);
      return {};
    }};
  }
};

TEST(ShellService, OpenAcceptsOnlyTheSettingsPattern) {
  const Json on = {{"open", true}};
  const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  // The hand-written test agrees with the pattern itself on these targets.
  for (std::string target :
       {"https://kwenlo.example/x", "http://a.b", "https://ab", "https://a", "https://_x",
        "mailto:me@x", "mailto:m", "tel:1234", "tel:+1234", "https:///x", "https://-x.test",
        "HTTPS://x.test", "ftp://x.test", "file:///etc/passwd", "javascript:alert(1)", "",
        "https://a\nb", "https://ab\n", "https://a\rb", " https://x.test", "https://é.test",
        "smb://host/share", "mailto:", "tel:"}) {
    // open_target_allowed must agree with regex_search on every target in the list.
    EXPECT_EQ(shell_open::open_target_allowed(on, target), std::regex_search(target, pattern))
        << target;
  }
  // A long target is tested without recursion.
  EXPECT_TRUE(shell_open::open_target_allowed(on, "https://x" + std::string(1 << 20, 'a')));
  // With `open` false or missing, every target is refused, even one the pattern accepts.
  EXPECT_FALSE(shell_open::open_target_allowed(Json{{"open", false}}, "https://x.test"));
  EXPECT_FALSE(shell_open::open_target_allowed(Json::object(), "https://x.test"));

  RecordingLauncher recorder;
  // A target the pattern rejects gets this refusal and is not handed to the launcher.
  EXPECT_EQ(shell_open::run_shell_command("open", {{"path", "file:///etc/passwd"}}, on,
                                          recorder.launcher())
                .error(),
            "Not allowed to open file:///etc/passwd with the shell's open");
  EXPECT_TRUE(shell_open::run_shell_command("open", {{"path", "mailto:me@x.test"}}, on,
                                            recorder.launcher()));
  // The accepted target reached the launcher unchanged, and only once.
  EXPECT_EQ(recorder.opened, std::vector<std::string>{"mailto:me@x.test"});
  // The shell service knows only open; execute is an unknown command.
  EXPECT_EQ(shell_open::run_shell_command("execute", {}, on, recorder.launcher()).error(),
            "Command execute not found");
}

TEST(OsService, PosixLocalesBecomeBcp47Tags) {
  // The codeset after "." and the @euro modifier are dropped, @latin and @cyrillic become script
  // tags placed before the region, a numeric region and a three-letter language are kept, and C,
  // C.UTF-8, POSIX, an empty name or a numeric language give no tag.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"en_US.UTF-8", "en-US"},  {"de_DE@euro", "de-DE"},    {"zh_CN.GB18030", "zh-CN"},
      {"sr_RS@latin", "sr-Latn-RS"}, {"uz_UZ.UTF-8@cyrillic", "uz-Cyrl-UZ"}, {"fr", "fr"},
      {"C", std::nullopt},       {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},
      {"", std::nullopt},        {"12_34", std::nullopt},   {"es_419.UTF-8", "es-419"},
      {"nds_DE", "nds-DE"}};
  for (const auto& [posix, tag] : cases) EXPECT_EQ(kwenlo::os::bcp47_from_posix(posix), tag) << posix;
}

TEST(OsService, AnswersThisPlatformsValues) {
  EXPECT_EQ(*os::run_os_command("platform"), "linux");
  EXPECT_EQ(*os::run_os_command("os_type"), "linux");
  EXPECT_EQ(*os::run_os_command("family"), "unix");
  EXPECT_EQ(*os::run_os_command("exe_extension"), "");
  EXPECT_EQ(*os::run_os_command("arch"), kwenlo::os::arch());
  EXPECT_FALSE(os::run_os_command("version")->get<std::string>().empty());
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "pt_BR.UTF-8", 1);
  // With LC_ALL empty, LC_MESSAGES decides, so pt_BR.UTF-8 becomes pt-BR.
  EXPECT_EQ(*os::run_os_command("locale"), "pt-BR");
  ::setenv("LC_ALL", "C", 1);
  // LC_ALL set to C takes precedence and maps to no tag, so the answer is null; these variables
  // stay set for the rest of the test process.
  EXPECT_EQ(*os::run_os_command("locale"), nullptr);
  // The os service does not serve hostname.
  EXPECT_EQ(os::run_os_command("hostname").error(), "Command hostname not found");
}

TEST(ClipboardService, WritesTheText) {
  std::vector<std::string> written;
  // The writer takes the text by value, and the test moves it into `written`.
  clipboard::TextWriter writer = [&](std::string text) -> Result<void> {
    written.push_back(std::move(text));
    return {};
  };
  EXPECT_TRUE(clipboard::run_clipboard_command("write_text", {{"text", "héllo"}}, writer));
  EXPECT_EQ(written, std::vector<std::string>{"héllo"});
  // Only writing is served; read_text is an unknown command.
  EXPECT_EQ(clipboard::run_clipboard_command("read_text", {}, writer).error(),
            "Command read_text not found");
  clipboard::TextWriter broken = [](std::string) -> Result<void> { return fail("no display"); };
  // A failing writer's text comes back unchanged as the command's error.
  EXPECT_EQ(clipboard::run_clipboard_command("write_text", {{"text", "x"}}, broken).error(),
            "no display");
}

TEST(ProcessService, RestartAsksTheShell) {
  int asked = 0;
  // The callback given to restart runs, and the command succeeds when it returns success.
  EXPECT_TRUE(process::run_process_command("restart", [&]() -> Result<void> {
    ++asked;
    return {};
  }));
  EXPECT_EQ(asked, 1);
  // exit is not a process command, so it fails as unknown.
  EXPECT_EQ(process::run_process_command("exit", [] { return Result<void>(); }).error(),
            "Command exit not found");
}

TEST(AppService, AnswersTheConfigurationAndKeepsListenersPerPage) {
  shell::builtin::AppService service({.name = "Kwenlo", .version = "1.2.16",
                           .identifier = "io.kwenlo.client", .shell_version = "1.2.16"});
  EXPECT_EQ(*service.run("name", {}, "p"), "Kwenlo");
  EXPECT_EQ(*service.run("version", {}, "p"), "1.2.16");
  EXPECT_EQ(*service.run("identifier", {}, "p"), "io.kwenlo.client");
  EXPECT_EQ(*service.run(shell::builtin::kShellVersionCommand, {}, "p"), "1.2.16");
  // bundle_type answers null, not an empty string.
  EXPECT_EQ(*service.run("bundle_type", {}, "p"), nullptr);
  EXPECT_EQ(*service.run("supports_multiple_windows", {}, "p"), true);
  EXPECT_EQ(service.run("set_app_theme", {}, "p").error(), "Command set_app_theme not found");

  // Listeners are kept per page label and event as a set of handler ids, so a second id adds to
  // the first.
  ASSERT_TRUE(service.run("register_listener", {{"event", "resumed"}, {"handler", 3}}, "p"));
  ASSERT_TRUE(service.run("register_listener", {{"event", "resumed"}, {"handler", 4}}, "p"));
  EXPECT_EQ(service.listeners("p", "resumed"), (std::set<std::uint64_t>{3, 4}));
  ASSERT_TRUE(service.run("remove_listener", {{"event", "resumed"}, {"handler", 3}}, "p"));
  EXPECT_EQ(service.listeners("p", "resumed"), (std::set<std::uint64_t>{4}));
  // Another page's label sees none of the listeners registered for "p".
  EXPECT_TRUE(service.listeners("other", "resumed").empty());
  // release drops all of a page's listeners at once.
  service.release("p");
  EXPECT_TRUE(service.listeners("p", "resumed").empty());
  // A missing key is reported with the argument's name, the command's name and the key.
  EXPECT_EQ(service.run("register_listener", {{"handler", 1}}, "p").error(),
            "invalid args `event` for command `register_listener`: command register_listener "
            "missing required key event");
}

TEST(BadgeService, CountReachesTheSinkLabelAndOverlayChangeNothing) {
  std::vector<std::optional<std::int64_t>> shown;
  shell::builtin::BadgeSink sink = [&](std::optional<std::int64_t> count) -> Result<void> {
    shown.push_back(count);
    return {};
  };
  // The values 5, 0, null and an absent value go to the sink as 5 and then three empty counts, so
  // a count of 0 clears the badge.
  for (Json args : {Json{{"value", 5}}, Json{{"value", 0}}, Json{{"value", nullptr}}, Json::object()}) {
    EXPECT_TRUE(shell::builtin::run_badge_command("set_badge_count", args, sink)) << args.dump();
  }
  EXPECT_EQ(shown, (std::vector<std::optional<std::int64_t>>{5, std::nullopt, std::nullopt,
                                                             std::nullopt}));
  const struct {
    Json value;
    const char* detail;
  } refused[] = {
      {"5", "invalid type: string \"5\", expected i64"},
      {-3, "invalid value: integer `-3`, expected a count of 0 or more"},
  };
  for (const auto& r : refused) {
    // A string or a negative count is refused while its arguments are read, and the sink is not
    // called, as the size check below confirms.
    auto answer = shell::builtin::run_badge_command("set_badge_count", {{"value", r.value}}, sink);
    ASSERT_FALSE(answer) << r.value;
    EXPECT_EQ(answer.error(),
              std::string("invalid args `value` for command `set_badge_count`: ") + r.detail);
  }
  EXPECT_TRUE(shell::builtin::run_badge_command("set_badge_label", {{"value", "9+"}}, sink));
  EXPECT_TRUE(shell::builtin::run_badge_command("set_overlay_icon", {{"icon", nullptr}}, sink));
  // The label and the overlay calls succeed without reaching the sink, so only the four counts
  // were recorded.
  EXPECT_EQ(shown.size(), 4);
  // set_title is not a badge command, so it fails as unknown.
  EXPECT_EQ(shell::builtin::run_badge_command("set_title", {}, sink).error(), "Command set_title not found");
}

}  // namespace
}  // namespace kwenlo::services
