// Drives the real GTK shell with a test page that makes calls with long texts: each text and its
// answer arrive exact (every kind of character, NUL included), through the memory files the
// engine extension keeps for the page, in turn at sizes that make the files grow and shrink
// back, several in flight at once, and with an answer far longer than its call; hand-made texts
// the host cannot read get their refusal; a page that goes away while its long call is held
// leaves the next page's calls working. The host's checks of what a forged message lends it are
// run first. With --no-extension the same texts go through the bridge world and arrive the same.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "harness_support.hpp"
#include "platform/gtk/call_text_file.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace kwenlo::guitest {
namespace {

struct Outcome {
  std::mutex lock;
  int exit_code = -1;
  Json first;   // what the first page saw
  Json second;  // what the page after it saw
  std::vector<std::shared_ptr<shell::CommandCall>> held;
  std::shared_ptr<shell::CommandCall> left;  // held while its page goes away
  bool left_answered = false;
} outcome;

bool with_extension = true;

// The page's piece of text, as UTF-8: ASCII, NUL, the characters JSON escapes, two of two bytes,
// one of three and one of four (a surrogate pair in the page).
const std::string kPiece("a\0\"\\\n\t\xc3\xa9\xc3\xbf\xe4\xb8\xad\xf0\x9f\x98\x80z", 18);

std::string text(std::size_t pieces) {
  std::string out;
  out.reserve(pieces * kPiece.size() + 3);
  for (std::size_t i = 0; i < pieces; ++i) out += kPiece;
  return out + "end";
}

std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char b : bytes) hash = (hash ^ static_cast<std::uint8_t>(b)) * 16777619u;
  return hash;
}

Json described(const std::string& got) {
  return Json{{"bytes", got.size()}, {"fnv", fnv1a(got)}};
}

// Sizes in pieces: one short call, then long ones that make the page's files and the host's
// buffers grow and come back down.
const std::vector<int> kSizes = {1, 2000, 100000, 5000, 300000, 1800, 60000};
// Long calls held at once.
constexpr std::size_t kHeld = gtk::LentFiles::kMost + 6;

constexpr const char* kHelpers = R"JS(
const ipc = window.__KWENLO_IPC__;
const settle = (p) => p.then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: String(e) }));
const PIECE = 'a\u0000"\\\n\t\u00e9\u00ff\u4e2d\u{1F600}z';
const text = (n) => PIECE.repeat(n) + 'end';
// What the host saw, and whether the text came back the same.
const echo = async (n) => {
  const sent = text(n);
  const got = await settle(ipc.invoke('echo', { text: sent }));
  return got.ok ? { seen: got.value.seen, same: got.value.text === sent } : got;
};
)JS";

std::string first_page() {
  return std::string("<!doctype html><html><body><script>\n") + kHelpers +
         "const SIZES = " + Json(kSizes).dump() + ";\nconst HELD = " + std::to_string(kHeld) +
         R"JS(;
(async () => {
  const r = { longFunction: typeof window.__kwenloCallLong };
  r.inTurn = [];
  for (const n of SIZES) r.inTurn.push(await echo(n));
  // Many at once, held by the host and answered last first: more than the host keeps files
  // for (the rest are answered in the message).
  const held = Array.from({ length: HELD }, (_, i) => i % 10 === 3 ? 90000 : 1900 + i * 7).map((n) =>
    settle(ipc.invoke('hold', { text: text(n) })).then((a) => a.ok && a.value === text(n) + '!'));
  await ipc.invoke('release', { count: HELD });
  r.inFlight = (await Promise.all(held)).filter((same) => same).length;
  // A long call whose answer is far longer than its text.
  const long = await settle(ipc.invoke('answer', { pieces: 250000, text: text(2000) }));
  r.longAnswer = long.ok && long.value === text(250000);
  // A long call with a short answer, and one refused.
  r.shortAnswer = await settle(ipc.invoke('no_such_command', { text: text(4000) }));
  if (typeof window.__kwenloCallLong === 'function') {
    const direct = (id, json) => Promise.race([
      new Promise((resolve) => window.__kwenloCallLong(id, json, (bytes) =>
        resolve(bytes instanceof Uint8Array ? new TextDecoder().decode(bytes) : typeof bytes))),
      new Promise((resolve) => setTimeout(() => resolve('timeout'), 5000))]);
    const filler = 'x'.repeat(40000);
    r.direct = [
      await direct(900001, '{"cmd":"echo","args":{"text":"' + filler + '"'),
      await direct(900002, '{"cmd":"echo","args":{"text":"a"}}\n900003\n{"cmd":"echo","args":{"text":"' + filler + '"}}'),
    ];
  }
  // Held while this page goes away.
  ipc.invoke('leave', { text: text(50000) });
  await ipc.invoke('report', { stage: 'first', data: r });
})();
</script></body></html>)JS";
}

std::string second_page() {
  return std::string("<!doctype html><html><body><script>\n") + kHelpers + R"JS(
(async () => {
  const r = { echo: await echo(70000) };
  await ipc.invoke('report', { stage: 'second', data: r });
})();
</script></body></html>)JS";
}

bool dispatch(shell::App& app, shell::CommandCall& call) {
  std::lock_guard guard(outcome.lock);
  // The first call of the second page: the first page's last call is answered now, after its
  // page has gone.
  if (outcome.left && call.origin.url.ends_with("/second.html")) {
    command_respond(*outcome.left, "too late");
    outcome.left.reset();
    outcome.left_answered = true;
  }
  const Json& args = std::get<Json>(call.args);
  if (call.name == "echo") {
    const std::string got = args["text"].get<std::string>();
    command_respond(call, Json{{"seen", described(got)}, {"text", got}});
  } else if (call.name == "hold") {
    outcome.held.push_back(std::make_shared<shell::CommandCall>(std::move(call)));
  } else if (call.name == "release") {
    const std::size_t count = args["count"].get<std::size_t>();
    if (outcome.held.size() != count) return false;  // the page then sees its call refused
    for (auto held = outcome.held.rbegin(); held != outcome.held.rend(); ++held) {
      command_respond(**held, std::get<Json>((*held)->args)["text"].get<std::string>() + "!");
    }
    outcome.held.clear();
    command_respond(call, nullptr);
  } else if (call.name == "answer") {
    command_respond(call, text(args["pieces"].get<std::size_t>()));
  } else if (call.name == "leave") {
    outcome.left = std::make_shared<shell::CommandCall>(std::move(call));
  } else if (call.name == "report") {
    const bool first = args["stage"] == "first";
    (first ? outcome.first : outcome.second) = args["data"];
    command_respond(call, nullptr);
    if (first) {
      (void)app.webview_navigate(shell::WindowRef{"main"},
                                 *url_parse("hotbundle://localhost/second.html"));
    } else {
      app.exit(0);
    }
  } else {
    return false;
  }
  return true;
}

int run_application(int argc, char** argv) {
  shell::WindowConfig window;
  window.title = "Long calls";
  window.url = "hotbundle://localhost/index.html";
  shell::HostBuilder description;
  description.host_set_command_dispatcher(dispatch);
  description.host_register_async_scheme(
      "hotbundle", [](shell::App&, shell::SchemeRequest request, shell::SchemeResponder responder) {
        std::string page;
        if (request.uri == "hotbundle://localhost/index.html") page = first_page();
        if (request.uri == "hotbundle://localhost/second.html") page = second_page();
        responder.respond({.status = page.empty() ? 404 : 200,
                           .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                           .body = {page.begin(), page.end()}});
      });
  gtk::GtkOptions options;
  // A folder without the extension: the engine loads none.
  if (!with_extension) options.web_extensions_dir = "/nonexistent/kwenlo-web-extensions";
  return build_and_run(argc, argv, std::move(description),
                       make_context({window}, shell::CapabilityTable{}), std::move(options), 120);
}

TEST(LongCalls, RunEndsAfterBothPagesReported) {
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.first["longFunction"], with_extension ? "function" : "undefined");
}

TEST(LongCalls, TextsAndAnswersArriveExactInTurn) {
  Json expected = Json::array();
  for (int pieces : kSizes) expected.push_back({{"seen", described(text(pieces))}, {"same", true}});
  EXPECT_EQ(outcome.first["inTurn"], expected);
}

TEST(LongCalls, CallsInFlightAndLongAnswersEachGetTheirOwn) {
  EXPECT_EQ(outcome.first["inFlight"], kHeld);
  EXPECT_EQ(outcome.first["longAnswer"], true);
  EXPECT_EQ(outcome.first["shortAnswer"],
            (Json{{"ok", false}, {"error", "Command no_such_command not found"}}));
}

TEST(LongCalls, HandMadeTextsTheHostCannotReadAreRefused) {
  if (!with_extension) GTEST_SKIP() << "the extension's function is not there";
  EXPECT_EQ(outcome.first["direct"],
            (Json{"900001\n0malformed bridge message", "900002\n0malformed bridge message"}));
}

TEST(LongCalls, APageThatWentAwayWhileItsCallWasHeldLeavesTheNextPageWorking) {
  EXPECT_TRUE(outcome.left_answered);
  EXPECT_EQ(outcome.second["echo"], (Json{{"seen", described(text(70000))}, {"same", true}}));
}

// What a web process could lend the host other than the page's own memory file.
TEST(LongCalls, TheHostReadsOnlyASealedMemoryFileHoldingTheWholeText) {
  const std::string call = "7\n{\"cmd\":\"echo\"}";
  const auto lend = [&call](int fd, guint64 length) {
    auto list = gtk::GRef<GUnixFDList>::adopt(g_unix_fd_list_new());
    g_unix_fd_list_append(list.get(), fd, nullptr);
    ::close(fd);
    auto message = gtk::GRef<WebKitUserMessage>::take(webkit_user_message_new_with_fd_list(
        "kwenlo-call-long", g_variant_new_uint64(length), list.get()));
    std::string buffer;
    auto read = gtk::read_long_call_text(message.get(), length, buffer);
    return read ? std::string(read->text) : "refused: " + read.error();
  };
  const auto memory_file = [&call](unsigned seals, std::size_t size) {
    const int fd = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    EXPECT_EQ(::pwrite(fd, call.data(), std::min(size, call.size()), 0),
              static_cast<ssize_t>(std::min(size, call.size())));
    if (seals != 0) {
      EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, seals), 0);
    }
    return fd;
  };
  EXPECT_EQ(lend(memory_file(F_SEAL_SHRINK, 1 << 20), call.size()), call);
  EXPECT_EQ(lend(memory_file(F_SEAL_SHRINK, call.size()), call.size()), call);
  EXPECT_EQ(lend(memory_file(0, 1 << 20), call.size()), "refused: malformed bridge message");
  EXPECT_EQ(lend(memory_file(F_SEAL_SHRINK, 5), call.size()), "refused: malformed bridge message");
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[1]);
  EXPECT_EQ(lend(pipe_ends[0], call.size()), "refused: malformed bridge message");
  EXPECT_EQ(lend(memory_file(F_SEAL_SHRINK, 16), (guint64{256} << 20) + 1),
            "refused: the call's text is 268435457 bytes long; one call may carry at most "
            "268435456 bytes");
}

}  // namespace
}  // namespace kwenlo::guitest

int main(int argc, char** argv) {
  using namespace kwenlo::guitest;
  with_extension = !without_extension(argc, argv);
  outcome.exit_code = run_application(argc, argv);
  std::printf("first page: %.2000s\nsecond page: %s\n", outcome.first.dump().c_str(),
              outcome.second.dump().c_str());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
