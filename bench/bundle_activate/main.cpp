// Activation of a realistic bundle archive, process against process: our activation program
// (kwenlo_activate: verify, unpack into staging, swap; the archive lies in hot-bundle, where the
// page downloads it, and no bundle is active yet) beside `bsdtar -xf`, `unzip -q` and `7zz x`,
// each followed by `sha256sum` of the archive (a peer that is not installed is skipped), and
// beside the floor of reading the archive once and writing the files once (`cat` of the archive,
// then `tar -x` of the unpacked tree kept as an uncompressed tar in the page cache). Every run
// writes into a fresh folder; the programs take turns, round after round, each round in another
// order, with the archive in the page cache and then evicted from it (posix_fadvise DONTNEED, so
// that nothing else on the machine loses its cache). Prints the load, each program's runs, min
// and median, and the runs, min and median of our time over each peer's in the same round; then
// the peak memory of an activation beside the largest entry, and with --large the peak memory of
// a bundle holding a 2 GiB file under a 3 GiB address-space limit.
//   bench_bundle_activate [runs] [--large] [--program <activation program>]
// --program times another build of kwenlo_activate the same way (an older one, say).
#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/samples.hpp"
#include "platform/hash/sha256.hpp"
#include "processes.hpp"
#include "realistic_bundle.hpp"

namespace {

namespace fs = std::filesystem;
using kwenlo::bench::Samples;
using Clock = std::chrono::steady_clock;

// The targets: at most this much of the floor, and of the fastest peer.
constexpr double kFloorTarget = 1.2;
constexpr double kPeerTarget = 0.6;

double mib(double bytes) {
  return bytes / (1024.0 * 1024.0);
}

struct Program {
  std::string name;
  std::vector<std::vector<std::string>> steps;  // run one after the other, timed together
  std::vector<fs::path> clear;                  // removed before each run
  fs::path out;                                 // made anew before each run, unless empty
  fs::path result;                              // where the unpacked files land
  Samples seconds;
  Samples ratio;  // ours over this, round by round
};

double run(Program& program) {
  for (const auto& path : program.clear) fs::remove_all(path);
  if (!program.out.empty()) fs::create_directories(program.out);
  const auto start = Clock::now();
  for (const auto& step : program.steps) {
    auto done = kwenlo::bench::run_process(step, false);
    if (!done.ok) {
      fmt::print(stderr, "{} failed: {}\n", program.name, done.err);
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

void report(const char* title, std::vector<Program>& programs, double resident,
            const std::string& load_before) {
  fmt::print("{}; archive pages cached before each run: {:.0f} %; load {} -> {}\n", title,
             resident * 100, load_before, kwenlo::bench::load_average());
  const Program& ours = programs.front();
  for (const auto& p : programs) {
    fmt::print("  {:<36} runs {:3}  min {:7.1f} ms  median {:7.1f} ms", p.name,
               p.seconds.values.size(), p.seconds.min() * 1e3, p.seconds.median() * 1e3);
    if (&p != &ours) {
      fmt::print("  ours/this: min {:.2f}, median {:.2f}", p.ratio.min(), p.ratio.median());
    }
    fmt::print("\n");
  }
  const Program* floor = nullptr;
  const Program* fastest = nullptr;
  for (const auto& p : programs) {
    if (&p == &ours) continue;
    if (p.name.starts_with("floor")) {
      floor = &p;
    } else if (!fastest || p.seconds.median() < fastest->seconds.median()) {
      fastest = &p;
    }
  }
  if (floor) {
    fmt::print("  ours / floor: median {:.2f} (target at most {:.1f})\n", floor->ratio.median(),
               kFloorTarget);
  }
  if (fastest) {
    fmt::print("  ours / fastest peer ({}): median {:.2f} (target at most {:.1f})\n", fastest->name,
               fastest->ratio.median(), kPeerTarget);
  }
}

// The peak resident memory of activations of `archive`, in KiB, each in a fresh process.
Samples peak_kib(const std::string& activate, const fs::path& data, const fs::path& archive,
                 const std::string& digest, int runs) {
  Samples kib;
  for (int i = 0; i < runs; ++i) {
    fs::remove_all(data / "hot-bundle" / "active");
    kib.values.push_back(std::stod(kwenlo::bench::run_or_exit(
        {activate, "--peak", data.string(), archive.string(), "bench", digest})));
  }
  return kib;
}

// A bundle holding a 2 GiB file of zeros, activated under a 3 GiB address-space limit.
void large_entry(const std::string& activate, const fs::path& work) {
  const fs::path data = work / "large";
  const fs::path zip = data / "hot-bundle" / "bundle-large.zip";
  fs::create_directories(zip.parent_path());
  const auto archive =
      kwenlo::zip::testing::build_zip({{.name = "index.html", .content = "<p>large</p>"},
                                       kwenlo::zip::testing::zeros_entry("large.bin", 2048)});
  kwenlo::zip::testing::write_file(zip, archive);
  const std::string command =
      fmt::format("ulimit -v {} && exec '{}' --peak '{}' '{}' large {}", 3 << 20, activate,
                  data.string(), zip.string(), kwenlo::hash::sha256_hex(archive));
  const auto start = Clock::now();
  auto done = kwenlo::bench::run_process({"sh", "-c", command});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (done.ok) {
    fmt::print(
        "a 2 GiB file under a 3 GiB address-space limit: activated in {:.1f} s, peak {:.1f} "
        "MiB resident\n",
        seconds, std::stod(done.out) / 1024);
  } else {
    fmt::print("a 2 GiB file under a 3 GiB address-space limit: failed after {:.1f} s: {}", seconds,
               done.err);
  }
  fs::remove_all(data);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  bool large = false;
  std::string activate = KWENLO_ACTIVATE_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
      activate = argv[++i];
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  const kwenlo::bench::RealisticBundle bundle = kwenlo::bench::zip_folder(KWENLO_SYNTHETIC_DIST);
  fs::path work = fs::temp_directory_path() / fmt::format("kwenlo-bench-{}", getpid());
  const fs::path data = work / "data";
  const fs::path hot_bundle = data / "hot-bundle";
  const fs::path zip = hot_bundle / "bundle-bench.zip";
  fs::create_directories(hot_bundle);
  kwenlo::zip::testing::write_file(zip, bundle.archive);
  const std::string checksum = kwenlo::hash::sha256_hex(bundle.archive);
  fmt::print(
      "archive: {} files, {:.1f} MB unpacked, {:.1f} MB deflated at level 6, largest "
      "entry {:.1f} MB; program {}\n",
      bundle.files, bundle.unpacked / 1e6, bundle.archive.size() / 1e6, bundle.largest / 1e6,
      activate);

  const fs::path active = hot_bundle / "active";
  const std::vector<fs::path> bundle_folders = {active, hot_bundle / "staging",
                                                hot_bundle / "previous"};
  const std::vector<std::string> ours = {activate, data.string(), zip.string(), "bench", checksum};
  // The floor's tree: what the activation unpacks, as one uncompressed tar.
  const fs::path tree = work / "tree.tar";
  kwenlo::bench::run_or_exit(ours);
  fs::remove(active / ".bundle-version");
  kwenlo::bench::run_or_exit({"tar", "-cf", tree.string(), "-C", active.string(), "."});

  std::vector<Program> programs;
  programs.push_back({.name = "ours (kwenlo_activate)",
                      .steps = {ours},
                      .clear = bundle_folders,
                      .result = active});
  const fs::path out = work / "out";
  const std::vector<std::string> sha = {"sha256sum", zip.string()};
  auto peer = [&](const std::string& name, std::vector<std::string> unpack) {
    if (!kwenlo::bench::installed(unpack.front())) {
      fmt::print("{}: not installed, skipped\n", unpack.front());
      return;
    }
    programs.push_back({.name = name + " + sha256sum",
                        .steps = {unpack, sha},
                        .clear = {out},
                        .out = out,
                        .result = out});
  };
  peer("bsdtar -xf", {"bsdtar", "-xf", zip.string(), "-C", out.string()});
  peer("unzip -q", {"unzip", "-q", zip.string(), "-d", out.string()});
  peer("7zz x", {"7zz", "x", "-y", "-o" + out.string(), zip.string()});
  programs.push_back(
      {.name = "floor (cat archive, tar -x tree)",
       .steps = {{"cat", zip.string()}, {"tar", "-xmf", tree.string(), "-C", out.string()}},
       .clear = {out},
       .out = out,
       .result = out});

  for (bool cached : {true, false}) {
    for (auto& p : programs) p.seconds.values.clear(), p.ratio.values.clear();
    const std::string load_before = kwenlo::bench::load_average();
    double resident = 0;
    // Round 0 warms up and checks what each program unpacked; it is not counted.
    for (int round = 0; round <= runs; ++round) {
      std::vector<double> times(programs.size());
      for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::size_t at = (i + static_cast<std::size_t>(round)) % programs.size();
        if (cached) {
          kwenlo::bench::warm(zip);
        } else {
          kwenlo::bench::evict(zip);
        }
        if (round == 1 && i == 0) resident = kwenlo::bench::resident_share(zip);
        times[at] = run(programs[at]);
        if (round == 0) {
          const std::size_t files = count_files(programs[at].result);
          const std::size_t expected = bundle.files + (at == 0 ? 1 : 0);  // and .bundle-version
          if (files != expected) {
            fmt::print(stderr, "{} unpacked {} files, not {}\n", programs[at].name, files,
                       expected);
            return 1;
          }
        }
      }
      if (round == 0) continue;
      for (std::size_t at = 0; at < programs.size(); ++at) {
        programs[at].seconds.values.push_back(times[at]);
        programs[at].ratio.values.push_back(times[0] / times[at]);
      }
    }
    report(cached ? "archive in the page cache" : "archive evicted from the page cache", programs,
           resident, load_before);
  }

  // Peak memory: the activation of this archive against one of a one-file archive, each in a
  // fresh process, so that what the program itself loads does not count.
  const fs::path tiny_zip = hot_bundle / "bundle-tiny.zip";
  const auto tiny =
      kwenlo::zip::testing::build_zip({{.name = "index.html", .content = "x", .method = 8}});
  kwenlo::zip::testing::write_file(tiny_zip, tiny);
  const int peak_runs = std::max(3, runs / 3);
  const Samples big = peak_kib(activate, data, zip, checksum, peak_runs);
  const Samples small =
      peak_kib(activate, data, tiny_zip, kwenlo::hash::sha256_hex(tiny), peak_runs);
  fmt::print(
      "peak memory of an activation above that of a one-file archive: {:.2f} MiB (medians "
      "of {} runs each); the largest entry alone is {:.2f} MiB\n",
      mib((big.median() - small.median()) * 1024), big.values.size(), mib(bundle.largest));
  if (large) large_entry(activate, work);
  fs::remove_all(work);
  return 0;
}
