// The program's own small files, read at start or on the UI thread (the window-state file, the
// active bundle's version, the user's folder list) or by a service (the notification channels):
// a named pipe in a file's place is passed over at once, as a missing file would be, instead of
// waiting for a writer that never comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "lib/bundle/bundle_info.hpp"
#include "lib/services/notification/notification_service.hpp"
#include "platform/paths/directories.hpp"
#include "platform/window_state/window_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace kwenlo {
namespace {

using namespace std::chrono_literals;

// Runs `read` on a thread and tells whether it came back on its own. A reader stuck on the pipe
// is set free by a writer that opens and closes it, so that the test ends either way.
bool returns_without_a_writer(const std::filesystem::path& fifo, const std::function<bool()>& read,
                              bool& answer) {
  auto done = std::async(std::launch::async, read);
  const bool on_its_own = done.wait_for(5s) == std::future_status::ready;
  while (done.wait_for(10ms) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  answer = done.get();
  return on_its_own;
}

TEST(OwnFiles, APipeInAFilesPlaceIsPassedOverAtOnce) {
  testing::TempDir dir;
  testing::ScopedEnv home("HOME", dir.path().string());
  testing::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  testing::TestApp app{shell::AppContext{}};
  app.app_data_dir = dir.path() / "data";
  const struct {
    const char* file;
    std::filesystem::path path;
    std::function<bool()> read_nothing;  // true when the reader found nothing to use
  } cases[] = {
      {".bundle-version", dir.path() / "data" / "hot-bundle" / "active" / ".bundle-version",
       [&] { return !bundle::get_bundle_info(app).has_value(); }},
      {".window-state.json", dir.path() / "config" / "app" / ".window-state.json",
       [&] {
         return window_state::load(dir.path() / "config" / "app" / ".window-state.json").empty();
       }},
      {"user-dirs.dirs", dir.path() / "config" / "user-dirs.dirs",
       [] { return !paths::resolve_directory(paths::BaseDirectory::Download, "app").has_value(); }},
      {"notification-channels.json", dir.path() / "config" / "app" / "channels.json",
       [&] {
         auto service = services::notification::NotificationService::create(
             {"App", "app", "app", dir.path() / "config" / "app" / "channels.json"});
         return service->run("list_channels", Json::object()) == Json::array();
       }},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(c.path.parent_path());
    ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0) << c.file;
    bool nothing = false;
    EXPECT_TRUE(returns_without_a_writer(c.path, c.read_nothing, nothing)) << c.file;
    EXPECT_TRUE(nothing) << c.file;
  }
}

}  // namespace
}  // namespace kwenlo
