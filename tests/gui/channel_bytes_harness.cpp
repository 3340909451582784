// Drives the real GTK shell with test pages: a response channel's bytes of every awkward size
// reach the page whole and in order among its messages, only once and only in the webview whose
// page owns them; remote frames and pages have no way to take them; a page writing into its
// buffer harms nothing. With --no-extension the web-process extension is not loaded and the
// bytes come by their one-time address instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "harness_support.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/shell/channel.hpp"

namespace kwenlo::guitest {
namespace {

// The one record the run leaves for the tests. The dispatcher and the loopback server's report
// callback fill it under `lock`; the tests read it only after run_application has returned, so
// they take no lock.
struct Outcome {
  std::mutex lock;
  int exit_code = -1;
  Json local;                               // what the main window's local page saw
  Json other;                               // what the second window's local page saw
  Json remote_top;                          // what a remote top-level page saw
  // Empty until the main page calls share_token. While it is empty, shared_token answers null and
  // the other page keeps asking, up to 400 times, 25 ms apart.
  std::optional<std::string> shared_token;  // a token of the main page, offered to the other
  // Set by report_other. The main page polls other_done before it takes its token again, so its
  // afterOther take always comes after the other window's attempt.
  bool other_done = false;
} outcome;

// Set in main from the command line before the run. It decides whether the extension folder is
// pointed away and which tests skip.
bool with_extension = true;

// The sizes sent, in order, with a message before each: 0, 1, one below and one above the
// engine's 8 KiB reads, and several MiB.
const std::vector<std::size_t> kSizes = {0, 1, 8191, 8193, (5u << 20) + 3};

// A fixed pattern, so the tests can rebuild the expected bytes without the page. The seed shifts
// every value, and i >> 9 bends the step every 512 bytes. Example: size 3 with seed 1 gives 7, 138
// and 269 % 256 = 13.
shell::RawBytes pattern_bytes(std::size_t size, unsigned seed) {
  shell::RawBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 9)) % 256);
  }
  return bytes;
}

// FNV-1a over the bytes, as the page computes it.
std::uint32_t fnv1a(const shell::RawBytes& bytes) {
  std::uint32_t hash = 2166136261u;
  // The unsigned multiply wraps modulo 2^32, as the page's Math.imul(...) >>> 0 does, so host and
  // page get the same number for the same bytes.
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

// The prelude of both local pages. take and ipc are read once at load, so without the extension
// take stays undefined for the whole script. rawTokens polls plugin:channel|take up to 400 times,
// 25 ms apart, and keeps only the `b` field of items that have one.
constexpr const char* kPageHelpers = R"JS(
const settle = (p) => p.then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: String(e) }));
const ipc = window.__KWENLO_IPC__;
const sleep = (ms) => new Promise((res) => setTimeout(res, ms));
const fnv = (buffer) => {
  const b = new Uint8Array(buffer);
  let h = 2166136261;
  for (let i = 0; i < b.length; ++i) h = Math.imul(h ^ b[i], 16777619) >>> 0;
  return h;
};
const described = (m) => m instanceof ArrayBuffer ? { bytes: m.byteLength, fnv: fnv(m) } : m;
const take = window.__kwenloTakeBytes;
const takeToken = (token) => new Promise((resolve, reject) => take(token, resolve, reject));
// The first `n` tokens of a channel the page does not pump: its items are taken by hand, as
// they arrive.
const rawTokens = async (id, n) => {
  const tokens = [];
  for (let i = 0; i < 400 && tokens.length < n; ++i) {
    const items = await ipc.invoke('plugin:channel|take', { channel: id });
    for (const item of items) if ('b' in item) tokens.push(item.b);
    if (tokens.length < n) await sleep(25);
  }
  return tokens;
};
)JS";

// The remote origin is pasted inside a quoted JS literal, so it must hold no quote. Each step
// awaits the one before: stream, again, the token takes (extension only), the remote frame, the
// late large take, then report, whose dispatch navigates this window away.
std::string local_page(const std::string& remote) {
  return std::string("<!doctype html><html><body><script>\n") + kPageHelpers + "const REMOTE = '" +
         remote + R"JS(';
(async () => {
  const r = { takeFunction: typeof take };
  r.stream = await new Promise((resolve) => {
    const got = { messages: [] };
    const channel = new ipc.Channel();
    channel.onmessage = (m) => {
      if (m instanceof ArrayBuffer && m.byteLength > 8192) {
        // Writing into the page's own buffer changes that buffer only.
        const view = new Uint8Array(m);
        const before = fnv(m);
        view.fill(7);
        got.written = view.every((b) => b === 7);
        view.fill(0);
        got.messages.push({ bytes: m.byteLength, fnv: before });
        return;
      }
      got.messages.push(described(m));
    };
    channel.onclose = () => resolve(got);
    settle(ipc.invoke('stream', { onData: channel })).then((a) => { got.answer = a; });
    setTimeout(() => resolve({ timeout: got }), 30000);
  });
  // The same content again after the page wrote into the first copy: what it received is intact.
  r.again = await new Promise((resolve) => {
    const got = [];
    const channel = new ipc.Channel((m) => got.push(described(m)));
    channel.onclose = () => resolve(got);
    ipc.invoke('stream_large_again', { onData: channel });
    setTimeout(() => resolve({ timeout: got }), 30000);
  });
  if (typeof take === 'function') {
    await ipc.invoke('raw_bytes', { onData: { kwenloChannel: 4242 }, n: 2 });
    const [first, second] = await rawTokens(4242, 2);
    r.firstTake = await settle(takeToken(first).then(described));
    r.secondTake = await settle(takeToken(first).then(described));
    r.unknownTake = await settle(takeToken('0123').then(described));
    // The other window tries this page's token; it stays this page's.
    await ipc.invoke('share_token', { token: second });
    for (let i = 0; i < 400 && !(await ipc.invoke('other_done', {})); ++i) await sleep(25);
    r.afterOther = await settle(takeToken(second).then(described));
  }
  const answer = new Promise((resolve) =>
    window.addEventListener('message', (e) => resolve(e.data), { once: true }));
  const frame = document.createElement('iframe');
  frame.src = REMOTE + '/frame.html';
  document.body.appendChild(frame);
  r.remoteFrame = await Promise.race([answer, sleep(10000).then(() => 'timeout')]);
  if (typeof take === 'function') {
    // Several MiB asked for and not awaited: the answer meets a frame that has moved on to the
    // remote page (the report navigates), which must harm nothing.
    await ipc.invoke('raw_bytes', { onData: { kwenloChannel: 4343 }, n: 1, size: 8 << 20 });
    const [late] = await rawTokens(4343, 1);
    takeToken(late).catch(() => {});
  }
  await ipc.invoke('report', { data: r });
})();
</script></body></html>)JS";
}

// Loaded in the second window. It waits for the main page's token, tries to take it, and reports
// through report_other, which releases the main page's wait.
std::string other_page() {
  return std::string("<!doctype html><html><body><script>\n") + kPageHelpers + R"JS(
(async () => {
  const r = { takeFunction: typeof take };
  if (typeof take === 'function') {
    let token = null;
    for (let i = 0; i < 400 && token === null; ++i) {
      token = await ipc.invoke('shared_token', {});
      if (token === null) await sleep(25);
    }
    r.foreignTake = await settle(takeToken(token).then(described));
  }
  await ipc.invoke('report_other', { data: r });
})();
</script></body></html>)JS";
}

// What a remote document finds; `send` says how it gets its findings out.
std::string remote_page(const std::string& send) {
  // No helpers and no ipc here: the page only looks for the take function. serve_remote_pages
  // supplies the `send` code that gets the result out.
  return std::string(R"JS(<!doctype html><html><body><script>
(async () => {
  const r = { takeFunction: typeof window.__kwenloTakeBytes,
              inWindow: '__kwenloTakeBytes' in window };
  )JS") + send +
         R"JS(
})();
</script></body></html>)JS";
}

// Returns false for calls whose args are not JSON and for names it does not know, leaving them
// unanswered here. Every path that returns true has answered the call.
bool dispatch(shell::App& app, shell::CommandCall& call, const std::string& remote) {
  const Json* args = std::get_if<Json>(&call.args);
  if (args == nullptr) return false;
  // The three streaming commands answer "streaming" at once and send from an async task, so the
  // page's invoke resolves before any data comes. They touch no part of outcome and take no lock.
  if (call.name == "stream" || call.name == "stream_large_again" || call.name == "raw_bytes") {
    auto channel = shell::channel_arg(call, "onData");
    // A missing or malformed onData is answered with the shell's error text, and nothing is
    // streamed.
    if (!channel) {
      command_respond(call, fail(channel.error()));
      return true;
    }
    // Copied out because the task runs after this call returns.
    const std::string name = call.name;
    const int n = args->value("n", 0);
    // The default of 16 is the size the token test expects. The late take asks for 8 MiB instead.
    const std::size_t size = args->value("size", std::size_t{16});
    command_respond(call, "streaming");
    app.spawn_async_task([channel = std::move(*channel), name, n, size] {
      if (name == "stream") {
        unsigned seed = 0;
        // A message goes before each buffer, so order is checked as alternation: {before: size},
        // then the bytes, and finally "last". The seeds run 0 to 4 over the five sizes.
        for (std::size_t size : kSizes) {
          channel->send(Json{{"before", size}});
          channel->send_bytes(pattern_bytes(size, seed++));
        }
        channel->send("last");
        channel->close();
      } else if (name == "stream_large_again") {
        // The same size and seed as the last stream buffer. The expected result therefore equals
        // that buffer from before the page wrote into its copy.
        channel->send_bytes(pattern_bytes(kSizes.back(), kSizes.size() - 1));
        channel->close();
      } else {
        // Left open: the page takes these items by hand.
        for (int i = 0; i < n; ++i) channel->send_bytes(pattern_bytes(size, 100 + i));
      }
    });
    return true;
  }
  // The remaining commands read or write outcome, which the other window and the server callback
  // also use.
  std::lock_guard guard(outcome.lock);
  if (call.name == "share_token") {
    // A call without a token stores the empty string, which still counts as shared.
    outcome.shared_token = args->value("token", "");
    command_respond(call, nullptr);
  } else if (call.name == "shared_token") {
    // null until share_token has come, which keeps the other page polling.
    command_respond(call, outcome.shared_token ? Json(*outcome.shared_token) : Json());
  } else if (call.name == "other_done") {
    command_respond(call, outcome.other_done);
  } else if (call.name == "report_other") {
    outcome.other = args->value("data", Json());
    outcome.other_done = true;
    command_respond(call, nullptr);
  } else if (call.name == "report") {
    outcome.local = args->value("data", Json());
    command_respond(call, nullptr);
    // Next: the main window on a remote page.
    (void)app.webview_navigate(shell::WindowRef{"main"}, *url_parse(remote + "/top.html"));
  } else {
    return false;
  }
  return true;
}

// running stays null until build_and_run's last callback sets it. The server callback dereferences
// it, and it only fires after the main page has navigated to the remote top page.
int run_application(int argc, char** argv) {
  LoopbackServer server;
  const std::string remote = server.origin();
  shell::App* running = nullptr;
  serve_remote_pages(server, remote_page, [&running](const std::string& body) {
    {
      std::lock_guard guard(outcome.lock);
      // Parsed without exceptions. A body that is not JSON becomes a discarded value, which the
      // last test then sees as not an object.
      outcome.remote_top = Json::parse(body, nullptr, false);
    }
    // The run ends here and not on report, because the remote top page is the last step.
    running->exit(0);
  });

  shell::WindowConfig main_window;
  main_window.title = "Channel bytes";
  main_window.url = "hotbundle://localhost/index.html";
  // A copy of the main window's config with its own label and page.
  shell::WindowConfig other_window = main_window;
  other_window.label = "other";
  other_window.url = "hotbundle://localhost/other.html";
  shell::HostBuilder description;
  description.host_set_command_dispatcher(
      [remote](shell::App& app, shell::CommandCall& call) { return dispatch(app, call, remote); });
  description.host_register_async_scheme(
      "hotbundle",
      [remote](shell::App&, shell::SchemeRequest request, shell::SchemeResponder responder) {
        std::string page;
        if (request.uri == "hotbundle://localhost/index.html") page = local_page(remote);
        if (request.uri == "hotbundle://localhost/other.html") page = other_page();
        // Any other hotbundle address gets an empty 404.
        if (page.empty()) {
          responder.respond({.status = 404, .headers = {}, .body = {}});
          return;
        }
        responder.respond({.status = 200,
                           .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                           .body = {page.begin(), page.end()}});
      });

  gtk::GtkOptions options;
  // A folder without the extension: the engine loads none.
  if (!with_extension) options.web_extensions_dir = "/nonexistent/kwenlo-web-extensions";
  // The final callback records the App so the server callback can end the run.
  return build_and_run(argc, argv, std::move(description),
                       make_context({main_window, other_window}, shell::CapabilityTable{}),
                       std::move(options), 90, [&running](shell::App& app) { running = &app; });
}

// The host side of the page's `described` for an ArrayBuffer. It uses the same keys, so expected
// and seen JSON compare equal.
Json described(const shell::RawBytes& bytes) {
  return Json{{"bytes", bytes.size()}, {"fnv", fnv1a(bytes)}};
}

// The shape settle() gives a rejection on the page, with String(e) as the text.
Json refused(const std::string& text) {
  return Json{{"ok", false}, {"error", text}};
}

TEST(ChannelBytes, RunEndsAfterTheRemotePageReported) {
  EXPECT_EQ(outcome.exit_code, 0);
}

// Rebuilt from the same sizes and seeds as dispatch. Example: the first two entries are {before:
// 0} and {bytes: 0, fnv: 2166136261}, since FNV of no bytes is the offset basis.
TEST(ChannelBytes, EverySizeArrivesWholeAndInOrderAmongTheMessages) {
  Json expected = Json::array();
  unsigned seed = 0;
  for (std::size_t size : kSizes) {
    expected.push_back(Json{{"before", size}});
    expected.push_back(described(pattern_bytes(size, seed++)));
  }
  expected.push_back("last");
  const Json& seen = outcome.local["stream"];
  EXPECT_EQ(seen["answer"], (Json{{"ok", true}, {"value", "streaming"}}));
  EXPECT_EQ(seen["messages"], expected) << seen.dump();
}

// written shows the page could overwrite its buffer. again shows that a fresh send of the same
// content still arrives unchanged.
TEST(ChannelBytes, WritingIntoTheBufferChangesOnlyThePagesCopy) {
  EXPECT_EQ(outcome.local["stream"]["written"], true);
  EXPECT_EQ(outcome.local["again"],
            Json::array({described(pattern_bytes(kSizes.back(), kSizes.size() - 1))}));
}

// Seeds 100 and 101 are the two raw_bytes items of 16 bytes. One refusal text covers a token
// already taken, a token never issued and a token tried from another webview.
TEST(ChannelBytes, BytesAreTakenOnceAndOnlyByTheirOwnWebview) {
  if (!with_extension) GTEST_SKIP() << "the page has no take function without the extension";
  EXPECT_EQ(outcome.local["takeFunction"], "function");
  EXPECT_EQ(outcome.other["takeFunction"], "function");
  EXPECT_EQ(outcome.local["firstTake"],
            (Json{{"ok", true}, {"value", described(pattern_bytes(16, 100))}}));
  const std::string gone = "no channel bytes wait under this token";
  EXPECT_EQ(outcome.local["secondTake"], refused(gone));
  EXPECT_EQ(outcome.local["unknownTake"], refused(gone));
  EXPECT_EQ(outcome.other["foreignTake"], refused(gone));
  EXPECT_EQ(outcome.local["afterOther"],
            (Json{{"ok", true}, {"value", described(pattern_bytes(16, 101))}}));
}

// Without the extension, the local page lacks the take function too. The checks on the remote
// frame and the remote top page hold in both modes.
TEST(ChannelBytes, RemoteFramesAndPagesHaveNoTakeFunction) {
  if (!with_extension) {
    EXPECT_EQ(outcome.local["takeFunction"], "undefined");
  }
  for (const Json* seen : {&outcome.local["remoteFrame"], &outcome.remote_top}) {
    ASSERT_TRUE(seen->is_object()) << seen->dump();
    EXPECT_EQ((*seen)["takeFunction"], "undefined");
    EXPECT_EQ((*seen)["inWindow"], false);
  }
}

}  // namespace
}  // namespace kwenlo::guitest

// The whole app runs before gtest starts, so every test reads the finished outcome. The printf
// shows what the pages saw when a test fails.
int main(int argc, char** argv) {
  using namespace kwenlo::guitest;
  with_extension = !without_extension(argc, argv);
  outcome.exit_code = run_application(argc, argv);
  std::printf("local page: %s\nother page: %s\nremote top page: %s\n", outcome.local.dump().c_str(),
              outcome.other.dump().c_str(), outcome.remote_top.dump().c_str());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
