/*
 * Tests process_spawn, which starts a program found through PATH with an argument list and returns
 * without waiting for it. eventually polls a condition every 5 ms for up to ten seconds, because
 * the child runs on its own.
 */
#include "platform/process/spawn.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/temp_dir.hpp"

namespace kwenlo::process {
namespace {

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(ProcessSpawn, PassesArgumentsWithoutAShell) {
  testing::TempDir dir;
  // A file name full of shell syntax. Passed through a shell, it would also create x or xy; passed
  // as one argument, it names exactly one file.
  const std::string name = (dir.path() / "a b;touch x$(echo y)*").string();
  const std::vector<std::string> args = {name};
  ASSERT_TRUE(process_spawn("touch", args).has_value());
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(name); }));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "xy"));
}

TEST(ProcessSpawn, AnswersTheStartErrorsText) {
  testing::TempDir dir;
  // Start errors come back as the OS error text with its number: a missing program gives 2 and a
  // file without execute bits gives 13.
  auto missing = process_spawn("kwenlo-no-such-program", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  const auto not_executable = dir.path() / "plain";
  testing::write_file(not_executable, "#!/bin/sh\n");
  ::chmod(not_executable.c_str(), 0644);
  auto refused = process_spawn(not_executable.string(), {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
}

TEST(ProcessSpawn, LeavesNoZombieBehind) {
  ASSERT_TRUE(process_spawn("true", {}).has_value());
  // Without reaping, the ended child would stay waitable here for ever.
  EXPECT_TRUE(eventually([] {
    siginfo_t info{};
    // WNOWAIT only peeks at a waitable child. A result of -1 with ECHILD means this process has no
    // child left, so the ended child has already been reaped.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
  }));
}

}  // namespace
}  // namespace kwenlo::process
