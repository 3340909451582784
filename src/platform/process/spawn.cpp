#include "platform/process/spawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/base/io_error.hpp"

extern char** environ;

namespace kwenlo::process {
namespace {

// posix_spawn's attribute and file-action records, released on every path out.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

std::unexpected<std::string> start_error(int code) {
  return fail(io_error_text(code));
}

}  // namespace

Result<void> process_spawn(std::string_view program, std::span<const std::string> args) {
  SpawnAttributes attributes;
  SpawnFileActions actions;
  if (!attributes.ok() || !actions.ok()) return start_error(ENOMEM);

  // A fresh signal state: nothing blocked, SIGPIPE back to its default.
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attributes.get(), &empty);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The program's own files and sockets stay with the program.
  if (int error = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); error != 0) {
    return start_error(error);
  }

  std::string path(program);
  std::vector<std::string> owned(args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 2);
  argv.push_back(path.data());
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (int error =
          posix_spawnp(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
      error != 0) {
    return start_error(error);
  }
  // Nothing waits for the child; this thread only collects its exit status so that it leaves
  // no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace kwenlo::process
