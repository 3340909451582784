// Round trips of a 100-byte text message through a WebSocket to an echo server on 127.0.0.1
// (python3-websockets), one message at a time: the host's WebSocket (dist/host/websocket.js,
// the websocket service) against the engine's own WebSocket in a bare GTK3 + WebKitGTK page to
// the same server, the page author's alternative. Each run prints one JSON line: p50 and p99
// over 1,000 messages (after 100 unmeasured ones), and their mean timed in the page with
// performance.now(). The engine rounds performance.now() to whole milliseconds, too coarse for
// one round trip, so the quantiles come from the server's clock: the gaps between the
// messages' arrivals, each one round trip as the server sees it.
//
//   ws_bench --shell URL | --peer URL   one run
//   ws_bench --summarize FILE           ratios of alternating runs: count, min, median
// run.sh starts the server and runs both alternately under one Xvfb.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>

#include "../common/bare_window.hpp"
#include "../common/samples.hpp"
#include "harness_support.hpp"
#include "lib/services/net_common/net_plugins.hpp"

namespace kwenlo::bench {
namespace {

// These are the messages sent before the timed ones; after them the page sends "reset", and at the
// end it sends "stats" and merges the JSON in that answer into its figures.
constexpr int kWarmUp = 100;
constexpr int kMessages = 1000;

// The workload: `open_js` defines `open()`, resolving to {send(text), next()}; `report_js`
// defines `report(figures)`.
std::string page(const std::string& open_js, const std::string& report_js) {
  // Doubled braces are literal JavaScript braces in `fmt` syntax. `roundTrip` asks for the next
  // message before it sends, and every send is awaited, so only one message is in flight at a
  // time. `mean_ms` is the timed span divided by the count: 1,000 messages in 250 ms give 0.25.
  // Any failure, whether in `open`, from a differing echo or from unparsable stats, is stored in
  // `r.error`, and `report` still runs.
  return fmt::format(R"HTML(<!doctype html><html><body><script type="module">
{open_js}
{report_js}
(async () => {{
  const r = {{}};
  try {{
    const ws = await open();
    const roundTrip = async (text) => {{
      const echoed = ws.next();
      ws.send(text);
      return echoed;
    }};
    const text = 'x'.repeat(100);
    for (let i = 0; i < {warm}; i++) await roundTrip(text);
    await roundTrip('reset');
    const t0 = performance.now();
    for (let i = 0; i < {count}; i++) {{
      if ((await roundTrip(text)) !== text) throw new Error('the echo differs');
    }}
    r.mean_ms = (performance.now() - t0) / {count};
    Object.assign(r, JSON.parse(await roundTrip('stats')));
  }} catch (e) {{
    r.error = String(e);
  }}
  await report(r);
}})();
</script></body></html>)HTML",
                     fmt::arg("open_js", open_js), fmt::arg("report_js", report_js),
                     fmt::arg("warm", kWarmUp), fmt::arg("count", kMessages));
}

// Incoming messages, taken one at a time in arrival order.
constexpr const char* kQueueJs = R"JS(
const queue = () => {
  const arrived = [];
  const waiting = [];
  return {
    put: (m) => (waiting.length ? waiting.shift()(m) : arrived.push(m)),
    take: () => (arrived.length ? Promise.resolve(arrived.shift())
      : new Promise((resolve) => waiting.push(resolve))),
  };
};
)JS";

// Adds "side" to a copy of the figures, replacing any "side" they already hold. `std::endl`
// flushes, so the line is written out before the loop ends the process.
void print_run(const std::string& side, const Json& figures) {
  Json out = figures;
  out["side"] = side;
  std::cout << out.dump() << std::endl;
}

// --- The host's WebSocket -------------------------------------------------------------------

int run_shell(int argc, char** argv, const std::string& url) {
  // In the host variant, every message the listener receives is queued, and `next` takes messages
  // in arrival order.
  const std::string html = page(fmt::format(R"JS(import WebSocket from '/host/websocket.js';
{}
const open = async () => {{
  const messages = queue();
  const ws = await WebSocket.connect('{}');
  ws.addListener((m) => messages.put(m.data));
  return {{ send: (text) => ws.send(text), next: messages.take }};
}};)JS",
                                            kQueueJs, url),
                                "const report = (r) => window.__KWENLO_IPC__.invoke('report', r);");
  // If the page never reports, the status stays 1.
  int status = 1;
  shell::HostBuilder description;
  description.host_add_plugin(services::net_plugins().websocket);
  // The dispatcher handles only "report" and returns false for every other command name. A report
  // counts as a success only when its figures have no "error" key. Exiting the app with 0 ends the
  // loop, so the exit code comes from `status`.
  description.host_set_command_dispatcher([&](shell::App& app, shell::CommandCall& call) {
    if (call.name != "report") return false;
    const Json figures = std::get<Json>(call.args);
    print_run("shell", figures);
    status = figures.contains("error") ? 1 : 0;
    command_respond(call, nullptr);
    app.exit(0);
    return true;
  });
  description.host_register_async_scheme("bench", [&](shell::App&, shell::SchemeRequest request,
                                                      shell::SchemeResponder responder) {
    std::string text = html;
    std::string type = "text/html; charset=utf-8";
    if (request.uri == "bench://localhost/host/websocket.js" ||
        request.uri == "bench://localhost/host/core.js") {
      std::ifstream in(std::string(KWENLO_SOURCE_DIR) + "/dist" +
                       request.uri.substr(std::string("bench://localhost").size()));
      text.assign(std::istreambuf_iterator<char>(in), {});
      type = "text/javascript";
    }
    responder.respond(
        {.status = 200, .headers = {{"Content-Type", type}}, .body = {text.begin(), text.end()}});
  });
  shell::CapabilityTable table;
  guitest::grant(table, "websocket", {"connect", "send"}, 7);
  table.command_scopes[7] = {.allow = {Json{{"url", "ws://127.0.0.1/**"}}}, .deny = {}};
  shell::WindowConfig window;
  window.title = "WebSocket benchmark";
  window.url = "bench://localhost/index.html";
  const int loop =
      guitest::build_and_run(argc, argv, std::move(description),
                             guitest::make_context({window}, std::move(table)), {}, 120);
  // A nonzero result from the loop takes precedence; otherwise the result is the report's status.
  return loop != 0 ? loop : status;
}

// --- The engine's own WebSocket in a bare page ------------------------------------------------

struct Peer {
  std::string html;
  // The status stays 3 when no report arrives, which keeps it apart from 1 (a report with an
  // error) and from the usage exit code 2.
  int status = 3;
};

// `value` is the JSON text the page posted. Parsing without exceptions turns bad text into a
// discarded value, which fails `is_object` and so gives status 1. Replying with null resolves the
// page's `postMessage` promise. Returning `TRUE` tells WebKit the reply has been given.
gboolean on_report(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto& peer = *static_cast<Peer*>(data);
  // `jsc_value_to_string` returns a newly allocated string, which `g_free` releases.
  char* text = jsc_value_to_string(value);
  const Json figures = Json::parse(text, nullptr, false);
  g_free(text);
  print_run("peer", figures);
  peer.status = figures.is_object() && !figures.contains("error") ? 0 : 1;
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  gtk_main_quit();
  return TRUE;
}

int run_peer(int argc, char** argv, const std::string& url) {
  // `gtk_init` must run before any GTK or WebKit call.
  gtk_init(&argc, &argv);
  Peer peer;
  peer.html = page(fmt::format(R"JS({}
const open = () => new Promise((resolve, reject) => {{
  const messages = queue();
  const ws = new WebSocket('{}');
  ws.onmessage = (event) => messages.put(event.data);
  ws.onerror = () => reject(new Error('the WebSocket failed'));
  ws.onopen = () => resolve({{ send: (text) => ws.send(text), next: messages.take }});
}});)JS",
                               kQueueJs, url),
                   "const report = (r) => window.webkit.messageHandlers.report"
                   ".postMessage(JSON.stringify(r));");
  // Every bench address gets the page. `g_bytes_new` copies the text, and the stream keeps its own
  // reference to the bytes, so both local references are dropped once the request is finished.
  // `peer` outlives the window because it lives until `run_peer` returns.
  webkit_web_context_register_uri_scheme(
      webkit_web_context_get_default(), "bench",
      [](WebKitURISchemeRequest* request, gpointer data) {
        const std::string& html = static_cast<Peer*>(data)->html;
        GBytes* bytes = g_bytes_new(html.data(), html.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(html.size()),
                                         "text/html");
        g_object_unref(stream);
        g_bytes_unref(bytes);
      },
      &peer, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registering "report" in the default script world makes `window.webkit.messageHandlers.report`
  // available to the page, and its `postMessage` returns a promise that `on_report` answers.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "report",
                                                                         nullptr);
  // The "::report" detail connects `on_report` only to messages sent to that handler.
  g_signal_connect(content, "script-message-with-reply-received::report", G_CALLBACK(on_report),
                   &peer);
  run_bare_window("bench://localhost/index.html", content, 120);
  return peer.status;
}

// --- Summary ----------------------------------------------------------------------------------

int summarize(const char* path) {
  // Lines that are not objects, that carry an error, or that lack "p50_ms" are printed as skipped.
  std::ifstream in(path);
  std::map<std::string, std::vector<Json>> runs;
  for (std::string line; std::getline(in, line);) {
    Json run = Json::parse(line, nullptr, false);
    if (!run.is_object() || run.contains("error") || !run.contains("p50_ms")) {
      std::cout << "skipped: " << line << "\n";
      continue;
    }
    runs[run["side"].get<std::string>()].push_back(run);
  }
  // Runs are paired by order within each side, and runs beyond the shorter side are dropped: 5
  // shell lines and 4 peer lines make 4 pairs. With no pair the function returns 1.
  const auto& shell_runs = runs["shell"];
  const auto& peer_runs = runs["peer"];
  const std::size_t pairs = std::min(shell_runs.size(), peer_runs.size());
  if (pairs == 0) return 1;
  std::cout << fmt::format(
      "WebSocket round trip of a 100-byte text, {} messages a run, {} alternating pairs:\n",
      kMessages, pairs);
  // Each pair gives a ratio of host to engine: a p50 of 0.30 ms against 0.20 ms gives 1.50.
  for (const char* key : {"p50_ms", "p99_ms", "mean_ms"}) {
    Samples host;
    Samples engine;
    Samples ratio;
    for (std::size_t i = 0; i < pairs; ++i) {
      host.values.push_back(shell_runs[i][key].get<double>());
      engine.values.push_back(peer_runs[i][key].get<double>());
      ratio.values.push_back(host.values.back() / engine.values.back());
    }
    std::cout << fmt::format(
        "  {}: host min {:.3f} median {:.3f} ms; engine's own min {:.3f} median {:.3f} ms; "
        "ratio host/engine min {:.2f} median {:.2f}\n",
        key, host.min(), host.median(), engine.min(), engine.median(), ratio.min(), ratio.median());
  }
  return 0;
}

}  // namespace
}  // namespace kwenlo::bench

int main(int argc, char** argv) {
  using namespace kwenlo::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  // Only `argv[0]` is passed on (`argc` is 1), so the URL is not read as an option by
  // `build_and_run` or `gtk_init`.
  if (mode == "--shell" && argc > 2) return run_shell(1, argv, argv[2]);
  if (mode == "--peer" && argc > 2) return run_peer(1, argv, argv[2]);
  if (mode == "--summarize" && argc > 2) return summarize(argv[2]);
  std::cerr << "usage: ws_bench --shell URL | --peer URL | --summarize FILE\n";
  return 2;
}
