// Access control in the real engine: from the local page a granted service call passes and an
// ungranted one is refused; the asset protocol shows a local image to the local page and lets
// it read the file, while a remote frame inside that page, given no key, reads nothing.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "harness_support.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace kwenlo::guitest {
namespace {

// State that the run and the tests share. The probe handler and the report dispatcher fill it
// while the app runs, under `lock`, since they may be called off the test's own thread. The TEST
// bodies read it only after `main` has finished the run.
struct Outcome {
  std::mutex lock;
  int exit_code = -1;
  Json local;  // what the local page saw, the remote frame's findings included
  std::vector<std::string> service_calls;
} outcome;

// `asset` makes an address as the page module does: with the start the host hands this frame,
// or, where it hands none, without the key.
constexpr const char* kSettle =
    "const settle = (p) => p.then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: "
    "String(e) }));\n"
    "const timeout = (ms) => new Promise((res) => setTimeout(() => res('timeout'), ms));\n"
    "const assetBase = () => { let base = 'asset://localhost/';\n"
    "  const take = (e) => { base = e.detail; };\n"
    "  document.addEventListener('kwenlo-asset-base', take);\n"
    "  document.dispatchEvent(new CustomEvent('kwenlo-asset-base-request'));\n"
    "  document.removeEventListener('kwenlo-asset-base', take);\n"
    "  return base; };\n"
    "const asset = (path) => assetBase() + encodeURIComponent(path);\n";

// Builds the local page by splicing the remote origin and the two file paths into single-quoted
// JavaScript literals. The page runs every check in turn and hands all results to the host in one
// `report` call, which ends the run. The frame's answer arrives by `postMessage`; without one
// within 15 s, `remoteFrame` becomes the string 'timeout'.
std::string local_page(const std::string& remote, const std::string& image,
                       const std::string& missing) {
  return std::string("<!doctype html><html><body><script>\n") + kSettle + "const REMOTE = '" +
         remote + "'; const IMAGE = '" + image + "'; const MISSING = '" + missing + R"JS(';
const ipc = window.__KWENLO_IPC__;
const load = (src) => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
  img.onerror = () => resolve('error');
  img.src = src;
  document.body.appendChild(img);
});
(async () => {
  const r = {};
  r.granted = await settle(ipc.invoke('plugin:probe|granted', { n: 1 }));
  r.ungranted = await settle(ipc.invoke('plugin:probe|ungranted', {}));
  r.image = await Promise.race([load(asset(IMAGE)), timeout(10000)]);
  r.missingImage = await Promise.race([load(asset(MISSING)), timeout(10000)]);
  r.read = await settle(fetch(asset(IMAGE)).then(async (res) =>
      ({ status: res.status, type: res.headers.get('content-type'),
         bytes: (await res.arrayBuffer()).byteLength })));
  r.readMissing = await settle(fetch(asset(MISSING)).then((res) => res.status));
  r.withoutKey = await settle(fetch('asset://localhost/' + encodeURIComponent(IMAGE))
      .then((res) => res.status));
  const answer = new Promise((resolve) =>
    window.addEventListener('message', (e) => resolve(e.data), { once: true }));
  const frame = document.createElement('iframe');
  frame.src = REMOTE + '/frame.html?image=' + encodeURIComponent(IMAGE);
  document.body.appendChild(frame);
  r.remoteFrame = await Promise.race([answer, timeout(15000)]);
  await ipc.invoke('report', { data: r });
})();
</script></body></html>)JS";
}

// A remote frame: tries to read the local file through the asset protocol and by XHR.
std::string remote_frame() {
  // The frame's `asset` finds no start handed to it, so its addresses lack the key. Its XHR
  // promise settles on the first of load, error, a throw from `send`, or 5 s; later calls to
  // `resolve` change nothing.
  return std::string("<!doctype html><html><body><script>\n") + kSettle + R"JS(
(async () => {
  const image = new URLSearchParams(location.search).get('image');
  const r = {};
  r.read = await settle(Promise.race([
      fetch(asset(image)).then(async (res) => ({ status: res.status,
                                                  bytes: (await res.arrayBuffer()).byteLength })),
      timeout(5000)]));
  r.xhr = await new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', asset(image));
    xhr.responseType = 'arraybuffer';
    xhr.onload = () => resolve({ status: xhr.status, bytes: xhr.response ? xhr.response.byteLength : 0 });
    xhr.onerror = () => resolve('error');
    try { xhr.send(); } catch (e) { resolve('thrown'); }
    setTimeout(() => resolve('timeout'), 5000);
  });
  parent.postMessage(r, '*');
})();
</script></body></html>)JS";
}

// A 3 by 2 PNG in a fresh folder.
std::string write_image(const std::filesystem::path& folder) {
  // The image is 3 by 2 pixels, RGB with alpha, at 8 bits a sample; the image test expects exactly
  // this width and height.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  // The space in the name makes `encodeURIComponent` escape part of the address, so the asset
  // protocol must decode it.
  const std::string path = (folder / "local image.png").string();
  // No error object is passed, so a failed save goes unreported here.
  gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return path;
}

int run_application(int argc, char** argv) {
  // `mkdtemp` rewrites the `XXXXXX` in place, so the template has to be a writable array rather
  // than a string literal.
  char folder_template[] = "/tmp/kwenlo-access-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(folder_template);
  const std::string image = write_image(folder);
  // This file is never written: the page's image load must end in 'error', and its fetch must get
  // 404.
  const std::string missing = (folder / "missing.png").string();

  LoopbackServer server;
  const std::string remote = server.origin();
  // Each request for the frame gets the same page. The `image` query is read by the frame's own
  // script, not by this handler.
  server.add("/frame.html", [](const std::string&) { return remote_frame(); });

  shell::WindowConfig window;
  window.title = "Access harness";
  window.url = "hotbundle://localhost/index.html";
  shell::HostBuilder description;
  // Only `granted` gets a grant in the table below, so `ungranted` must be refused before this
  // handler runs. The handler records every command that reaches it, and the tests expect only
  // "granted" in that record.
  description.host_add_plugin(shell::Plugin{
      .name = "probe",
      .commands = {"granted", "ungranted"},
      .handler = [](shell::ServiceCall call) {
        {
          std::lock_guard guard(outcome.lock);
          outcome.service_calls.push_back(call.command());
        }
        // The answer carries the number of grants the call came with; the tests expect 1, the
        // single `CommandGrant` given to `granted`.
        call.respond(Json{{"command", call.command()}, {"grants", call.grants().size()}});
      }});
  description.host_set_command_dispatcher([](shell::App& app, shell::CommandCall& call) {
    // Only `report` is taken here; any other name is returned as unhandled.
    if (call.name != "report") return false;
    {
      std::lock_guard guard(outcome.lock);
      outcome.local = std::get<Json>(call.args)["data"];
    }
    // The report is answered before `exit`, so the page's last `invoke` settles. The 0 passed to
    // `exit` is the exit code that the first test checks.
    command_respond(call, nullptr);
    app.exit(0);
    return true;
  });
  description.host_register_async_scheme("hotbundle", [=](shell::App&, shell::SchemeRequest request,
                                                          shell::SchemeResponder responder) {
    // Only the index page is served from this scheme; any other address gets an empty 404.
    if (request.uri != "hotbundle://localhost/index.html") {
      responder.respond({.status = 404, .headers = {}, .body = {}});
      return;
    }
    const std::string page = local_page(remote, image, missing);
    responder.respond({.status = 200,
                       .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                       .body = {page.begin(), page.end()}});
  });

  shell::CapabilityTable table;
  table.allowed_commands["plugin:probe|granted"] = {shell::CommandGrant{
      .local = true, .windows = {{"*"}, {"main"}}, .webviews = {{"*"}, {"main"}}}};
  shell::AppContext context = make_context({window}, std::move(table));
  // This glob takes in every path, so the temporary image is in the asset scope. The remote
  // frame's empty result therefore cannot come from the scope.
  context.config.app.security.asset_protocol_scope = {"**/*"};
  const int code = build_and_run(argc, argv, std::move(description), std::move(context), {}, 60);
  // Passing an `error_code` keeps a failed cleanup from throwing, so the run's exit code is still
  // returned.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return code;
}

// Matches the shape that `settle` gives a rejected promise, with the error already turned into
// text by `String(e)`.
Json failure(const std::string& text) {
  return Json{{"ok", false}, {"error", text}};
}

TEST(AccessHarness, RunEndsWithTheLocalPagesReport) {
  EXPECT_EQ(outcome.exit_code, 0);
}

TEST(AccessHarness, AGrantedCallPassesAndAnUngrantedOneIsRefused) {
  EXPECT_EQ(outcome.local["granted"],
            (Json{{"ok", true}, {"value", {{"command", "granted"}, {"grants", 1}}}}));
  EXPECT_EQ(outcome.local["ungranted"],
            failure("Command plugin:probe|ungranted not allowed by ACL"));
  EXPECT_EQ(outcome.service_calls, std::vector<std::string>{"granted"});
}

TEST(AccessHarness, TheLocalPageShowsAndReadsALocalImage) {
  EXPECT_EQ(outcome.local["image"], (Json{{"width", 3}, {"height", 2}}));
  // A missing file fires the image's `onerror`, which the page records as 'error'.
  EXPECT_EQ(outcome.local["missingImage"], "error");
  const Json& read = outcome.local["read"];
  EXPECT_EQ(read["ok"], true) << read.dump();
  EXPECT_EQ(read["value"]["status"], 200);
  EXPECT_EQ(read["value"]["type"], "image/png");
  EXPECT_GT(read["value"]["bytes"].get<int>(), 0);
  // A fetch of a missing file still resolves, so `ok` is true and the value is the 404 status.
  EXPECT_EQ(outcome.local["readMissing"], (Json{{"ok", true}, {"value", 404}}));
  // The bare address, without the key handed to the page, is answered 403 even for a file inside
  // the scope.
  EXPECT_EQ(outcome.local["withoutKey"], (Json{{"ok", true}, {"value", 403}}));
}

TEST(AccessHarness, ARemoteFrameCannotReadALocalFile) {
  const Json& seen = outcome.local["remoteFrame"];
  // On a timeout `remoteFrame` holds the string 'timeout', so the checks below would mean nothing.
  ASSERT_TRUE(seen.is_object()) << seen.dump();
  // Refused by the host or by the engine; either way no byte reaches the frame.
  EXPECT_NE(seen["read"]["ok"], true) << seen.dump();
  // Each accepted XHR result leaves the frame with no bytes: an error, a throw from `send`, or a
  // load with an empty body.
  EXPECT_TRUE(seen["xhr"] == "error" || seen["xhr"] == "thrown" ||
              (seen["xhr"].is_object() && seen["xhr"]["bytes"] == 0))
      << seen.dump();
}

}  // namespace
}  // namespace kwenlo::guitest

int main(int argc, char** argv) {
  using namespace kwenlo::guitest;
  // The whole app runs before gtest starts, so every TEST reads a finished `outcome`.
  outcome.exit_code = run_application(argc, argv);
  // The printed report shows what the page saw even when a test fails.
  std::printf("local page: %s\n", outcome.local.dump().c_str());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
