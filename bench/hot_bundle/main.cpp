// The work of one hotbundle request: the largest file of a realistic bundle (a 6.8 MB main
// script) answered by the protocol handler and read from its answer in the engine's 8 KiB
// pieces, call against call beside a plain open and read of the same file in the same pieces.
// Both read the whole file on every call, as the protocol must; the difference is what the
// handler adds (folder resolution, path rules, metadata, media type). None of it runs on the UI
// thread any more: the handler hands the request to a worker.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lib/bundle/hot_bundle_protocol.hpp"
#include "platform/fs/fs.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double min;
  double median;
};

template <class F>
Figures time_runs(int runs, F body) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

// The engine's piece: it reads an answer's stream 8 KiB at a time.
constexpr std::size_t kPiece = 8192;

std::size_t plain_read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::uint8_t piece[kPiece];
  std::size_t done = 0;
  for (;;) {
    ssize_t n = ::pread(fd, piece, sizeof piece, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done;
}

std::size_t served_read(const kwenlo::shell::SchemeResponse& answer) {
  if (!answer.file) return 0;
  std::uint8_t piece[kPiece];
  std::size_t done = 0;
  for (;;) {
    auto n = answer.file->read_at(done, piece);
    if (!n || *n == 0) break;
    done += *n;
  }
  return done;
}

}  // namespace

int main() {
  kwenlo::testing::TempDir data;
  const auto active = data.path() / "hot-bundle" / "active";
  std::mt19937 rng(7);
  std::string script(6'800'000, ' ');
  for (char& c : script) c = "abcdefghijklmnopqrstuvwxyz{}();=. \n"[rng() % 36];
  kwenlo::testing::write_file(active / "assets" / "main.js", script);
  kwenlo::testing::write_file(active / "index.html", "<script src=\"/assets/main.js\"></script>");
  kwenlo::testing::TestApp app{kwenlo::shell::AppContext{}};
  app.app_data_dir = data.path();

  constexpr int kRuns = 41;
  std::size_t served = 0;
  auto handler = time_runs(kRuns, [&] {
    auto answer =
        kwenlo::bundle::answer_hot_bundle_request(app, "hotbundle://localhost/assets/main.js");
    served = served_read(answer);
  });
  std::size_t read = 0;
  auto plain = time_runs(kRuns, [&] { read = plain_read(active / "assets" / "main.js"); });
  if (served != script.size() || read != script.size()) {
    std::fprintf(stderr, "wrong sizes: served %zu, read %zu\n", served, read);
    return 1;
  }
  fmt::print("hotbundle request of a {:.1f} MB file, {} runs each, in the page cache:\n",
             script.size() / 1e6, kRuns);
  fmt::print("  protocol handler  min {:7.2f} ms  median {:7.2f} ms\n", handler.min,
             handler.median);
  fmt::print("  plain open, read  min {:7.2f} ms  median {:7.2f} ms\n", plain.min, plain.median);
  fmt::print("  ratio (handler / plain)  min {:.2f}  median {:.2f}\n", handler.min / plain.min,
             handler.median / plain.median);
  return 0;
}
