/*
 * Runs other programs as child processes and manages one file's pages in the page cache.
 * run_process spawns the program with its error output, and optionally its standard output, on
 * pipes, and drains both pipes before it reaps the child. run_or_exit wraps it and ends the
 * benchmark on failure. installed searches PATH for an executable. warm, evict and resident_share
 * read a file into the page cache, drop it from the cache, and measure how much of it is cached.
 */
#include "processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace kwenlo::bench {
namespace {

// Reads both pipes to their ends, whichever the child fills first.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  // poll skips entries whose fd is negative, so a pipe that has ended is marked by setting its fd
  // to -1 rather than by removing it.
  std::array<pollfd, 2> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<std::string*, 2> texts = {&out, &err};
  char piece[4096];
  for (int open = 2; open > 0;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, piece, sizeof piece);
      if (n > 0) {
        texts[i]->append(piece, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

Finished run_process(const std::vector<std::string>& argv, bool keep_output) {
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the child from inheriting the read ends. The dup2 file actions give it its own
  // copies of the write ends as fds 1 and 2.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (keep_output) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Finished done;
  // Draining before waitpid matters: a child that fills a pipe would block on it and never exit.
  drain(out_pipe[0], err_pipe[0], done.out, done.err);
  int status = 0;
  // If the spawn failed, the && stops before waitpid, so no unstarted pid is waited on.
  done.ok =
      rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return done;
}

std::string run_or_exit(const std::vector<std::string>& argv) {
  Finished done = run_process(argv);
  if (!done.ok) {
    fmt::print(stderr, "failed: {}\n{}", fmt::join(argv, " "), done.err);
    std::exit(1);
  }
  return done.out;
}

bool installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // The <= bound also checks the segment after a trailing colon. For "a:b", at goes 0, 2, 4, and
  // it stops after "a" and "b".
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = std::min(dirs.find(':', at), dirs.size());
    if (::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

void warm(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> piece(1 << 16);
  while (fd >= 0 && ::read(fd, piece.data(), piece.size()) > 0) {
  }
  if (fd >= 0) ::close(fd);
}

void evict(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

double resident_share(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const std::size_t size = std::filesystem::file_size(file);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  // An empty file or a failed open makes mmap fail, and that is reported as -1.
  if (map == MAP_FAILED) return -1;
  const long page = ::sysconf(_SC_PAGESIZE);
  // Rounds up. A size of 10000 with 4096-byte pages gives 3 entries; mincore sets bit 0 of each
  // entry whose page is resident.
  std::vector<unsigned char> pages((size + page - 1) / page);
  ::mincore(map, size, pages.data());
  ::munmap(map, size);
  return static_cast<double>(
             std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; })) /
         static_cast<double>(pages.size());
}

}  // namespace kwenlo::bench
