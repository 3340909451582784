// Bytes from the page to the host, against peers measured in the same run.
//
//   page_bytes --fs-shell | --fs-peer      10 MiB written through the fs service / POSTed by a
//                                          bare page to its own scheme and written the same way
//   page_bytes --ws-shell URL              16 MiB binary frames through the websocket service
//   page_bytes --summarize FILE            ratios of the alternating runs: count, min, median
// run.sh runs the sides alternately under one Xvfb, the python3-websockets client beside them.
#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "../common/samples.hpp"
#include "page_bytes.hpp"
#include "platform/shell/scheme.hpp"

namespace kwenlo::bench {

// Both sides fill the same bytes: byte i is (i * 131 + (i >> 9)) & 255, so byte 1 is 131 and byte
// 512 is (67072 + 1) & 255 = 1.
std::string page_data_js(std::size_t size) {
  return fmt::format(
      "const data = new Uint8Array({});\n"
      "for (let i = 0; i < data.length; ++i) data[i] = (i * 131 + (i >> 9)) & 255;\n",
      size);
}

void print_run(const std::string& bench, const std::string& side, const Json& ms) {
  // One JSON line per run on stdout, the lines summarize reads back.
  std::cout << Json{{"bench", bench}, {"side", side}, {"ms", ms}}.dump() << std::endl;
}

void on_report(shell::HostBuilder& description, const std::string& bench, int& status) {
  // Handles only report: durations are printed and set status to 0, anything else goes to stderr,
  // and either way the call is answered and the app exits.
  description.host_set_command_dispatcher(
      [bench, &status](shell::App& app, shell::CommandCall& call) {
        if (call.name != "report") return false;
        const Json& args = std::get<Json>(call.args);
        if (args.contains("ms")) {
          print_run(bench, "shell", args["ms"]);
          status = 0;
        } else {
          std::cerr << bench << " shell: " << args.dump() << "\n";
        }
        command_respond(call, nullptr);
        app.exit(0);
        return true;
      });
}

void serve_page_and_modules(shell::HostBuilder& description, const std::string& scheme,
                            const std::string& page) {
  description.host_register_async_scheme(
      scheme,
      [scheme, page](shell::App&, shell::SchemeRequest request, shell::SchemeResponder responder) {
        const std::string prefix = scheme + "://localhost/host/";
        std::string text = page;
        std::string type = "text/html; charset=utf-8";
        // Only .js paths under /host/ without '..' come from dist/host; a missing module reads
        // empty and gets 404, and every other URI gets the page.
        if (request.uri.starts_with(prefix) && request.uri.ends_with(".js") &&
            request.uri.find("..") == std::string::npos) {
          std::ifstream in(std::string(KWENLO_SOURCE_DIR) + "/dist/host/" +
                           request.uri.substr(prefix.size()));
          std::ostringstream read;
          read << in.rdbuf();
          text = read.str();
          type = "text/javascript";
        }
        responder.respond({.status = text.empty() ? 404 : 200,
                           .headers = {{"Content-Type", type}},
                           .body = {text.begin(), text.end()}});
      });
}

namespace {

// The median of each run's timed sends.
double run_median(const Json& run) {
  return Samples{run["ms"].get<std::vector<double>>()}.median();
}

int summarize(const char* path) {
  std::ifstream in(path);
  // bench → side → runs, in order.
  std::map<std::string, std::map<std::string, std::vector<Json>>> runs;
  // Lines that are not objects with a non-empty ms array are skipped, so other output in the file
  // is ignored.
  for (std::string line; std::getline(in, line);) {
    Json run = Json::parse(line, nullptr, false);
    if (!run.is_object() || !run.contains("ms") || !run["ms"].is_array() || run["ms"].empty()) {
      continue;
    }
    // Runs keep their file order within each bench and side.
    runs[run["bench"]][run["side"]].push_back(run);
  }
  const std::map<std::string, std::string> titles = {
      {"fs", "10 MiB fs write (program / bare page POSTing to its scheme)"},
      {"ws", "16 MiB binary WebSocket send (program / python3-websockets client)"}};
  int status = 0;
  for (const auto& [bench, title] : titles) {
    auto& sides = runs[bench];
    // The i-th shell run pairs with the i-th peer run; with 5 shell and 4 peer runs, 4 pairs are
    // made and the fifth shell run is left out.
    const std::size_t pairs = std::min(sides["shell"].size(), sides["peer"].size());
    // Each titled bench needs a pair, so a file holding only fs runs ends with status 1.
    if (pairs == 0) {
      std::cout << title << ": no complete pair\n";
      status = 1;
      continue;
    }
    Samples ratio, shell_ms, peer_ms;
    for (std::size_t i = 0; i < pairs; ++i) {
      shell_ms.values.push_back(run_median(sides["shell"][i]));
      peer_ms.values.push_back(run_median(sides["peer"][i]));
      // A shell median of 120 ms against a peer median of 100 ms gives 1.2.
      ratio.values.push_back(shell_ms.values.back() / peer_ms.values.back());
    }
    std::cout << fmt::format(
        "{}\n  runs {}  ratio min {:.3f}  median {:.3f}  (program median {:.1f} ms, peer median "
        "{:.1f} ms)\n",
        title, pairs, ratio.min(), ratio.median(), shell_ms.median(), peer_ms.median());
  }
  return status;
}

}  // namespace
}  // namespace kwenlo::bench

int main(int argc, char** argv) {
  using namespace kwenlo::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  // Only argv[0] is passed on, so the mode flag is not handed to the window harness or GTK.
  if (mode == "--fs-shell") return run_fs_shell(1, argv);
  if (mode == "--fs-peer") return run_fs_peer(1, argv);
  // --ws-shell also takes the URL in argv[2].
  if (mode == "--ws-shell" && argc > 2) return run_ws_shell(1, argv, argv[2]);
  if (mode == "--summarize" && argc > 2) return summarize(argv[2]);
  std::cerr << "usage: page_bytes --fs-shell | --fs-peer | --ws-shell URL | --summarize FILE\n";
  return 2;
}
