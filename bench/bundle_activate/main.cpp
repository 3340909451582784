// Activation of a generated bundle archive (about 525 files, 15 MB unpacked, 4 MB deflated),
// process against process: our activation program (kwenlo_activate: verify, unpack into
// staging, swap) beside `bsdtar -xf`, `unzip -q` and `7zz x`, each followed by `sha256sum` of
// the archive (a peer that is not installed is skipped), and beside the floor of reading the
// archive once and writing the files once (`cat` of the archive, then `tar -x` of the unpacked
// tree kept as an uncompressed tar in the page cache). Every run writes into a fresh folder; the
// programs run in turn, round after round, with the archive in the page cache and then evicted
// from it (posix_fadvise DONTNEED, so that nothing else on the machine loses its cache). Prints
// run count, min, median and ratios; then the peak memory of an activation beside the archive
// plus its largest entry, and libdeflate against zlib for inflating and CRC-32, call against
// call.
//   bench_bundle_activate [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../common/samples.hpp"
#include "platform/hash/sha256.hpp"
#include "platform/zip/archive.hpp"
#include "unit/zip/zip_builder.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kwenlo::zip::testing::Bytes;
using kwenlo::zip::testing::TestEntry;
using Clock = std::chrono::steady_clock;

using kwenlo::bench::Samples;

std::string code_text(std::mt19937& rng, std::size_t size) {
  static const char* words[] = {"function", "return",  "const", "let",   "this",  "props",
                                "state",    "=>",      "{",     "}",     "(",     ")",
                                ";",        ".",       ",",     "await", "async", "import",
                                "export",   "default", "class", "new",   "null",  "true"};
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    if (rng() % 8 == 0) {
      text += "v" + std::to_string(rng() % 2000);
    } else {
      text += words[rng() % std::size(words)];
    }
    text.push_back(rng() % 9 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

std::string noise(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

struct Bundle {
  Bytes archive;
  std::size_t files = 0;
  std::size_t unpacked = 0;
  std::size_t largest = 0;
};

Bundle make_bundle() {
  std::mt19937 rng(525);
  std::vector<TestEntry> entries;
  entries.push_back({.name = "index.html", .content = code_text(rng, 2000), .method = 8});
  entries.push_back({.name = "assets/", .content = ""});
  // 480 scripts and styles of 1 to 40 KB, a few large chunks, and images that do not compress.
  for (int i = 0; i < 480; ++i) {
    std::size_t size = 1000 + rng() % 39000;
    std::string ext = i % 4 == 0 ? ".css" : ".js";
    entries.push_back({.name = fmt::format("assets/chunk-{:04}{}", i, ext),
                       .content = code_text(rng, size),
                       .method = 8});
  }
  for (int i = 0; i < 4; ++i) {
    entries.push_back({.name = fmt::format("assets/vendor-{}.js", i),
                       .content = code_text(rng, 1'000'000),
                       .method = 8});
  }
  for (int i = 0; i < 40; ++i) {
    entries.push_back({.name = fmt::format("assets/img/picture-{:02}.png", i),
                       .content = noise(rng, 10000 + rng() % 20000),
                       .method = 8});
  }
  Bundle bundle;
  for (const auto& e : entries) {
    if (e.name.back() == '/') continue;
    ++bundle.files;
    bundle.unpacked += e.content.size();
    bundle.largest = std::max(bundle.largest, e.content.size());
  }
  bundle.archive = kwenlo::zip::testing::build_zip(entries);
  return bundle;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double mib(double bytes) {
  return bytes / (1024.0 * 1024.0);
}

// Runs `argv`, its error output thrown away, and returns what it wrote to its output (into
// /dev/null unless `output` is asked for); ends the benchmark when it fails. posix_spawn, so
// that no copy of this process's page tables is timed with the child.
std::string run_program(const std::vector<std::string>& argv, bool output = false) {
  int pipe_ends[2] = {-1, -1};
  if (output && ::pipe2(pipe_ends, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string text;
  if (output) {
    ::close(pipe_ends[1]);
    char piece[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], piece, sizeof piece)) > 0;) text.append(piece, n);
    ::close(pipe_ends[0]);
  }
  int status = 0;
  if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "failed: {}\n", fmt::join(argv, " "));
    std::exit(1);
  }
  return text;
}

bool installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = std::min(dirs.find(':', at), dirs.size());
    if (::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Writes the archive's dirty pages out, then drops them from the page cache.
void evict(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void warm(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> piece(1 << 16);
  while (fd >= 0 && ::read(fd, piece.data(), piece.size()) > 0) {
  }
  if (fd >= 0) ::close(fd);
}

// The share of the file's pages in the page cache (mincore touches none of them).
double resident_share(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t size = fs::file_size(file);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return -1;
  long page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> pages((size + page - 1) / page);
  ::mincore(map, size, pages.data());
  ::munmap(map, size);
  return static_cast<double>(
             std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; })) /
         static_cast<double>(pages.size());
}

std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

struct Program {
  std::string name;
  std::vector<std::vector<std::string>> steps;  // run one after the other, timed together
  fs::path out;                                 // removed before each run
  bool make_out = true;                         // made anew before each run
  fs::path result;                              // where the unpacked files land
  Samples seconds;
};

double run(Program& program) {
  fs::remove_all(program.out);
  if (program.make_out) fs::create_directories(program.out);
  auto start = Clock::now();
  for (const auto& step : program.steps) run_program(step);
  return seconds_since(start);
}

void report(const char* title, std::vector<Program>& programs, double resident) {
  fmt::print("{}; archive pages in the page cache before each run: {:.0f} %\n", title,
             resident * 100);
  const Program& ours = programs.front();
  for (const auto& p : programs) {
    fmt::print("  {:<34} runs {:3}  min {:7.1f} ms  median {:7.1f} ms", p.name,
               p.seconds.values.size(), p.seconds.min() * 1e3, p.seconds.median() * 1e3);
    if (&p != &ours) {
      fmt::print("  ours/this {:.2f} median, {:.2f} min",
                 ours.seconds.median() / p.seconds.median(), ours.seconds.min() / p.seconds.min());
    }
    fmt::print("\n");
  }
  const Program* fastest = nullptr;
  for (const auto& p : programs) {
    if (&p == &ours || p.name.starts_with("floor")) continue;
    if (!fastest || p.seconds.median() < fastest->seconds.median()) fastest = &p;
  }
  if (fastest) {
    fmt::print("  ours / fastest peer ({}): {:.2f} median (target at most 0.80)\n", fastest->name,
               ours.seconds.median() / fastest->seconds.median());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const Bundle bundle = make_bundle();
  fs::path work = fs::temp_directory_path() / fmt::format("kwenlo-bench-{}", getpid());
  fs::create_directories(work);
  const fs::path zip = work / "bundle-bench.zip";
  kwenlo::zip::testing::write_file(zip, bundle.archive);
  const std::string checksum = kwenlo::hash::sha256_hex(bundle.archive);
  fmt::print(
      "archive: {} files, {:.1f} MiB unpacked, {:.2f} MiB deflated, largest entry {:.2f} MiB\n",
      bundle.files, mib(bundle.unpacked), mib(bundle.archive.size()), mib(bundle.largest));

  const std::string activate = KWENLO_ACTIVATE_PROGRAM;
  const fs::path data = work / "data";
  const fs::path active = data / "hot-bundle" / "active";
  // The floor's tree: what the activation unpacks, as one uncompressed tar.
  const fs::path tree = work / "tree.tar";
  run_program({activate, data.string(), zip.string(), "bench", checksum});
  fs::remove(active / ".bundle-version");
  run_program({"tar", "-cf", tree.string(), "-C", active.string(), "."});

  std::vector<Program> programs;
  programs.push_back({.name = "ours (kwenlo_activate)",
                      .steps = {{activate, data.string(), zip.string(), "bench", checksum}},
                      .out = data,
                      .make_out = false,
                      .result = active});
  const fs::path out = work / "out";
  const std::vector<std::string> sha = {"sha256sum", zip.string()};
  auto peer = [&](const std::string& name, std::vector<std::string> unpack) {
    if (!installed(unpack.front())) {
      fmt::print("{}: not installed, skipped\n", unpack.front());
      return;
    }
    programs.push_back(
        {.name = name + " + sha256sum", .steps = {unpack, sha}, .out = out, .result = out});
  };
  peer("bsdtar -xf", {"bsdtar", "-xf", zip.string(), "-C", out.string()});
  peer("unzip -q", {"unzip", "-q", zip.string(), "-d", out.string()});
  peer("7zz x", {"7zz", "x", "-y", "-o" + out.string(), zip.string()});
  programs.push_back(
      {.name = "floor (cat archive, tar -x tree)",
       .steps = {{"cat", zip.string()}, {"tar", "-xmf", tree.string(), "-C", out.string()}},
       .out = out,
       .result = out});

  for (bool cached : {true, false}) {
    for (auto& p : programs) p.seconds.values.clear();
    double resident = 0;
    // Round 0 warms up and checks what each program unpacked; it is not counted.
    for (int round = 0; round <= runs; ++round) {
      for (std::size_t i = 0; i < programs.size(); ++i) {
        Program& p = programs[(i + round) % programs.size()];
        if (cached) {
          warm(zip);
        } else {
          evict(zip);
        }
        if (round == 1 && i == 0) resident = resident_share(zip);
        double seconds = run(p);
        if (round == 0) {
          std::size_t files = count_files(p.result);
          std::size_t expected = bundle.files + (&p == &programs.front() ? 1 : 0);
          if (files != expected) {
            fmt::print(stderr, "{} unpacked {} files, not {}\n", p.name, files, expected);
            return 1;
          }
          p.seconds.values.clear();
        } else {
          p.seconds.values.push_back(seconds);
        }
      }
    }
    report(cached ? "archive in the page cache" : "archive evicted from the page cache", programs,
           resident);
  }

  // Peak memory: the activation of this archive against one of a one-file archive, each in a
  // fresh process, so that what the program itself loads does not count.
  Bytes tiny =
      kwenlo::zip::testing::build_zip({{.name = "index.html", .content = "x", .method = 8}});
  const fs::path tiny_zip = work / "tiny.zip";
  kwenlo::zip::testing::write_file(tiny_zip, tiny);
  auto peak = [&](const fs::path& archive, const std::string& digest) {
    Samples kib;
    for (int i = 0; i < std::max(3, runs / 3); ++i) {
      fs::remove_all(data);
      kib.values.push_back(std::stod(run_program(
          {activate, "--peak", data.string(), archive.string(), "bench", digest}, true)));
    }
    return kib;
  };
  Samples big = peak(zip, checksum);
  Samples small = peak(tiny_zip, kwenlo::hash::sha256_hex(tiny));
  fmt::print(
      "peak memory of an activation above that of a one-file archive: {:.2f} MiB (medians of {} "
      "runs each); archive + largest entry = {:.2f} MiB\n",
      mib((big.median() - small.median()) * 1024), big.values.size(),
      mib(bundle.archive.size() + bundle.largest));

  fs::remove_all(work);
  return 0;
}
