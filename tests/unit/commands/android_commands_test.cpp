/*
 * Checks that the three Android update commands first parse their arguments and report the first
 * bad one in the shell's argument-error format. Only when parsing succeeds do they refuse with a
 * fixed Android-only text. Download and status share kDownloadOnly, while install answers
 * kInstallOnly.
 */
#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace kwenlo::app {
namespace {

using AndroidCommands = CommandTest;

constexpr char kDownloadOnly[] = "Android 更新下载仅支持 Android 客户端";
constexpr char kInstallOnly[] = "Android 更新安装仅支持 Android 客户端";

TEST_F(AndroidCommands, ReadTheirArgumentsThenRefuse) {
  struct Case {
    const char* name;
    const char* args;
    std::string error;
  };
  // Each case pairs a command and raw JSON arguments with the exact error text. The cases show
  // that url is checked before version, even when both are wrong. For downloadId,
  // -9223372036854775808 is the smallest i64 and passes, 9223372036854775808 is one above the
  // largest i64 and fails, and 1.5 is refused as a float.
  const Case cases[] = {
      {"start_android_update_download", R"({"url": "https://x/a.apk", "version": "2.0"})",
       kDownloadOnly},
      {"start_android_update_download", "{}",
       "invalid args `url` for command `start_android_update_download`: command "
       "start_android_update_download missing required key url"},
      {"start_android_update_download", R"({"url": "u"})",
       "invalid args `version` for command `start_android_update_download`: command "
       "start_android_update_download missing required key version"},
      {"start_android_update_download", R"({"url": null, "version": 2})",
       "invalid args `url` for command `start_android_update_download`: invalid type: unit "
       "value, expected a string"},
      {"get_android_update_download_status", R"({"downloadId": 7})", kDownloadOnly},
      {"get_android_update_download_status", R"({"downloadId": "7"})",
       "invalid args `downloadId` for command `get_android_update_download_status`: invalid "
       "type: string \"7\", expected i64"},
      {"install_android_update", R"({"downloadId": 7})", kInstallOnly},
      {"install_android_update", R"({"downloadId": -9223372036854775808})", kInstallOnly},
      {"install_android_update", R"({"downloadId": 1.5})",
       "invalid args `downloadId` for command `install_android_update`: invalid type: floating "
       "point `1.5`, expected i64"},
      {"install_android_update", R"({"downloadId": 9223372036854775808})",
       "invalid args `downloadId` for command `install_android_update`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"install_android_update", "{}",
       "invalid args `downloadId` for command `install_android_update`: command "
       "install_android_update missing required key downloadId"},
  };
  // ASSERT stops at the first case that unexpectedly succeeds, printing the command and arguments.
  for (const auto& c : cases) {
    auto answer = call(c.name, Json::parse(c.args));
    ASSERT_FALSE(answer.has_value()) << c.name << " " << c.args;
    EXPECT_EQ(answer.error(), c.error);
  }
}

}  // namespace
}  // namespace kwenlo::app
