// 16 MiB binary frames from the page to a server on 127.0.0.1 through the program's websocket
// service (dist/host/websocket.js `send`). The server answers each frame with its length; the
// page times a send until that answer. The python3-websockets client (ws_client.py) does the
// same against the same server.
#include <fmt/format.h>


#include "harness_support.hpp"
#include "lib/services/net_common/net_plugins.hpp"
#include "page_bytes.hpp"

namespace kwenlo::bench {

int run_ws_shell(int argc, char** argv, const std::string& url) {
  const std::string page =
      "<!doctype html><html><body><script type=\"module\">\n"
      "import WebSocket from '/host/websocket.js';\n" +
      page_data_js(kFrameBytes) +
      fmt::format(R"JS(
const call = (c, a) => window.__KWENLO_IPC__.invoke(c, a);
const run = async () => {{
  const ws = await WebSocket.connect('{url}', {{ maxMessageSize: 64 << 20 }});
  let answered = null;
  ws.addListener((m) => {{ if (m.type === 'Text' && answered) answered(m.data); }});
  const ms = [];
  for (let i = 0; i < {warm} + {timed}; ++i) {{
    const t0 = performance.now();
    const answer = new Promise((resolve) => {{ answered = resolve; }});
    await ws.send(data);
    if (Number(await answer) !== data.length) throw new Error('the server got another length');
    if (i >= {warm}) ms.push(performance.now() - t0);
  }}
  await ws.close();
  return ms;
}};
run().then((ms) => call('report', {{ ms }}), (e) => call('report', {{ error: String(e) }}));
</script></body></html>)JS",
                  fmt::arg("url", url), fmt::arg("warm", kWarmRuns), fmt::arg("timed", kTimedRuns));
  shell::HostBuilder description;
  description.host_add_plugin(services::net_plugins().websocket);
  int status = 1;
  on_report(description, "ws", status);
  serve_page_and_modules(description, "bench", page);
  shell::CapabilityTable table;
  for (std::string command : {"connect", "send"}) {
    table.allowed_commands["plugin:websocket|" + command] = {
        shell::CommandGrant{.local = true, .windows = {{"*"}}, .webviews = {{"*"}}, .scope_id = 1}};
  }
  table.command_scopes[1] = {.allow = {Json{{"url", "ws://127.0.0.1/**"}}}, .deny = {}};
  shell::WindowConfig window;
  window.title = "WebSocket send benchmark";
  window.url = "bench://localhost/index.html";
  const int loop =
      guitest::build_and_run(argc, argv, std::move(description),
                             guitest::make_context({window}, std::move(table)), {}, 300);
  return loop != 0 ? loop : status;
}

}  // namespace kwenlo::bench
