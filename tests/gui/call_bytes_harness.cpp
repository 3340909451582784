// Drives the real GTK shell with test pages: bytes among a call's arguments reach the host as
// bytes, exact (every byte value, empty, several MiB, views into larger buffers, bytes as a
// whole, several runs in one call); marks forged by hand are refused; one call's limit and a
// window's limit of bytes in flight are refused with their texts; a remote frame and a sandboxed
// frame of the local page get no way to hand the host anything. With --no-extension the bytes
// go as base64 marks instead and arrive the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "harness_support.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace kwenlo::guitest {
namespace {

// The window's limit of bytes in flight, lowered so that the test reaches it with little memory.
constexpr std::size_t kInFlightLimit = 16u << 20;

struct Outcome {
  std::mutex lock;
  int exit_code = -1;
  Json local;                                // what the local page saw
  std::vector<std::string> frames_calling;   // the addresses whose calls reached the host
  std::shared_ptr<shell::CommandCall> held;  // a call with bytes, answered when released
} outcome;

bool with_extension = true;

// FNV-1a over the bytes, as the page computes it.
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

Json described(std::span<const std::uint8_t> bytes) {
  return Json{{"bytes", bytes.size()}, {"fnv", fnv1a(bytes)}};
}

// The arguments as the host got them, each run of bytes described.
Json describe(const Json& value) {
  if (value.is_binary()) return described(value.get_binary());
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(describe(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = describe(item);
    return out;
  }
  return value;
}

// The page's patterns, made the same way on both sides.
std::vector<std::uint8_t> every_value() {
  std::vector<std::uint8_t> bytes(256 * 3 + 7);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}
constexpr std::size_t kLarge = (12u << 20) + 5;
std::vector<std::uint8_t> large() {
  std::vector<std::uint8_t> bytes(kLarge);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 131 + (i >> 9)) & 255);
  }
  return bytes;
}

constexpr const char* kHelpers = R"JS(
const settle = (p) => p.then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: String(e) }));
const ipc = window.__KWENLO_IPC__;
const everyValue = new Uint8Array(256 * 3 + 7);
for (let i = 0; i < everyValue.length; ++i) everyValue[i] = i & 255;
)JS";

std::string local_page(const std::string& remote) {
  return std::string("<!doctype html><html><body><script>\n") + kHelpers + "const REMOTE = '" +
         remote + "';\nconst LARGE = " + std::to_string(kLarge) + R"JS(;
const large = new Uint8Array(LARGE);
for (let i = 0; i < large.length; ++i) large[i] = (i * 131 + (i >> 9)) & 255;
const frameReport = (src, sandbox) => new Promise((resolve) => {
  const frame = document.createElement('iframe');
  if (sandbox) frame.sandbox = sandbox;
  const onMessage = (e) => {
    if (e.source !== frame.contentWindow) return;
    window.removeEventListener('message', onMessage);
    resolve(e.data);
  };
  window.addEventListener('message', onMessage);
  frame.src = src;
  document.body.appendChild(frame);
  setTimeout(() => resolve('timeout'), 10000);
});
(async () => {
  const r = { callFunction: typeof window.__kwenloCallBytes };
  const describe = (args) => settle(ipc.invoke('describe', args));
  r.exact = [
    await describe({ data: everyValue }),
    await describe({ data: new Uint8Array(0) }),
    await describe({ data: large }),
    await describe({ data: large.subarray(3, 70001) }),
    await describe({ data: everyValue.buffer }),
    await describe({ data: new DataView(everyValue.buffer, 5, 9) }),
    await describe({ message: { type: 'Binary', data: everyValue }, text: 'kept',
                     parts: [everyValue.subarray(0, 1), new Uint8Array(0), everyValue.subarray(255)] }),
    await describe(large),
    await describe(new Uint8Array(0)),
  ];
  // Marks written by hand: a run that did not come is refused; base64 text is taken.
  r.forgedIndex = await describe({ data: { kwenloBytes: 5 } });
  r.forgedText = await describe({ data: { kwenloBytes: 'AAH/' } });
  r.badText = await describe({ data: { kwenloBytes: 'A!==' } });
  if (typeof window.__kwenloCallBytes === 'function') {
    // More than one call may carry, in two runs: refused before anything is copied.
    r.tooLarge = await describe({ a: new Uint8Array(200 << 20), b: new Uint8Array(100 << 20) });
    r.tooMany = await describe({ list: Array.from({ length: 1025 }, () => new Uint8Array(1)) });
    // The window's limit: a held call keeps its bytes until it is answered.
    const held = settle(ipc.invoke('hold', { data: new Uint8Array(10000000) }));
    r.overInFlight = await describe({ data: new Uint8Array(7000000) });
    await ipc.invoke('release', {});
    r.held = await held;
    r.afterRelease = await describe({ data: new Uint8Array(7000000) });
  }
  r.remoteFrame = await frameReport(REMOTE + '/frame.html');
  r.sandboxedFrame = await frameReport('/sandboxed.html', 'allow-scripts');
  await ipc.invoke('report', { data: r });
})();
</script></body></html>)JS";
}

// What a frame that is not the local page finds and tries; `send` gets its findings out.
std::string other_frame(const std::string& send) {
  return std::string("<!doctype html><html><body><script>\n") + kHelpers + R"JS(
(async () => {
  const r = { callFunction: typeof window.__kwenloCallBytes, inWindow: '__kwenloCallBytes' in window,
              longCall: '__kwenloCallLong' in window };
  if (ipc) r.call = await settle(ipc.invoke('describe', { data: everyValue }));
  if (typeof window.__kwenloCallBytes === 'function') {
    r.direct = await Promise.race([
      new Promise((resolve) => window.__kwenloCallBytes('7\n{"cmd":"describe","args":{"data":{"kwenloBytes":0}}}',
                                                   resolve, [everyValue])),
      new Promise((resolve) => setTimeout(() => resolve('timeout'), 5000))]);
  }
  )JS" + send +
         R"JS(
})();
</script></body></html>)JS";
}

bool dispatch(shell::App& app, shell::CommandCall& call) {
  std::lock_guard guard(outcome.lock);
  const std::string& from = call.origin.url;
  if (std::find(outcome.frames_calling.begin(), outcome.frames_calling.end(), from) ==
      outcome.frames_calling.end()) {
    outcome.frames_calling.push_back(from);
  }
  if (call.name == "describe") {
    if (const auto* raw = std::get_if<shell::RawBytes>(&call.args)) {
      command_respond(call, Json{{"raw", described(*raw)}});
    } else {
      command_respond(call, describe(std::get<Json>(call.args)));
    }
  } else if (call.name == "hold") {
    outcome.held = std::make_shared<shell::CommandCall>(std::move(call));
  } else if (call.name == "release") {
    if (outcome.held) command_respond(*outcome.held, "released");
    outcome.held.reset();
    command_respond(call, nullptr);
  } else if (call.name == "report") {
    outcome.local = std::get<Json>(call.args).value("data", Json());
    command_respond(call, nullptr);
    app.exit(0);
  } else {
    return false;
  }
  return true;
}

int run_application(int argc, char** argv) {
  LoopbackServer server;
  const std::string remote = server.origin();
  serve_remote_pages(server, other_frame, [](const std::string&) {});

  shell::WindowConfig window;
  window.title = "Call bytes";
  window.url = "hotbundle://localhost/index.html";
  shell::HostBuilder description;
  description.host_set_command_dispatcher(dispatch);
  description.host_register_async_scheme(
      "hotbundle",
      [remote](shell::App&, shell::SchemeRequest request, shell::SchemeResponder responder) {
        std::string page;
        if (request.uri == "hotbundle://localhost/index.html") page = local_page(remote);
        if (request.uri == "hotbundle://localhost/sandboxed.html") {
          page = other_frame("parent.postMessage(r, '*');");
        }
        responder.respond({.status = page.empty() ? 404 : 200,
                           .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                           .body = {page.begin(), page.end()}});
      });

  gtk::GtkOptions options;
  options.call_bytes_in_flight = kInFlightLimit;
  // A folder without the extension: the engine loads none.
  if (!with_extension) options.web_extensions_dir = "/nonexistent/kwenlo-web-extensions";
  return build_and_run(argc, argv, std::move(description),
                       make_context({window}, shell::CapabilityTable{}), std::move(options), 90);
}

Json ok(const Json& value) {
  return Json{{"ok", true}, {"value", value}};
}
Json refused(const std::string& text) {
  return Json{{"ok", false}, {"error", text}};
}

TEST(CallBytes, RunEndsAfterThePageReported) {
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.local["callFunction"], with_extension ? "function" : "undefined");
}

TEST(CallBytes, BytesArriveExactWhereverTheyStand) {
  const auto every = every_value();
  const auto big = large();
  const std::span<const std::uint8_t> all(every);
  const Json expected = Json::array({
      ok({{"data", described(every)}}),
      ok({{"data", described({})}}),
      ok({{"data", described(big)}}),
      ok({{"data", described(std::span<const std::uint8_t>(big).subspan(3, 70001 - 3))}}),
      ok({{"data", described(every)}}),
      ok({{"data", described(all.subspan(5, 9))}}),
      ok({{"message", {{"type", "Binary"}, {"data", described(every)}}},
          {"text", "kept"},
          {"parts",
           Json::array({described(all.first(1)), described({}), described(all.subspan(255))})}}),
      ok({{"raw", described(big)}}),
      ok({{"raw", described({})}}),
  });
  const Json& seen = outcome.local["exact"];
  ASSERT_EQ(seen.size(), expected.size()) << seen.dump();
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << i;
}

TEST(CallBytes, ForgedMarksAreRefusedOrReadAsTheirText) {
  EXPECT_EQ(outcome.local["forgedIndex"], refused("malformed bridge message"));
  const std::vector<std::uint8_t> text_bytes = {0x00, 0x01, 0xff};
  EXPECT_EQ(outcome.local["forgedText"], ok({{"data", described(text_bytes)}}));
  EXPECT_EQ(outcome.local["badText"], refused("malformed bridge message"));
}

TEST(CallBytes, LimitsAreRefusedWithTheirTexts) {
  if (!with_extension) GTEST_SKIP() << "the limits hold for bytes beside the call";
  EXPECT_EQ(outcome.local["tooLarge"],
            refused("the call carries 314572800 bytes; one call may carry at most 268435456 "
                    "bytes"));
  EXPECT_EQ(outcome.local["tooMany"],
            refused("the call carries 1025 byte values; one call may carry at most 1024"));
  EXPECT_EQ(outcome.local["overInFlight"],
            refused("the page's calls in flight hold 10000000 bytes; 7000000 more would pass the "
                    "limit of 16777216 bytes"));
  EXPECT_EQ(outcome.local["held"], ok("released"));
  EXPECT_EQ(outcome.local["afterRelease"],
            ok({{"data", described(std::vector<std::uint8_t>(7000000))}}));
}

TEST(CallBytes, RemoteAndSandboxedFramesHandTheHostNothing) {
  const Json& remote = outcome.local["remoteFrame"];
  ASSERT_TRUE(remote.is_object()) << remote.dump();
  EXPECT_EQ(remote["callFunction"], "undefined");
  EXPECT_EQ(remote["inWindow"], false);
  EXPECT_EQ(remote["longCall"], false);
  // The sandboxed frame's address is local but its origin is opaque: whatever way it finds, its
  // calls with bytes are refused before anything reaches the host. Without the extension the
  // bridge world tells frames apart by their address alone, which this path does not change.
  if (!with_extension) GTEST_SKIP() << "the bridge world's frame check is by address";
  const Json& sandboxed = outcome.local["sandboxedFrame"];
  ASSERT_TRUE(sandboxed.is_object()) << sandboxed.dump();
  EXPECT_EQ(sandboxed["call"]["ok"], false) << sandboxed.dump();
  EXPECT_EQ(sandboxed["longCall"], false);
  if (sandboxed.contains("direct")) {
    EXPECT_EQ(sandboxed["direct"], "7\n0no bytes reach this frame");
  }
  EXPECT_EQ(outcome.frames_calling, (std::vector<std::string>{"hotbundle://localhost/index.html"}));
}

}  // namespace
}  // namespace kwenlo::guitest

int main(int argc, char** argv) {
  using namespace kwenlo::guitest;
  with_extension = !without_extension(argc, argv);
  outcome.exit_code = run_application(argc, argv);
  std::printf("local page: %s\n", outcome.local.dump().c_str());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
