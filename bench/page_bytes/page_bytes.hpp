#pragma once
// The sides of the page-bytes benchmark. Each run prints one JSON line: {"bench", "side",
// "ms": [timed runs]}; --summarize pairs the lines up in order.
#include <string>

#include "platform/base/result.hpp"
#include "platform/shell/host.hpp"

namespace kwenlo::bench {

inline constexpr std::size_t kFileBytes = 10u << 20;
inline constexpr std::size_t kFrameBytes = 16u << 20;
inline constexpr int kWarmRuns = 2;
inline constexpr int kTimedRuns = 8;

// The page's bytes, the same on every side: `const data = new Uint8Array(size)` filled.
std::string page_data_js(std::size_t size);

// One JSON line of figures on standard output.
void print_run(const std::string& bench, const std::string& side, const Json& ms);

// Answers the page's "report" call: prints its run under `bench` as the program's side (status
// 0) or its error (status stays 1), then ends the loop.
void on_report(shell::HostBuilder& description, const std::string& bench, int& status);

// Serves "/host/*.js" from the source tree and `page` for every other path of the scheme.
void serve_page_and_modules(shell::HostBuilder& description, const std::string& scheme,
                            const std::string& page);

int run_fs_shell(int argc, char** argv);
int run_fs_peer(int argc, char** argv);
int run_ws_shell(int argc, char** argv, const std::string& url);

}  // namespace kwenlo::bench
