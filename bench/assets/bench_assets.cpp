// Prints what the asset table adds to the work it cannot avoid:
//  1. get() of the largest asset (look-up, 4096-byte working buffers, a growing buffer)
//     against one plain Brotli decode of the same stream into a buffer of the exact size;
//  2. a prepared "/index.html" answer (policy split, nonces, 305 script hashes joined into
//     the header) against get() of the same page.
//   kwenlo_bench_assets [rounds]
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "lib/context/app_config.hpp"
#include "lib/context/embedded_assets.hpp"
#include "platform/shell/app_address.hpp"
#include "synthetic_assets.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Median seconds of `rounds` runs, after one warm-up run.
double median_seconds(int rounds, const std::function<void()>& run) {
  run();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const auto& tables = kwenlo::generated::synthetic_asset_tables;
  const kwenlo::app::EmbeddedAssets provider(tables);

  // The largest asset by decoded size.
  std::string_view largest_key;
  std::span<const std::uint8_t> largest_stream;
  std::size_t largest_size = 0;
  for (const auto& entry : tables.assets.entries) {
    const auto decoded = provider.get(entry.key);
    if (decoded && decoded->size() > largest_size) {
      largest_size = decoded->size();
      largest_key = entry.key;
      largest_stream = entry.value;
    }
  }
  std::printf("synthetic table: %zu assets, %zu script hashes, %d rounds (median)\n",
              tables.assets.entries.size(), tables.script_hashes.size(), rounds);
  std::printf("largest asset %.*s: %zu bytes, %zu compressed\n",
              static_cast<int>(largest_key.size()), largest_key.data(), largest_size,
              largest_stream.size());

  std::size_t sink = 0;
  const double get_time =
      median_seconds(rounds, [&] { sink += provider.get(largest_key)->size(); });
  std::vector<std::uint8_t> plain_out(largest_size);
  const double plain_time = median_seconds(rounds, [&] {
    std::size_t size = plain_out.size();
    if (BrotliDecoderDecompress(largest_stream.size(), largest_stream.data(), &size,
                                plain_out.data()) != BROTLI_DECODER_RESULT_SUCCESS) {
      std::abort();
    }
    sink += size;
  });
  // The same streaming through 4096-byte buffers into a buffer reserved at the final size:
  // tells the cost of the working buffers from that of growing the result.
  const double reserved_time = median_seconds(rounds, [&] {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> out;
    out.reserve(largest_size);
    std::uint8_t input[4096];
    std::uint8_t output[4096];
    std::size_t consumed = 0;
    std::size_t avail_in = 0;
    const std::uint8_t* next_in = input;
    for (BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
         result != BROTLI_DECODER_RESULT_SUCCESS;) {
      if (avail_in == 0 && consumed < largest_stream.size()) {
        avail_in = std::min(sizeof input, largest_stream.size() - consumed);
        std::copy_n(largest_stream.data() + consumed, avail_in, input);
        consumed += avail_in;
        next_in = input;
      }
      std::size_t avail_out = sizeof output;
      std::uint8_t* next_out = output;
      result =
          BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      if (result == BROTLI_DECODER_RESULT_ERROR) std::abort();
      out.insert(out.end(), output, next_out);
    }
    BrotliDecoderDestroyInstance(state);
    sink += out.size();
  });
  std::printf("get(largest):           %9.3f ms  (%.0f MB/s decoded)\n", get_time * 1e3,
              static_cast<double>(largest_size) / get_time / 1e6);
  std::printf("plain Brotli decode:    %9.3f ms  (%.0f MB/s decoded)\n", plain_time * 1e3,
              static_cast<double>(largest_size) / plain_time / 1e6);
  std::printf("4096-byte buffers, result reserved at full size: %9.3f ms\n", reserved_time * 1e3);
  std::printf("ratio get / plain:      %9.3f\n", get_time / plain_time);
  std::printf("ratio reserved / plain: %9.3f  (the rest of get's cost is growing the result)\n",
              reserved_time / plain_time);

  kwenlo::shell::AppContext context;
  context.config = kwenlo::app::make_app_config();
  context.assets = std::make_unique<kwenlo::app::EmbeddedAssets>(tables);
  const auto sample = kwenlo::shell::answer_app_request(context, "kwenlo", "kwenlo://localhost/");
  std::size_t policy_size = 0;
  for (const auto& [name, value] : sample.headers) {
    if (name == "Content-Security-Policy") policy_size = value.size();
  }
  const std::size_t page_size = provider.get("/index.html")->size();
  const int page_rounds = rounds * 100;
  const double answer_time = median_seconds(page_rounds, [&] {
    sink += kwenlo::shell::answer_app_request(context, "kwenlo", "kwenlo://localhost/index.html")
                .body.size();
  });
  const double page_get_time =
      median_seconds(page_rounds, [&] { sink += provider.get("/index.html")->size(); });
  std::printf("page /index.html: %zu bytes, policy header %zu bytes, %zu hashes\n", page_size,
              policy_size, provider.page_hashes("/index.html").size());
  std::printf("prepared answer:        %9.3f us\n", answer_time * 1e6);
  std::printf("get(/index.html):       %9.3f us\n", page_get_time * 1e6);
  std::printf("ratio answer / get:     %9.3f\n", answer_time / page_get_time);
  return sink == 0 ? 1 : 0;
}
