// Throughput of a 50 MiB body from Debian's nginx on 127.0.0.1 (over TLS, HTTP/1.1 and HTTP/2)
// into a real page: the page's fetch of dist/host/http.js (the http service's fetch,
// fetch_send and fetch_read_body, the body over a response channel) read to its end through the
// response's stream, in the GTK shell under Xvfb. Beside it, in the same run and in rotating
// order, the same download by `curl -o /dev/null` (a process, timed whole), and in the host (a
// call each) by the host's HTTP client without the page (read in the chunks the page's body
// is read in), by libcurl alone, the page's own transport, and by libsoup alone with 1 MiB reads.
// The host prints runs, min and median of each side, the ratios per round and the load.
// Usage: kwenlo_bench_net_fetch [rounds]   (run it under a display; with_xvfb.sh does)
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "../common/samples.hpp"
#include "curl_alone.hpp"
#include "harness_support.hpp"
#include "lib/services/http/http_service.hpp"
#include "lib/services/net_common/net_plugins.hpp"
#include "soup_alone.hpp"
#include "support/net/nginx_server.hpp"
#include "support/net/tls_trust.hpp"

// Benchmarks a 50 MiB TLS download from a local nginx into a page against four peers. run() writes
// the file, builds the page and registers commands. The page does HTTP/1.1 and then HTTP/2: it
// warms every side once, then times rounds in rotating order. It gets each peer's time from the
// host through the curl, client and alone commands, which run on async tasks and answer with
// milliseconds or -1. Its last command, report, prints the statistics, sets the exit status and
// closes the app.
extern char** environ;

namespace kwenlo::bench {
namespace {

using Clock = std::chrono::steady_clock;
// 50 << 20 is 52,428,800 bytes; every side must receive exactly this many for its time to count.
constexpr std::size_t kBody = 50u << 20;

// One download by curl to /dev/null, in milliseconds; negative when it failed.
double run_curl(const std::string& url, const std::string& ca, bool http2) {
  // The clock starts before the spawn, so process start-up and TLS setup are part of the time.
  const auto start = Clock::now();
  std::vector<std::string> args{
      "curl", "-s", "--cacert", ca, http2 ? "--http2" : "--http1.1", "-o", "/dev/null", url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp finds curl on PATH and hands it this process's environment; a spawn failure
  // returns -1 without waiting.
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // A non-zero exit or a death by signal gives -1.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// One download through the host's HTTP client on `loop`, read as the page's body is (chunks of
// the service's size), in milliseconds; negative when it failed.
double client_download(net::NetLoop& loop, const std::string& url, std::size_t bytes) {
  const auto start = Clock::now();
  auto transfer = net::HttpTransfer::start(loop, {.url = url}, nullptr);
  std::promise<bool> head;
  transfer->head([&](Result<net::HttpHead> h) { head.set_value(h.has_value()); });
  // The caller blocks here until the head callback has run; a failed head ends the download before
  // any read.
  if (!head.get_future().get()) return -1;
  std::size_t total = 0;
  for (;;) {
    std::promise<std::optional<std::size_t>> next;
    transfer->read(services::HttpService::kChunkBytes, [&](const Result<net::Bytes>& chunk) {
      next.set_value(chunk ? std::optional<std::size_t>(chunk->size()) : std::nullopt);
    });
    const auto size = next.get_future().get();
    // Each pass asks for one chunk and waits for it: an error gives -1, an empty chunk marks the
    // end.
    if (!size) return -1;
    if (*size == 0) break;
    total += *size;
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return total == bytes ? ms : -1;
}

std::string page(const std::string& h1, const std::string& h2, int rounds) {
  // The placeholders take, in order, kBody, the HTTP/1.1 URL, the HTTP/2 URL and rounds; doubled
  // braces are literal JavaScript braces. With five sides, round 0 runs curl first, round 1 client
  // first and so on, so each side leads once every five rounds. Any thrown error, such as a short
  // page body, still reaches report as r.error.
  return fmt::format(R"JS(<!doctype html><html><body><script type="module">
import {{ fetch }} from '/host/http.js';
const call = (cmd, args) => window.__KWENLO_IPC__.invoke(cmd, args);
const intoPage = async (url) => {{
  const t0 = performance.now();
  const response = await fetch(url);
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
  const r = {{ sharedMemory: typeof window.__kwenloTakeBytes === 'function' }};
  try {{
    for (const [name, url] of [['HTTP/1.1', '{}'], ['HTTP/2', '{}']]) {{
      const side = r[name] = {{ curl: [], libcurl: [], libsoup: [], client: [], page: [] }};
      const sides = {{
        curl: () => call('curl', {{ http2: name === 'HTTP/2' }}),
        client: () => call('client', {{ url }}),
        libcurl: () => call('alone', {{ url, library: 'libcurl' }}),
        libsoup: () => call('alone', {{ url, library: 'libsoup' }}),
        page: () => intoPage(url),
      }};
      // A first download of each warms the connections and caches; it is not counted.
      for (const run of Object.values(sides)) await run();
      const order = Object.keys(sides);
      for (let i = 0; i < {}; i++) {{
        for (let k = 0; k < order.length; k++) {{
          const which = order[(i + k) % order.length];
          side[which].push(await sides[which]());
        }}
      }}
    }}
  }} catch (e) {{
    r.error = String(e);
  }}
  await call('report', r);
}})();
</script></body></html>)JS",
                     kBody, h1, h2, rounds);
}

// An unreadable file yields an empty string, which the scheme answers with 404.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void print_side(const char* what, const Samples& ms) {
  // Throughput at the median: a 250 ms median gives 50 / 0.25 = 200 MiB/s.
  const double mib = static_cast<double>(kBody) / (1 << 20);
  std::printf("  %-36s min %8.1f ms  median %8.1f ms  (%6.1f MiB/s at the median)\n", what,
              ms.min(), ms.median(), mib / (ms.median() / 1000));
}

void print_ratio(const char* what, const Samples& page, const Samples& peer) {
  // Pairs the page's i-th time with the peer's i-th time, both from the same round, since each
  // array holds one entry per round; a page run of 300 ms against 250 ms gives 1.2.
  Samples ratios;
  for (std::size_t i = 0; i < page.values.size(); ++i) {
    ratios.values.push_back(page.values[i] / peer.values[i]);
  }
  std::printf("  %-36s min %8.2f     median %8.2f\n", what, ratios.min(), ratios.median());
}

int report(const Json& r) {
  // An error from the page ends the run with status 1 before any sample is read.
  if (r.contains("error")) {
    std::fprintf(stderr, "the run failed: %s\n", r.dump().c_str());
    return 1;
  }
  for (const char* name : {"HTTP/1.1", "HTTP/2"}) {
    const Json& side = r[name];
    const Samples curl{side["curl"].get<std::vector<double>>()};
    const Samples libcurl{side["libcurl"].get<std::vector<double>>()};
    const Samples libsoup{side["libsoup"].get<std::vector<double>>()};
    const Samples client{side["client"].get<std::vector<double>>()};
    const Samples into_page{side["page"].get<std::vector<double>>()};
    // Only peers are checked for -1: a page run either returns a time or throws, which arrives as
    // error.
    for (const Samples* s : {&curl, &libcurl, &libsoup, &client}) {
      if (std::any_of(s->values.begin(), s->values.end(), [](double t) { return t < 0; })) {
        std::fprintf(stderr, "a peer's download failed (%s)\n", name);
        return 1;
      }
    }
    // The round count is taken from the curl samples.
    std::printf(
        "50 MiB from nginx on 127.0.0.1 over TLS, %s, %zu rounds (rotating order); "
        "channel bytes through %s:\n",
        name, curl.values.size(),
        r.value("sharedMemory", false) ? "shared memory (engine extension)"
                                       : "the one-time address");
    print_side("curl -o /dev/null (process):", curl);
    print_side("libcurl alone (call):", libcurl);
    print_side("libsoup alone, 1 MiB reads (call):", libsoup);
    print_side("host client, no page (call):", client);
    print_side("fetch_read_body into the page (call):", into_page);
    print_ratio("ratio page/curl per round:", into_page, curl);
    print_ratio("ratio page/libcurl alone per round:", into_page, libcurl);
    print_ratio("ratio page/libsoup alone per round:", into_page, libsoup);
    print_ratio("ratio host client/libcurl alone:", client, libcurl);
  }
  double load[3] = {};
  // The 1-, 5- and 15-minute load averages, printed only when all three are read.
  if (getloadavg(load, 3) == 3)
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}

int run(int argc, char** argv) {
  // Defaults to 5 rounds; a value that is not a number parses as 0 and is raised to 1.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing::NginxServer nginx("location / { }\n");
  {
    std::ofstream big(nginx.root() / "big", std::ios::binary);
    std::vector<char> body(kBody);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
    big.write(body.data(), static_cast<std::streamsize>(body.size()));
  }
  const std::string ca = nginx.cert_pem().string();
  const std::string h1 = nginx.h1_url("/big");
  const std::string h2 = nginx.h2_url("/big");
  const std::string html = page(h1, h2, rounds);
  SoupAlone soup_alone(ca);
  CurlAlone curl_alone(nginx.cert_pem());
  auto loop = std::make_shared<net::NetLoop>();
  // The loop is shared by the http plugin and the client side, and trusts only the nginx
  // certificate.
  test_only::TlsTrustForTests::trust_only(*loop, nginx.cert_pem());
  // Stays 1 unless a report arrives and succeeds.
  int status = 1;

  shell::HostBuilder description;
  description.host_add_plugin(services::net_plugins(loop).http);
  // Each peer's resolver moves into a shared_ptr so the copied task can own it, and the work runs
  // on an async task so the dispatcher returns at once; unknown commands return false.
  description.host_set_command_dispatcher([&](shell::App& app, shell::CommandCall& call) {
    const Json args = std::get<Json>(call.args);
    if (call.name == "curl") {
      auto resolver = std::make_shared<shell::Resolver>(std::move(call.resolver));
      const std::string url = args.value("http2", false) ? h2 : h1;
      const bool http2 = args.value("http2", false);
      app.spawn_async_task(
          [resolver, url, ca, http2] { resolver->respond(Json(run_curl(url, ca, http2))); });
    } else if (call.name == "alone") {
      auto resolver = std::make_shared<shell::Resolver>(std::move(call.resolver));
      const std::string url = args.value("url", "");
      const bool soup = args.value("library", "") == "libsoup";
      app.spawn_async_task([resolver, url, soup, &soup_alone, &curl_alone] {
        resolver->respond(
            Json(soup ? soup_alone.download(url, kBody) : curl_alone.download(url, kBody)));
      });
    } else if (call.name == "client") {
      auto resolver = std::make_shared<shell::Resolver>(std::move(call.resolver));
      const std::string url = args.value("url", "");
      app.spawn_async_task(
          [resolver, url, loop] { resolver->respond(Json(client_download(*loop, url, kBody))); });
    } else if (call.name == "report") {
      // report answers the page, then ends the app loop; its status becomes the program's unless
      // the loop itself fails.
      status = report(args);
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
  guitest::grant(table, "http",
                 {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"},
                 1);
  table.command_scopes[1] = {.allow = {Json{{"url", "https://127.0.0.1/**"}}}, .deny = {}};
  shell::WindowConfig window;
  window.title = "Fetch benchmark";
  window.url = "bench://localhost/index.html";
  const int loop_status =
      guitest::build_and_run(argc, argv, std::move(description),
                             guitest::make_context({window}, std::move(table)), {}, 1200);
  // A non-zero loop status takes precedence over the report's.
  return loop_status != 0 ? loop_status : status;
}

}  // namespace
}  // namespace kwenlo::bench

int main(int argc, char** argv) {
  return kwenlo::bench::run(argc, argv);
}
