// Throughput of a 50 MB body from a server on 127.0.0.1 into a real page: the page's fetch of
// dist/host/http.js (the http service's fetch, fetch_send and fetch_read_body, the body over a
// response channel) read to its end through the response's stream, in the GTK shell under
// Xvfb, beside the same download by curl to /dev/null. The page alternates the two (and their
// order) in one run and the host prints run count, min, median and the ratios.
// Usage: kwenlo_bench_net_fetch [pairs]   (run it under a display; run.sh does)
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/samples.hpp"
#include "harness_support.hpp"
#include "lib/services/net_common/net_plugins.hpp"
#include "support/net/test_server.hpp"

extern char** environ;

namespace kwenlo::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBody = 50u << 20;

// One download by curl to /dev/null, in milliseconds; negative when it failed.
double run_curl(const std::string& url) {
  const auto start = Clock::now();
  std::vector<std::string> args{"curl", "-s", "-o", "/dev/null", url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

std::string page(const std::string& url, int pairs) {
  return fmt::format(R"JS(<!doctype html><html><body><script type="module">
import {{ fetch }} from '/host/http.js';
const call = (cmd, args) => window.__KWENLO_IPC__.invoke(cmd, args);
const intoPage = async () => {{
  const t0 = performance.now();
  const response = await fetch('{}');
  const reader = response.body.getReader();
  let bytes = 0;
  for (;;) {{
    const {{ done, value }} = await reader.read();
    if (done) break;
    bytes += value.byteLength;
  }}
  if (bytes !== {}) throw new Error(`${{bytes}} bytes arrived`);
  return performance.now() - t0;
}};
(async () => {{
  // Which way the channel's bytes take: the engine extension's shared memory or the slower
  // one-time address (when the extension is not loaded).
  const r = {{ curl: [], page: [], sharedMemory: typeof window.__kwenloTakeBytes === 'function' }};
  try {{
    for (let i = 0; i < {}; i++) {{
      if (i % 2 === 0) r.curl.push(await call('curl', {{}}));
      r.page.push(await intoPage());
      if (i % 2 === 1) r.curl.push(await call('curl', {{}}));
    }}
  }} catch (e) {{
    r.error = String(e);
  }}
  await call('report', r);
}})();
</script></body></html>)JS",
                     url, kBody, pairs);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void print_side(const char* what, const Samples& ms) {
  const double mib = static_cast<double>(kBody) / (1 << 20);
  const double low = ms.min();
  const double mid = ms.median();
  std::printf("  %-34s min %8.1f ms  median %8.1f ms  (%6.1f MiB/s at the median)\n", what, low,
              mid, mib / (mid / 1000));
}

int report(const Json& r) {
  if (r.contains("error") || !r["curl"].is_array() || r["curl"].size() != r["page"].size() ||
      r["curl"].empty()) {
    std::fprintf(stderr, "the run failed: %s\n", r.dump().c_str());
    return 1;
  }
  const Samples curl{r["curl"].get<std::vector<double>>()};
  const Samples into_page{r["page"].get<std::vector<double>>()};
  if (std::any_of(curl.values.begin(), curl.values.end(), [](double t) { return t < 0; })) {
    std::fprintf(stderr, "a curl download failed\n");
    return 1;
  }
  Samples ratios;
  for (std::size_t i = 0; i < curl.values.size(); ++i) {
    ratios.values.push_back(into_page.values[i] / curl.values[i]);
  }
  std::printf(
      "50 MiB from 127.0.0.1, %zu alternating runs each; channel bytes through %s:\n",
      curl.values.size(),
      r.value("sharedMemory", false) ? "shared memory (engine extension)" : "the one-time address");
  print_side("curl to /dev/null:", curl);
  print_side("fetch_read_body into the page:", into_page);
  std::printf("  time ratio page/curl per pair:     min %8.2f     median %8.2f\n", ratios.min(),
              ratios.median());
  double load[3] = {};
  if (getloadavg(load, 3) == 3) {
    std::printf("  load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  }
  return 0;
}

int run(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<char> body(kBody);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
  testing::TestServer server;
  server.handle("/big", [&](SoupServerMessage* m) {
    soup_server_message_set_status(m, 200, nullptr);
    soup_server_message_set_response(m, "application/octet-stream", SOUP_MEMORY_STATIC, body.data(),
                                     body.size());
  });
  const std::string url = server.url("/big");
  const std::string html = page(url, pairs);
  int status = 1;

  shell::HostBuilder description;
  description.host_add_plugin(services::net_plugins().http);
  description.host_set_command_dispatcher([&](shell::App& app, shell::CommandCall& call) {
    if (call.name == "curl") {
      auto resolver = std::make_shared<shell::Resolver>(std::move(call.resolver));
      app.spawn_async_task([resolver, url] { resolver->respond(Json(run_curl(url))); });
    } else if (call.name == "report") {
      status = report(std::get<Json>(call.args));
      command_respond(call, nullptr);
      app.exit(0);
    } else {
      return false;
    }
    return true;
  });
  description.host_register_async_scheme(
      "bench", [&](shell::App&, shell::SchemeRequest request, shell::SchemeResponder responder) {
        const std::string prefix = "bench://localhost/host/";
        std::string text;
        std::string type = "text/html; charset=utf-8";
        if (request.uri.starts_with(prefix) && request.uri.ends_with(".js") &&
            request.uri.find("..") == std::string::npos) {
          text = read_file(std::string(KWENLO_SOURCE_DIR) + "/dist/host/" +
                           request.uri.substr(prefix.size()));
          type = "text/javascript";
        } else {
          text = html;
        }
        responder.respond({.status = text.empty() ? 404 : 200,
                           .headers = {{"Content-Type", type}},
                           .body = {text.begin(), text.end()}});
      });

  shell::CapabilityTable table;
  for (std::string command :
       {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}) {
    table.allowed_commands["plugin:http|" + command] = {
        shell::CommandGrant{.local = true, .windows = {{"*"}}, .webviews = {{"*"}}, .scope_id = 1}};
  }
  table.command_scopes[1] = {.allow = {Json{{"url", "http://127.0.0.1/**"}}}, .deny = {}};
  shell::WindowConfig window;
  window.title = "Fetch benchmark";
  window.url = "bench://localhost/index.html";
  const int loop =
      guitest::build_and_run(argc, argv, std::move(description),
                             guitest::make_context({window}, std::move(table)), {}, 600);
  return loop != 0 ? loop : status;
}

}  // namespace
}  // namespace kwenlo::bench

int main(int argc, char** argv) {
  return kwenlo::bench::run(argc, argv);
}
