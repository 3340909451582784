/*
 * Each phone-update command reads its arguments and, when they are all valid, answers with a fixed
 * refusal for download or install. An argument that is missing or not of the expected type is
 * answered with its own error instead. Callers therefore see argument mistakes before the refusal.
 */
#include "lib/commands/android_commands.hpp"

#include <cstdint>
#include <string>

#include "platform/shell/command_args.hpp"

namespace kwenlo::app {
namespace {

constexpr char kDownloadOnly[] = "Android 更新下载仅支持 Android 客户端";
constexpr char kInstallOnly[] = "Android 更新安装仅支持 Android 客户端";

}  // namespace

void start_android_update_download_command(shell::App&, shell::CommandCall& call) {
  // url is read before version, so when both are wrong only url's error is answered.
  auto url = shell::command_arg<std::string>(call, "url");
  if (!url) return shell::command_respond(call, fail(url.error()));
  auto version = shell::command_arg<std::string>(call, "version");
  if (!version) return shell::command_respond(call, fail(version.error()));
  shell::command_respond(call, fail(kDownloadOnly));
}

void get_android_update_download_status_command(shell::App&, shell::CommandCall& call) {
  auto id = shell::command_arg<std::int64_t>(call, "downloadId");
  if (!id) return shell::command_respond(call, fail(id.error()));
  shell::command_respond(call, fail(kDownloadOnly));
}

void install_android_update_command(shell::App&, shell::CommandCall& call) {
  auto id = shell::command_arg<std::int64_t>(call, "downloadId");
  if (!id) return shell::command_respond(call, fail(id.error()));
  shell::command_respond(call, fail(kInstallOnly));
}

}  // namespace kwenlo::app
