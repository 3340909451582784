// Start-up of the program against a bare GTK 3 + WebKitGTK window showing the same page from a
// custom scheme (bare_window.cpp), process against process: exec to the first load-finished of
// the main window, then the memory of the whole process tree (the program and the engine's
// processes) once it has settled. The two sides run in alternating pairs, the first of a pair
// switching every time; each pair gives one ratio (program ÷ peer). Prints the runs, min and
// median of each side and of the ratios, and the machine's load before and after.
//   gtk_startup_bench <program-probe> <peer> <page-folder> [pairs] [settle-ms]
// Run it under a display (run.sh starts a virtual one).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/load_average.hpp"
#include "../common/samples.hpp"

extern char** environ;

namespace {

using kwenlo::bench::load_average;
using kwenlo::bench::Samples;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Memory {
  double rss_mib = 0;
  double pss_mib = 0;
  int processes = 0;
};

// The process group of `leader` on /proc: field 5 of each process's stat line.
std::vector<int> group_members(int leader) {
  std::vector<int> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    int parent = 0;
    int group = 0;
    fields >> state >> parent >> group;
    if (group == leader && state != "Z") members.push_back(std::stoi(name));
  }
  return members;
}

Memory group_memory(int leader) {
  Memory total;
  for (int pid : group_members(leader)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      long long kib = 0;
      if (std::sscanf(line.c_str(), "Rss: %lld kB", &kib) == 1) {
        total.rss_mib += static_cast<double>(kib) / 1024;
      } else if (std::sscanf(line.c_str(), "Pss: %lld kB", &kib) == 1) {
        total.pss_mib += static_cast<double>(kib) / 1024;
      }
    }
    ++total.processes;
  }
  return total;
}

struct Run {
  double ms = 0;
  Memory memory;
};

// Starts `argv` in a process group of its own with its output on a pipe, waits for its
// "load-finished <ns>" line, lets it settle, reads the group's memory, then kills the group and
// reaps everything of it (the driver is their subreaper).
std::optional<Run> run_once(const std::vector<std::string>& args, int settle_ms) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const long long started = monotonic_ns();
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(spawned));
    return std::nullopt;
  }
  std::string line;
  const long long deadline = started + 60'000'000'000LL;
  while (line.find('\n') == std::string::npos && monotonic_ns() < deadline) {
    pollfd ready{out[0], POLLIN, 0};
    if (poll(&ready, 1, 1000) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  std::optional<Run> run;
  long long finished = 0;
  if (std::sscanf(line.c_str(), "load-finished %lld", &finished) == 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    run = Run{.ms = static_cast<double>(finished - started) / 1e6, .memory = group_memory(pid)};
  } else {
    std::fprintf(stderr, "%s did not report its load-finished\n", argv[0]);
  }
  kill(-pid, SIGKILL);
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  return run;
}

void print_line(const char* what, const Samples& samples, const char* unit) {
  std::printf("  %-34s runs %3zu  min %8.3f %s  median %8.3f %s\n", what, samples.values.size(),
              samples.min(), unit, samples.median(), unit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: gtk_startup_bench <program-probe> <peer> <page-folder> [pairs] "
                 "[settle-ms]\n");
    return 2;
  }
  const std::vector<std::string> program{argv[1]};
  const std::vector<std::string> peer{argv[2], argv[3]};
  const int pairs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 30;
  const int settle_ms = argc > 5 ? std::max(0, std::atoi(argv[5])) : 500;
  // The engine's processes outlive a killed parent for a moment: they are reaped here.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::printf("load before: %s\n", load_average().c_str());
  std::printf("%d alternating pairs, memory read %d ms after load-finished\n", pairs, settle_ms);
  std::printf("%4s %12s %12s %7s %14s %14s %10s\n", "pair", "program ms", "peer ms", "ratio",
              "program PSS", "peer PSS", "processes");
  Samples program_ms, peer_ms, ratio, program_pss, peer_pss, pss_ratio, program_rss, peer_rss,
      rss_ratio;
  for (int i = 0; i < pairs; ++i) {
    std::optional<Run> ours;
    std::optional<Run> theirs;
    if (i % 2 == 0) {
      ours = run_once(program, settle_ms);
      theirs = run_once(peer, settle_ms);
    } else {
      theirs = run_once(peer, settle_ms);
      ours = run_once(program, settle_ms);
    }
    if (!ours || !theirs) return 1;
    std::printf("%4d %12.1f %12.1f %7.3f %10.1f MiB %10.1f MiB %6d/%d\n", i + 1, ours->ms,
                theirs->ms, ours->ms / theirs->ms, ours->memory.pss_mib, theirs->memory.pss_mib,
                ours->memory.processes, theirs->memory.processes);
    std::fflush(stdout);
    program_ms.values.push_back(ours->ms);
    peer_ms.values.push_back(theirs->ms);
    ratio.values.push_back(ours->ms / theirs->ms);
    program_pss.values.push_back(ours->memory.pss_mib);
    peer_pss.values.push_back(theirs->memory.pss_mib);
    pss_ratio.values.push_back(ours->memory.pss_mib / theirs->memory.pss_mib);
    program_rss.values.push_back(ours->memory.rss_mib);
    peer_rss.values.push_back(theirs->memory.rss_mib);
    rss_ratio.values.push_back(ours->memory.rss_mib / theirs->memory.rss_mib);
  }
  std::printf("exec to load-finished of the main window:\n");
  print_line("program", program_ms, "ms");
  print_line("bare window", peer_ms, "ms");
  print_line("ratio of each pair", ratio, "×");
  std::printf("memory of the process tree (program and engine processes):\n");
  print_line("program PSS", program_pss, "MiB");
  print_line("bare window PSS", peer_pss, "MiB");
  print_line("PSS ratio of each pair", pss_ratio, "×");
  print_line("program RSS", program_rss, "MiB");
  print_line("bare window RSS", peer_rss, "MiB");
  print_line("RSS ratio of each pair", rss_ratio, "×");
  std::printf("load after: %s\n", load_average().c_str());
  return 0;
}
