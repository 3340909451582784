// Prints what the asset table costs beside the work it cannot avoid, like against like:
//  1. get() of the largest asset against one plain Brotli decode of the same stream into a new
//     buffer of the known size: one call in a fresh process each (process against process),
//     then repeated calls in one process (call against call; also against a decode into one
//     reused buffer, the floor that no call returning a new buffer can reach);
//  2. the headline: a prepared "/index.html" answer (the shell's handler, policy kept between
//     answers), with each header value in the one piece the engine takes, against get() of the
//     same page, call against call; then, for reference, the same answers handed to libsoup,
//     whose copy of each value is the engine's side.
// Each comparison gives the run count, min and median of both sides and of the ratio of each
// alternating pair; the machine's load is printed before and after.
//   kwenlo_bench_assets [runs]        (child mode: kwenlo_bench_assets --once get|plain)
#include <brotli/decode.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../common/load_average.hpp"
#include "../common/samples.hpp"
#include "lib/context/app_config.hpp"
#include "lib/context/embedded_assets.hpp"
#include "platform/shell/app_address.hpp"
#include "synthetic_assets.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using kwenlo::bench::load_average;
using kwenlo::bench::Samples;

double time_once(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs both sides alternately, `runs` times each, after one warm-up run of each.
std::pair<Samples, Samples> alternate(int runs, const std::function<double()>& a,
                                      const std::function<double()>& b) {
  a();
  b();
  Samples sa;
  Samples sb;
  for (int i = 0; i < runs; ++i) {
    sa.values.push_back(a());
    sb.values.push_back(b());
  }
  return {sa, sb};
}

void report(const char* title, const char* a_name, const Samples& a, const char* b_name,
            const Samples& b) {
  const bool micro = b.median() < 1e-3;
  const double scale = micro ? 1e6 : 1e3;
  const char* unit = micro ? "us" : "ms";
  std::printf("%s\n", title);
  for (const auto& [name, s] : {std::pair{a_name, &a}, std::pair{b_name, &b}}) {
    std::printf("  %-46s runs %3zu  min %9.3f %s  median %9.3f %s\n", name, s->values.size(),
                s->min() * scale, unit, s->median() * scale, unit);
  }
  // The runs alternate, so each pair gives a ratio measured at one moment's load.
  Samples pairs;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    pairs.values.push_back(a.values[i] / b.values[i]);
  std::printf("  ratio of each pair: runs %3zu  min %.3f  median %.3f  (of the medians %.3f)\n",
              pairs.values.size(), pairs.min(), pairs.median(), a.median() / b.median());
}

struct Largest {
  std::string_view key;
  std::span<const std::uint8_t> stream;
  std::size_t size = 0;
};

Largest largest_asset(const kwenlo::app::AssetTables& tables) {
  Largest largest;
  for (std::size_t i = 0; i < tables.assets.entries.size(); ++i) {
    if (tables.decoded_sizes[i] > largest.size) {
      largest = {tables.assets.entries[i].key, tables.assets.entries[i].value,
                 tables.decoded_sizes[i]};
    }
  }
  return largest;
}

// One plain decode into `out` (room for exactly the decoded size).
void plain_decode(const Largest& largest, std::uint8_t* out) {
  std::size_t size = largest.size;
  if (BrotliDecoderDecompress(largest.stream.size(), largest.stream.data(), &size, out) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != largest.size) {
    std::abort();
  }
}

// Child mode: the one call, timed in this fresh process.
int run_once(const std::string& what) {
  const auto& tables = kwenlo::generated::synthetic_asset_tables;
  const kwenlo::app::EmbeddedAssets provider(tables);
  const Largest largest = largest_asset(tables);
  std::size_t sink = 0;
  double seconds = 0;
  if (what == "get") {
    seconds = time_once([&] { sink += provider.get(largest.key)->size(); });
  } else if (what == "plain") {
    seconds = time_once([&] {
      auto out = std::make_unique_for_overwrite<std::uint8_t[]>(largest.size);
      plain_decode(largest, out.get());
      sink += out[largest.size / 2];
    });
  } else {
    return 2;
  }
  std::printf("%.9f %zu\n", seconds, sink);
  return 0;
}

// Starts this program in child mode and reads the time it reports.
double fresh_process(const std::string& self, const char* what) {
  const std::string command = "'" + self + "' --once " + what;
  std::unique_ptr<FILE, int (*)(FILE*)> child(popen(command.c_str(), "r"), pclose);
  double seconds = -1;
  if (!child || std::fscanf(child.get(), "%lf", &seconds) != 1 || seconds < 0) std::abort();
  return seconds;
}

std::string own_path() {
  std::array<char, 4096> path{};
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) std::abort();
  return std::string(path.data(), static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return run_once(argv[2]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const auto& tables = kwenlo::generated::synthetic_asset_tables;
  const kwenlo::app::EmbeddedAssets provider(tables);
  const Largest largest = largest_asset(tables);
  std::printf("load before: %s\n", load_average().c_str());
  std::printf("synthetic table: %zu assets, %zu script hashes\n", tables.assets.entries.size(),
              tables.script_hashes.size());
  std::printf("largest asset %.*s: %zu bytes, %zu compressed\n",
              static_cast<int>(largest.key.size()), largest.key.data(), largest.size,
              largest.stream.size());

  const std::string self = own_path();
  {
    auto [get, plain] = alternate(
        runs, [&] { return fresh_process(self, "get"); },
        [&] { return fresh_process(self, "plain"); });
    report("largest asset, one call in a fresh process each:", "get()", get,
           "plain decode into a new buffer of known size", plain);
  }

  std::size_t sink = 0;
  {
    const int calls = runs * 3;
    auto [get, plain] = alternate(
        calls, [&] { return time_once([&] { sink += provider.get(largest.key)->size(); }); },
        [&] {
          return time_once([&] {
            auto out = std::make_unique_for_overwrite<std::uint8_t[]>(largest.size);
            plain_decode(largest, out.get());
            sink += out[largest.size / 2];
          });
        });
    report("largest asset, repeated calls in one process:", "get()", get,
           "plain decode into a new buffer of known size", plain);
    auto reused = std::make_unique_for_overwrite<std::uint8_t[]>(largest.size);
    auto [get_again, floor] = alternate(
        calls, [&] { return time_once([&] { sink += provider.get(largest.key)->size(); }); },
        [&] { return time_once([&] { plain_decode(largest, reused.get()); }); });
    report("largest asset, repeated calls in one process:", "get()", get_again,
           "plain decode into one reused buffer", floor);
  }

  {
    kwenlo::shell::AppContext context;
    context.config = kwenlo::app::make_app_config();
    context.assets = std::make_unique<kwenlo::app::EmbeddedAssets>(tables);
    const kwenlo::shell::AppAddress handler(context, "kwenlo");
    const auto sample = handler.answer("kwenlo://localhost/index.html");
    std::printf("page /index.html: %zu bytes, policy header %zu bytes, %zu hashes\n",
                provider.get("/index.html")->size(), sample.headers.at(1).second.size(),
                provider.page_hashes("/index.html").size());
    // Batches of 100 calls: one call is too short for the clock.
    const int batch = 100;
    auto get_page = [&] {
      return time_once([&] {
               for (int i = 0; i < batch; ++i) sink += provider.get("/index.html")->size();
             }) /
             batch;
    };
    // The answer with each header value in the one piece the engine is handed (libsoup copies
    // it from there): nothing is joined later.
    auto [answer, get] = alternate(
        runs * 10,
        [&] {
          return time_once([&] {
                   for (int i = 0; i < batch; ++i) {
                     const auto response = handler.answer("kwenlo://localhost/index.html");
                     sink += response.body.size();
                     for (const auto& [name, value] : response.headers) {
                       sink += static_cast<unsigned char>(value.c_str()[0]) + value.size();
                     }
                   }
                 }) /
                 batch;
        },
        get_page);
    report("headline: page /index.html, repeated calls in one process (batches of 100):",
           "prepared answer, headers as the engine takes them", answer, "get() of the page", get);
    // For reference: the same answers handed to libsoup, whose copy of every value any handler
    // of a custom scheme pays (not counted above: the engine's side).
    auto [handed, get_again] = alternate(
        runs * 10,
        [&] {
          return time_once([&] {
                   for (int i = 0; i < batch; ++i) {
                     const auto response = handler.answer("kwenlo://localhost/index.html");
                     SoupMessageHeaders* headers =
                         soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
                     for (const auto& [name, value] : response.headers) {
                       soup_message_headers_append(headers, name.c_str(), value.c_str());
                     }
                     sink += response.body.size();
                     soup_message_headers_unref(headers);
                   }
                 }) /
                 batch;
        },
        get_page);
    report("page /index.html, repeated calls in one process (batches of 100):",
           "prepared answer handed to libsoup", handed, "get() of the page", get_again);
  }
  std::printf("load after: %s\n", load_average().c_str());
  return sink == 0 ? 1 : 0;
}
