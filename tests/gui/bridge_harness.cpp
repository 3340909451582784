// Drives the real GTK shell with a test page: command round trips through the bridge, errors,
// events, and calls from remote frames and pages, which must never reach the host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "harness_support.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/shell/channel.hpp"

namespace kwenlo::guitest {
namespace {

// Calls the host holds until all have come: more than the page keeps in its table of calls in
// flight.
constexpr int kHeldCalls = 5000;

// State shared by the dispatcher, the async tasks, the load hook and the tests. The tests read it
// only after `run_application` has returned.
struct Outcome {
  std::mutex lock;
  std::vector<std::shared_ptr<shell::CommandCall>> held;
  // Kept unanswered until `open_gate` arrives; null if that never happened.
  std::shared_ptr<shell::CommandCall> gate;  // held until the page opens it
  int exit_code = -1;
  Json local;                           // what the local page saw
  Json remote_top;                      // what a remote top-level page saw
  // The text part is JSON-dumped, so strings keep their quotes, as in `echo_later "héllo"`.
  std::vector<std::string> host_calls;  // "name text" of every call the dispatcher received
  // Every `echo_later` task overwrites this flag, so it ends up holding the last task's finding.
  bool answered_off_ui_thread = false;
  // Milliseconds from exec to the first finished load of a `hotbundle:` address; -1 if none
  // finished.
  double load_finished_ms = -1;
} outcome;

// Set by `main` from the command line before the run. When false, the engine is pointed at a
// folder with no extension.
bool with_extension = true;

// Unlike `String(e)`, this keeps the rejection value as it came, so the tests can compare it with
// `failure(...)` as JSON.
constexpr const char* kSettle =
    "const settle = (p) => p.then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: e "
    "}));\n";

// The page runs each check in order, waiting for one to settle before starting the next. Its final
// `report` call makes the host navigate the same window to the remote top page.
std::string local_page(const std::string& remote) {
  return std::string("<!doctype html><html><body><script>\n") + kSettle + "const REMOTE = '" +
         remote + "';\nconst HELD = " + std::to_string(kHeldCalls) + R"JS(;
const ipc = window.__KWENLO_IPC__;
const timeout = (ms) => new Promise((res) => setTimeout(() => res('timeout'), ms));
(async () => {
  const r = {};
  r.mainWorldSeesHandler = typeof (window.webkit && window.webkit.messageHandlers &&
                                  window.webkit.messageHandlers.kwenlo_ipc);
  r.callFunction = typeof window.__kwenloCall;
  r.roundTrip = await settle(ipc.invoke('echo_later', { text: 'héllo' }));
  r.error = await settle(ipc.invoke('fail_please', {}));
  r.notFound = await settle(ipc.invoke('no_such_command', {}));
  r.bytes = await settle(ipc.invoke('bytes', new Uint8Array([1, 2, 3, 250])));
  r.pluginDenied = await settle(ipc.invoke('plugin:fs|read_file', { path: '/etc/passwd' }));
  r.pluginUnknownCommand = await settle(ipc.invoke('plugin:fs|exists', {}));
  r.pluginUnregistered = await settle(ipc.invoke('plugin:device-info|get_device_info', {}));
  r.nulError = await settle(ipc.invoke('nul_error', {}));
  // A hand-made call nested 150,000 arrays deep, as an injected script could send it.
  r.deep = await new Promise((resolve) => {
    const id = 900001;
    const onAnswer = (e) => {
      if (!e.detail.startsWith(id + '\n')) return;
      document.removeEventListener('kwenlo-ipc-answer', onAnswer);
      resolve(e.detail.slice(String(id).length + 1));
    };
    document.addEventListener('kwenlo-ipc-answer', onAnswer);
    const n = 150000;
    document.dispatchEvent(new CustomEvent('kwenlo-ipc-request', { cancelable: true,
      detail: id + '\n{"cmd":"echo_later","args":{"text":' + '['.repeat(n) + ']'.repeat(n) + '}}' }));
  });
  r.afterDeep = await settle(ipc.invoke('echo_later', { text: 'still here' }));
  // Hand-made texts given straight to the extension's function: two calls in one text, and a
  // call the reader refuses. Each is answered under its id.
  if (typeof window.__kwenloCall === 'function') {
    const direct = (text) => Promise.race([
      new Promise((resolve) => window.__kwenloCall(text, resolve)), timeout(5000)]);
    r.directTwoCalls = await direct('900002\n{"cmd":"echo_later","args":{"text":"a"}}\n' +
                                    '900003\n{"cmd":"echo_later","args":{"text":"b"}}');
    r.directNotJson = await direct('900004\n{"cmd":');
  }
  const inFlight = await Promise.all(Array.from({ length: HELD }, (_, i) =>
    settle(ipc.invoke('held', { n: i }))));
  r.heldMisrouted = inFlight.filter((a, i) => !a.ok || a.value !== i).length;
  // Calls made while several are in flight go to the host together (the first few go alone):
  // one the host keeps waiting must not hold back the answers of the others beside it, and
  // each gets its own answer, refusals included.
  let othersAnswered = false;
  const alone = Array.from({ length: 8 }, () => settle(ipc.invoke('fail_please', {})));
  const gated = ipc.invoke('gate', {}).then((v) => ({ value: v, afterOthers: othersAnswered }));
  r.together = await Promise.all([
    settle(ipc.invoke('fail_please', {})),
    settle(ipc.invoke('no_such_command', {})),
    settle(ipc.invoke('bytes', new Uint8Array([9]))),
    settle(ipc.invoke('plugin:fs|read_file', { path: '/etc/passwd' })),
  ]);
  othersAnswered = true;
  await Promise.all(alone);
  await ipc.invoke('open_gate', {});
  r.gated = await Promise.race([gated, timeout(5000)]);
  r.channel = await new Promise((resolve) => {
    const got = { messages: [], bytes: [] };
    const channel = new ipc.Channel();
    channel.onmessage = (m) => {
      if (m instanceof ArrayBuffer) {
        const b = new Uint8Array(m);
        let sum = 0;
        for (let i = 0; i < b.length; ++i) sum = (sum + b[i] * (i % 7 + 1)) % 1000003;
        got.messages.push({ bytes: b.length, sum });
      } else {
        got.messages.push(m);
      }
    };
    channel.onclose = () => resolve(got);
    settle(ipc.invoke('stream_please', { onData: channel })).then((a) => { got.answer = a; });
    setTimeout(() => resolve({ timeout: got }), 20000);
  });
  r.channelRefused = await settle(ipc.invoke('stream_please', { onData: 5 }));
  const seen = [];
  let first;
  const got = new Promise((resolve) => { first = resolve; });
  const unlisten = await ipc.listen('test-event', (e) => { seen.push(e.payload); first(e); });
  await ipc.invoke('emit_please', { n: 1 });
  const ev = await Promise.race([got, timeout(5000)]);
  r.event = ev === 'timeout' ? 'timeout' : { event: ev.event, payload: ev.payload };
  await unlisten();
  await ipc.invoke('emit_please', { n: 2 });
  await timeout(400);
  r.eventsAfterUnlisten = seen.length;
  const answer = new Promise((resolve) =>
    window.addEventListener('message', (e) => resolve(e.data), { once: true }));
  const frame = document.createElement('iframe');
  frame.src = REMOTE + '/frame.html';
  document.body.appendChild(frame);
  r.remoteFrame = await Promise.race([answer, timeout(10000)]);
  await ipc.invoke('report', { stage: 'local', data: r });
})();
</script></body></html>)JS";
}

// What a remote document tries; `send` says how it gets its findings out.
std::string remote_page(const std::string& send) {
  // The script spliced in as `send` runs after every check and decides how the findings leave the
  // page. `forgedTaken` is true only if some listener called `preventDefault` on the cancelable
  // event, since `dispatchEvent` then returns false.
  return std::string("<!doctype html><html><body><script>\n") + kSettle + R"JS(
(async () => {
  const r = {};
  r.hasIpc = typeof window.__KWENLO_IPC__;
  r.callFunction = typeof window.__kwenloCall;
  r.longCallFunction = typeof window.__kwenloCallLong;
  r.direct = typeof (window.webkit && window.webkit.messageHandlers &&
                     window.webkit.messageHandlers.kwenlo_ipc);
  r.own = await settle(window.__KWENLO_IPC__.invoke('echo_later', { text: 'from remote' }));
  r.plugin = await settle(window.__KWENLO_IPC__.invoke('plugin:event|listen',
                                                       { event: 'test-event', handler: 1 }));
  // A request handed straight to the bridge's event: no bridge takes it in this frame.
  r.forgedTaken = !document.dispatchEvent(new CustomEvent('kwenlo-ipc-request', {
    detail: JSON.stringify({ id: 999, cmd: 'echo_later', args: { text: 'forged' } }),
    cancelable: true }));
  )JS" + send +
         R"JS(
})();
</script></body></html>)JS";
}

// No entry names `plugin:fs|read_file`, which the tests expect to be refused by the ACL. The event
// commands get only the main-window grant, with no webviews set.
shell::CapabilityTable capability_table() {
  shell::CapabilityTable table;
  const shell::CommandGrant main_only{.local = true, .windows = {{"main"}}};
  const shell::CommandGrant any{
      .local = true, .windows = {{"*"}, {"main"}}, .webviews = {{"*"}, {"main"}}};
  table.allowed_commands["plugin:event|listen"] = {main_only};
  table.allowed_commands["plugin:event|unlisten"] = {main_only};
  table.allowed_commands["plugin:fs|exists"] = {any};
  table.allowed_commands["plugin:device-info|get_device_info"] = {any};
  return table;
}

// Byte i is (i·31 + 7) mod 251, so bytes 0, 1 and 8 are 7, 38 and 4. Values 251 to 255 never
// occur, and the page can check the 3 MiB stream by its sum.
shell::RawBytes pattern_bytes(std::size_t size) {
  shell::RawBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + 7) % 251);
  return bytes;
}

// The page's checksum of the bytes it received.
Json page_sum(const shell::RawBytes& bytes) {
  // Matches the page's sum: each byte is weighted by (i mod 7) + 1 and reduced mod 1000003 at
  // every step. For example, bytes {7, 38} give 7·1 + 38·2 = 83.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) sum = (sum + bytes[i] * (i % 7 + 1)) % 1000003;
  return Json{{"bytes", bytes.size()}, {"sum", sum}};
}

bool dispatch(shell::App& app, shell::CommandCall& call, const std::string& remote,
              std::thread::id ui_thread) {
  // Null when the page sent raw bytes rather than JSON arguments.
  const Json* args = std::get_if<Json>(&call.args);
  {
    std::lock_guard guard(outcome.lock);
    std::string text = args != nullptr && args->contains("text") ? (*args)["text"].dump() : "";
    // Every call is recorded before it is handled, so the last test can see that no remote
    // `echo_later` reached the host.
    outcome.host_calls.push_back(call.name + " " + text);
  }
  if (call.name == "echo_later") {
    Json text = (*args)["text"];
    // The call is moved into shared ownership so the task can answer after the dispatcher has
    // returned; returning true marks it as handled.
    auto held = std::make_shared<shell::CommandCall>(std::move(call));
    app.spawn_async_task([ui_thread, text, held] {
      // The delay makes the answer come after the dispatcher has returned, from the task's thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      {
        std::lock_guard guard(outcome.lock);
        outcome.answered_off_ui_thread = std::this_thread::get_id() != ui_thread;
      }
      command_respond(*held, Json{{"echo", text}});
    });
    return true;
  }
  if (call.name == "held") {
    // Answered with its own number once all have come, last come first: the first call waits
    // while thousands of others pass it.
    outcome.held.push_back(std::make_shared<shell::CommandCall>(std::move(call)));
    // The calls are answered only once the 5000th arrives, and then newest first, so call 0 waits
    // for all the others. The page counts any answer that does not match its own number.
    if (outcome.held.size() == kHeldCalls) {
      for (auto held = outcome.held.rbegin(); held != outcome.held.rend(); ++held) {
        command_respond(**held, std::get<Json>((*held)->args)["n"]);
      }
    }
    return true;
  }
  if (call.name == "gate") {
    // Left unanswered on purpose: the page checks that the calls sent beside it were all answered
    // before this one.
    outcome.gate = std::make_shared<shell::CommandCall>(std::move(call));
    return true;
  }
  if (call.name == "open_gate") {
    // If `gate` never arrived, only `open_gate` itself is answered.
    if (outcome.gate) command_respond(*outcome.gate, "opened");
    command_respond(call, nullptr);
    return true;
  }
  if (call.name == "fail_please") {
    command_respond(call, fail("deliberate failure"));
    return true;
  }
  if (call.name == "bytes") {
    const auto* bytes = std::get_if<shell::RawBytes>(&call.args);
    int sum = 0;
    // A call with JSON arguments gives length 0 and sum 0. The page's {1, 2, 3, 250} gives length
    // 4 and sum 256.
    for (auto b : bytes != nullptr ? *bytes : shell::RawBytes{}) sum += b;
    command_respond(call, Json{{"length", bytes != nullptr ? bytes->size() : 0}, {"sum", sum}});
    return true;
  }
  if (call.name == "nul_error") {
    // The length 35 keeps the bytes after the NUL: 23 for "Command get_bundle_info", 1 for the
    // NUL, and 11 for "x not found".
    command_respond(call, fail(std::string("Command get_bundle_info\0x not found", 35)));
    return true;
  }
  if (call.name == "stream_please") {
    // Fails for anything that is not a channel; `onData: 5` gives the "expected a channel" text
    // checked below.
    auto channel = shell::channel_arg(call, "onData");
    if (!channel) {
      command_respond(call, fail(channel.error()));
      return true;
    }
    // Answered before streaming begins, so the page receives "streaming" while the messages follow
    // on the task.
    command_respond(call, "streaming");
    // The order is a JSON message, 3 MiB of bytes, a text with a NUL, an empty byte message, then
    // the close. The page records them in this order, and the close settles its promise.
    app.spawn_async_task([channel = std::move(*channel)] {
      channel->send(Json{{"seq", 1}});
      channel->send_bytes(pattern_bytes(3 << 20));
      channel->send(Json{{"seq", 2}, {"text", std::string("a\0b", 3)}});
      channel->send_bytes({});
      channel->close();
    });
    return true;
  }
  if (call.name == "emit_please") {
    Json n = (*args)["n"];
    auto held = std::make_shared<shell::CommandCall>(std::move(call));
    // The event is emitted before the answer, so the listener has it once `emit_please` resolves.
    app.spawn_async_task([&app, n, held] {
      (void)app.emit_event("test-event", Json{{"n", n}});
      command_respond(*held, nullptr);
    });
    return true;
  }
  if (call.name == "report") {
    {
      std::lock_guard guard(outcome.lock);
      // `outcome.local` is stored before the answer and the navigation, so it is set before the
      // remote page can end the run.
      outcome.local = (*args)["data"];
    }
    // Next: the same window on a remote page.
    auto url = url_parse(remote + "/top.html");
    // The report is answered before the window leaves the local page.
    command_respond(call, nullptr);
    (void)app.webview_navigate(shell::WindowRef{"main"}, *url);
    return true;
  }
  // An unhandled name makes the page see "Command <name> not found".
  return false;
}

int run_application(int argc, char** argv) {
  LoopbackServer server;
  const std::string remote = server.origin();
  // Set by the hook passed to `build_and_run` once the app exists; the remote page's report then
  // uses it to end the run.
  shell::App* running = nullptr;
  serve_remote_pages(server, remote_page, [&running](const std::string& body) {
    {
      std::lock_guard guard(outcome.lock);
      // Parsing without exceptions gives a discarded value for a bad body, so the test's
      // `is_object` check fails instead of the run throwing.
      outcome.remote_top = Json::parse(body, nullptr, false);
    }
    running->exit(0);
  });

  shell::WindowConfig window;
  window.title = "Bridge harness";
  window.url = "hotbundle://localhost/index.html";
  shell::HostBuilder description;
  // A plugin with two command names and no handler. `exists` is allowed yet answers "Command
  // exists not found", while `read_file` is refused by the ACL.
  description.host_add_plugin(shell::Plugin{"fs", {"exists", "read_file"}});
  // Taken on the thread that goes on to call `build_and_run`; the echo tasks compare their own
  // thread with it.
  const auto ui_thread = std::this_thread::get_id();
  description.host_set_command_dispatcher(
      [remote, ui_thread](shell::App& app, shell::CommandCall& call) {
        return dispatch(app, call, remote, ui_thread);
      });
  // The page comes later and from another thread, as a slow bundle would.
  description.host_register_async_scheme(
      "hotbundle",
      [remote](shell::App& app, shell::SchemeRequest request, shell::SchemeResponder responder) {
        // The responder is moved into shared ownership so the task can answer after this function
        // has returned.
        auto held = std::make_shared<shell::SchemeResponder>(std::move(responder));
        app.spawn_async_task([remote, request, held] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (request.uri != "hotbundle://localhost/index.html") {
            held->respond({.status = 404, .headers = {}, .body = {}});
            return;
          }
          const std::string page = local_page(remote);
          held->respond({.status = 200,
                         .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                         .body = {page.begin(), page.end()}});
        });
      });

  gtk::GtkOptions options;
  options.on_load_finished = [](const std::string&, const std::string& uri) {
    std::lock_guard guard(outcome.lock);
    // Only the first local load counts; the later remote top page does not change the time.
    if (outcome.load_finished_ms < 0 && uri.starts_with("hotbundle:")) {
      outcome.load_finished_ms = ms_since_exec();
    }
  };
  // A folder without the extension: the engine loads none and every call takes the bridge.
  if (!with_extension) options.web_extensions_dir = "/nonexistent/kwenlo-web-extensions";
  return build_and_run(argc, argv, std::move(description),
                       make_context({window}, capability_table()), std::move(options), 60,
                       [&running](shell::App& app) { running = &app; });
}

// Mirrors `settle`'s result for a rejected call, with the host's error text as it came.
Json failure(const std::string& text) {
  return Json{{"ok", false}, {"error", text}};
}

TEST(BridgeHarness, RunEndsAfterTheRemotePageReported) {
  EXPECT_EQ(outcome.exit_code, 0);
}

TEST(BridgeHarness, RoundTripAnsweredFromAnotherThread) {
  EXPECT_EQ(outcome.local["roundTrip"], (Json{{"ok", true}, {"value", {{"echo", "héllo"}}}}));
  EXPECT_TRUE(outcome.answered_off_ui_thread);
  EXPECT_EQ(outcome.local["bytes"], (Json{{"ok", true}, {"value", {{"length", 4}, {"sum", 256}}}}));
}

TEST(BridgeHarness, ErrorsAndNotFoundAnswers) {
  EXPECT_EQ(outcome.local["error"], failure("deliberate failure"));
  EXPECT_EQ(outcome.local["notFound"], failure("Command no_such_command not found"));
  EXPECT_EQ(outcome.local["pluginDenied"],
            failure("Command plugin:fs|read_file not allowed by ACL"));
  EXPECT_EQ(outcome.local["pluginUnknownCommand"], failure("Command exists not found"));
  EXPECT_EQ(outcome.local["pluginUnregistered"], failure("plugin device-info not found"));
}

TEST(BridgeHarness, ManyCallsInFlightAnsweredOutOfOrderEachGetTheirOwnAnswer) {
  // A full count shows all 5000 calls came in, so the reverse-order answering ran.
  EXPECT_EQ(outcome.held.size(), kHeldCalls);
  EXPECT_EQ(outcome.local["heldMisrouted"], 0) << outcome.local.dump();
}

TEST(BridgeHarness, CallsMadeTogetherAreAnsweredEachOnTheirOwn) {
  EXPECT_EQ(outcome.local["together"],
            (Json{failure("deliberate failure"),
                  failure("Command no_such_command not found"),
                  {{"ok", true}, {"value", {{"length", 1}, {"sum", 9}}}},
                  failure("Command plugin:fs|read_file not allowed by ACL")}));
  // `afterOthers` true means the four calls sent beside the gate were answered while the gate was
  // still held.
  EXPECT_EQ(outcome.local["gated"], (Json{{"value", "opened"}, {"afterOthers", true}}));
}

TEST(BridgeHarness, TextsWithANulReachThePageWhole) {
  EXPECT_EQ(outcome.local["nulError"],
            failure(std::string("Command get_bundle_info\0x not found", 35)));
}

TEST(BridgeHarness, ArgumentsNestedTooDeepAreRefusedAndTheHostLivesOn) {
  // The answer comes under the hand-made id with "0" before the error text. The next check shows
  // the host still answers calls after this one.
  EXPECT_EQ(outcome.local["deep"],
            "0invalid args `text` for command `echo_later`: arguments nested more than 128 "
            "levels deep");
  EXPECT_EQ(outcome.local["afterDeep"], (Json{{"ok", true}, {"value", {{"echo", "still here"}}}}));
}

TEST(BridgeHarness, ChannelStreamsMessagesAndBytesInOrderThenCloses) {
  const Json& seen = outcome.local["channel"];
  EXPECT_EQ(seen["answer"], (Json{{"ok", true}, {"value", "streaming"}}));
  EXPECT_EQ(seen["messages"], (Json{{{"seq", 1}},
                                    page_sum(pattern_bytes(3 << 20)),
                                    {{"seq", 2}, {"text", std::string("a\0b", 3)}},
                                    page_sum({})}))
      << seen.dump();
  EXPECT_EQ(outcome.local["channelRefused"],
            failure("invalid args `onData` for command `stream_please`: invalid type: integer "
                    "`5`, expected a channel"));
}

TEST(BridgeHarness, EventReachesTheListenerUntilUnlisten) {
  EXPECT_EQ(outcome.local["event"], (Json{{"event", "test-event"}, {"payload", {{"n", 1}}}}));
  // The second emit comes after `unlisten` and a 400 ms wait, so only the first payload was seen.
  EXPECT_EQ(outcome.local["eventsAfterUnlisten"], 1);
}

TEST(BridgeHarness, CallsAloneGoStraightToTheHostWhereTheExtensionIsLoaded) {
  if (!with_extension) {
    EXPECT_EQ(outcome.local["callFunction"], "undefined");
    return;
  }
  EXPECT_EQ(outcome.local["callFunction"], "function");
  // A text holding two calls is refused as a whole, with one answer under the first id.
  EXPECT_EQ(outcome.local["directTwoCalls"], "900002\n0malformed bridge message");
  EXPECT_EQ(outcome.local["directNotJson"], "900004\n0malformed bridge message");
}

TEST(BridgeHarness, HostHandlerIsInvisibleToPageCode) {
  EXPECT_EQ(outcome.local["mainWorldSeesHandler"], "undefined");
}

TEST(BridgeHarness, RemoteFramesAndPagesAreRefused) {
  // The frame inside the local page and the remote top page must be refused in the same ways.
  for (const char* stage : {"remoteFrame", "remoteTop"}) {
    SCOPED_TRACE(stage);
    const Json& seen =
        std::string(stage) == "remoteFrame" ? outcome.local["remoteFrame"] : outcome.remote_top;
    ASSERT_TRUE(seen.is_object()) << seen.dump();
    EXPECT_EQ(seen["hasIpc"], "object");
    EXPECT_EQ(seen["direct"], "undefined");
    EXPECT_EQ(seen["callFunction"], "undefined");
    EXPECT_EQ(seen["longCallFunction"], "undefined");
    EXPECT_EQ(seen["own"], failure("Command echo_later not allowed by ACL"));
    EXPECT_EQ(seen["plugin"], failure("Command plugin:event|listen not allowed by ACL"));
    EXPECT_EQ(seen["forgedTaken"], false);
  }
  // Nothing of theirs reached the host.
  std::vector<std::string> echo_calls;
  for (const auto& call : outcome.host_calls) {
    if (call.starts_with("echo_later")) echo_calls.push_back(call);
  }
  // Only the local page's two echoes got through; the remote `from remote` call and the forged
  // `forged` request never reached the dispatcher.
  EXPECT_EQ(echo_calls,
            (std::vector<std::string>{"echo_later \"héllo\"", "echo_later \"still here\""}));
}

}  // namespace
}  // namespace kwenlo::guitest

int main(int argc, char** argv) {
  using namespace kwenlo::guitest;
  // Must be set before the run, since `run_application` reads it when it builds the GTK options.
  with_extension = !without_extension(argc, argv);
  outcome.exit_code = run_application(argc, argv);
  // Prints -1 when the test page never finished loading.
  std::printf("exec to load-finished of the test page: %.0f ms\n", outcome.load_finished_ms);
  std::printf("local page: %s\nremote top page: %s\n", outcome.local.dump().c_str(),
              outcome.remote_top.dump().c_str());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
