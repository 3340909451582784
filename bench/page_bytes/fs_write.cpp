// 10 MiB from the page into a file: through the program's fs service (dist/host/fs.js
// `writeFile`), and by a bare GTK3 + WebKitGTK page that POSTs the same bytes to its own custom
// scheme, whose handler reads the body and writes it the same way (beneath the cache folder,
// temporary file, fsync, rename). Both pages time their calls.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <span>
#include <thread>

#include "../common/bare_window.hpp"
#include "harness_support.hpp"
#include "lib/services/plugins.hpp"
#include "page_bytes.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/fs/file_ops.hpp"
#include "platform/paths/directories.hpp"

namespace kwenlo::bench {
namespace {

// The identifier under which paths::resolve_directory finds the cache folder that holds the peer's
// bench.bin.
constexpr const char* kIdentifier = "io.kwenlo.guitest";

// The page loop both sides run: `write()` resolves once the file is written.
std::string timed_writes_js() {
  // With kWarmRuns of 2 and kTimedRuns of 10, the loop writes 12 times and returns the last 10
  // durations, each from before the call to its resolution.
  return fmt::format(R"JS(
  const ms = [];
  for (let i = 0; i < {warm} + {timed}; ++i) {{
    const t0 = performance.now();
    await write();
    if (i >= {warm}) ms.push(performance.now() - t0);
  }}
  return ms;
)JS",
                     fmt::arg("warm", kWarmRuns), fmt::arg("timed", kTimedRuns));
}

std::filesystem::path cache_folder() {
  // An unresolvable folder yields an empty path; create_directories throws if the folder cannot be
  // made.
  auto folder = paths::resolve_directory(paths::BaseDirectory::AppCache, kIdentifier);
  if (!folder) return {};
  std::filesystem::create_directories(*folder);
  return *folder;
}

}  // namespace

int run_fs_shell(int argc, char** argv) {
  // Exits with 2 when there is no cache folder to write into.
  if (cache_folder().empty()) return 2;
  // The page fills data, times writeFile into AppCache, and reports either the durations or the
  // error text.
  const std::string page =
      "<!doctype html><html><body><script type=\"module\">\n"
      "import { writeFile, BaseDirectory } from '/host/fs.js';\n" +
      page_data_js(kFileBytes) +
      "const write = () => writeFile('bench.bin', data, { baseDir: "
      "BaseDirectory.AppCache });\n"
      "const run = async () => {" +
      timed_writes_js() +
      "};\n"
      "const call = (c, a) => window.__KWENLO_IPC__.invoke(c, a);\n"
      "run().then((ms) => call('report', { ms }), (e) => call('report', { "
      "error: String(e) }));\n</script></body></html>";
  shell::HostBuilder description;
  // The fs service is offered with write_file as its only command.
  description.host_add_plugin(
      services::with_parts(shell::Plugin{"fs", {"write_file"}}, services::fs_service()));
  int status = 1;
  // status becomes 0 only when the report carries durations.
  on_report(description, "fs", status);
  serve_page_and_modules(description, "bench", page);
  shell::CapabilityTable table;
  // Every window and webview may call write_file, and only paths under $APPCACHE are allowed.
  table.allowed_commands["plugin:fs|write_file"] = {
      shell::CommandGrant{.local = true, .windows = {{"*"}}, .webviews = {{"*"}}}};
  table.global_scopes["fs"] = {.allow = {Json{{"path", "$APPCACHE/**"}}}, .deny = {}};
  shell::WindowConfig window;
  window.title = "fs write benchmark";
  window.url = "bench://localhost/index.html";
  const int loop =
      guitest::build_and_run(argc, argv, std::move(description),
                             guitest::make_context({window}, std::move(table)), {}, 300);
  return loop != 0 ? loop : status;
}

// --- The bare peer ----------------------------------------------------------------------------

namespace {

struct Peer {
  std::filesystem::path target;
  // Stays 1 unless the page reports an array of durations.
  int status = 1;
};

// A write request: the body is read and written off the UI thread, then answered on it.
void on_write(WebKitURISchemeRequest* request, Peer& peer) {
  // The extra reference keeps the request alive after the handler returns; the idle callback drops
  // it.
  g_object_ref(request);
  std::thread([request, target = peer.target] {
    // Read as a lean handler would: into one buffer of the body's size, not zeroed first.
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kFileBytes);
    gsize got = 0;
    bool ok = body != nullptr &&
              g_input_stream_read_all(body, bytes.get(), kFileBytes, &got, nullptr, nullptr) &&
              got == kFileBytes;
    if (body != nullptr) g_object_unref(body);
    // The target splits into its folder and file name for the write beneath that folder.
    const fs::BeneathPath beneath{.folder = target.parent_path(),
                                  .relative = target.filename().string(),
                                  .refusal = "forbidden path"};
    ok = ok && fs::fs_write_atomic(beneath, std::span<const std::uint8_t>(bytes.get(), got), true,
                                   std::nullopt)
                   .has_value();
    // Any failed read or write aborts the process rather than answering the page.
    if (!ok) std::abort();
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* r = static_cast<WebKitURISchemeRequest*>(data);
          // The answer is an empty body of length 0; the page only waits for it.
          GInputStream* empty = g_memory_input_stream_new();
          webkit_uri_scheme_request_finish(r, empty, 0, "text/plain");
          g_object_unref(empty);
          g_object_unref(r);
          return G_SOURCE_REMOVE;
        },
        request);
  }).detach();
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& peer = *static_cast<Peer*>(data);
  // Routes by path: /write, /report with the durations in the query, and any other path to the
  // page.
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::string text;
  if (path == "/write") {
    on_write(request, peer);
    return;
  }
  if (path.starts_with("/report")) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Without a '?', find gives npos and npos + 1 wraps to 0, so the whole URI is parsed, is not
    // an array and leaves status 1.
    const std::string query = std::string(uri).substr(std::string(uri).find('?') + 1);
    char* decoded = g_uri_unescape_string(query.c_str(), nullptr);
    // Parsing without exceptions turns bad text into a discarded value instead of throwing.
    Json ms = Json::parse(decoded != nullptr ? decoded : "", nullptr, false);
    g_free(decoded);
    if (ms.is_array()) {
      print_run("fs", "peer", ms);
      peer.status = 0;
    }
    // The main loop quits whether the report held durations or an error.
    gtk_main_quit();
  } else {
    text = "<!doctype html><html><body><script>\n" + page_data_js(kFileBytes) +
           "const write = () => fetch('/write', { method: 'POST', body: data }).then((r) => "
           "r.arrayBuffer());\n"
           "const run = async () => {" +
           timed_writes_js() +
           "};\n"
           "run().then((ms) => fetch('/report?' + encodeURIComponent(JSON.stringify(ms))), "
           "(e) => fetch('/report?' + encodeURIComponent(String(e))));\n</script></body></html>";
  }
  // g_bytes_new copies the page text, so the stream does not depend on text after this function
  // returns.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(text.size()), "text/html");
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int run_fs_peer(int argc, char** argv) {
  // The scheme is registered on the default context before the window loads its first page.
  gtk_init(&argc, &argv);
  Peer peer;
  peer.target = cache_folder() / "bench.bin";
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bench", on_request,
                                         &peer, nullptr);
  run_bare_window("bench://localhost/index.html", nullptr);
  return peer.status;
}

}  // namespace kwenlo::bench
