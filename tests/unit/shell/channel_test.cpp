// Response channels on the host side: order, wake-ups, bytes handed out once, per-page lifetime
// and senders on many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/shell/channel.hpp"
#include "platform/shell/service.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::shell {
namespace {

// Records each wake-up as (webview label, channel id) in the order they come; the lock is there
// because a sink may be called from whichever thread sends.
struct Wakes {
  std::mutex lock;
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  auto sink() {
    return [this](const std::string& webview, std::uint64_t id) {
      std::lock_guard guard(lock);
      seen.emplace_back(webview, id);
    };
  }
};

// A call shaped as a page's fetch_read_body from webview "main" that carries the hub; the
// channel_arg refusals quote this command name.
CommandCall call_with(Json args, std::shared_ptr<ChannelHub> hub) {
  CommandCall call;
  call.name = "plugin:http|fetch_read_body";
  call.webview_label = "main";
  call.args = std::move(args);
  call.channels = std::move(hub);
  return call;
}

TEST(Channel, MessagesAndBytesArriveInOrderWithOneWakeUpPerTake) {
  Wakes wakes;
  auto hub = ChannelHub::create(wakes.sink());
  // {"kwenloChannel": 7} is how a page names channel 7 among its arguments; channel_arg turns it
  // into an open channel on the hub.
  auto call = call_with(Json{{"onBody", {{"kwenloChannel", 7}}}}, hub);
  auto channel = channel_arg(call, "onBody");
  ASSERT_TRUE(channel) << channel.error();
  EXPECT_TRUE((*channel)->send(Json{{"status", 200}}));
  EXPECT_TRUE((*channel)->send_bytes(RawBytes{1, 2, 0, 3}));
  EXPECT_TRUE((*channel)->send("tail"));
  // The bytes, and about what the two messages hold.
  EXPECT_GE((*channel)->pending_bytes(), 4u + std::string("status200tail").size());
  // Three sends before any take wake the page only once.
  EXPECT_EQ(wakes.seen, (decltype(wakes.seen){{"main", 7}}));

  // Items come back in send order: a message as {"m": value} and bytes as {"n": length, "b":
  // token}, so that the bytes can be fetched separately.
  Json items = hub->take("main", 7);
  ASSERT_EQ(items.size(), 3u) << items.dump();
  EXPECT_EQ(items[0], (Json{{"m", {{"status", 200}}}}));
  EXPECT_EQ(items[1]["n"], 4);
  EXPECT_EQ(items[2], (Json{{"m", "tail"}}));
  const std::string token = items[1]["b"];
  EXPECT_EQ(token.size(), 32u);
  // Who may take them: a frame with a local address, of the webview whose page owns the
  // channel, once; a refused attempt leaves them waiting.
  const std::string gone = "no channel bytes wait under this token";
  // The order matters: the two refused takers come first and must leave the bytes waiting; the
  // real take then gets them, and the read after it finds nothing, because bytes are handed out
  // once.
  const struct {
    const char* what;
    const char* webview;
    bool local;
    Result<RawBytes> expected;
  } takers[] = {
      {"a remote frame of the same webview", "main", false,
       fail("no channel bytes reach this frame")},
      {"another webview", "settings", true, fail(gone)},
      {"the page's own frame", "main", true, RawBytes{1, 2, 0, 3}},
      {"a second read", "main", true, fail(gone)},
  };
  for (const auto& taker : takers) {
    EXPECT_EQ(take_channel_bytes(*hub, taker.webview, taker.local, token), taker.expected)
        << taker.what;
  }
  // Once the bytes are taken, nothing is pending, since the messages left with the first take.
  EXPECT_EQ((*channel)->pending_bytes(), 0u);

  // Taken: the next send wakes the page again; a close comes last and ends the channel.
  EXPECT_TRUE((*channel)->send(1));
  (*channel)->close();
  // After close, send reports false and the channel is no longer open.
  EXPECT_FALSE((*channel)->send(2));
  EXPECT_FALSE((*channel)->is_open());
  // The second wake-up comes from send(1), the first send after the take; close adds no wake-up of
  // its own.
  EXPECT_EQ(wakes.seen.size(), 2u);
  // The close shows as {"e": true} after the last message; a further take finds an empty array.
  EXPECT_EQ(hub->take("main", 7), (Json{{{"m", 1}}, {{"e", true}}}));
  EXPECT_EQ(hub->take("main", 7), Json::array());
}

TEST(Channel, AWakeUpCarriesOnlySmallMessagesAndWakesAgainOnlyAfterTheTake) {
  Wakes wakes;
  auto hub = ChannelHub::create(wakes.sink());
  auto channel = hub->open("main", 5);
  struct Case {
    const char* what;
    std::function<void()> send;
    Json carried;
    std::size_t left;  // items the page's take then finds, "later" included
  };
  // Limit 100. In case one, "a" and "b" fit and leave only "later" (1 item). In case two, the
  // 200-character message is too large, so nothing is carried and it waits with "later" (2 items).
  // In case three, the bytes item stops the carry even though "c" is small, so "c", the bytes and
  // "later" wait (3 items).
  const std::vector<Case> cases = {
      {"small messages", [&] { channel->send("a"), channel->send("b"); },
       Json{{{"m", "a"}}, {{"m", "b"}}}, 1},
      {"more than the wake-up takes", [&] { channel->send(std::string(200, 'x')); }, Json::array(),
       2},
      {"bytes among them", [&] { channel->send("c"), channel->send_bytes(RawBytes{1}); },
       Json::array(), 3},
  };
  for (const auto& c : cases) {
    // The baseline is taken per case because wake-ups add up across cases.
    const std::size_t woken = wakes.seen.size();
    c.send();
    EXPECT_EQ(wakes.seen.size(), woken + 1) << c.what;
    EXPECT_EQ(hub->take_for_wake("main", 5, 100), c.carried) << c.what;
    // Still told: what comes now waits for the page's own take, without a wake-up.
    channel->send("later");
    EXPECT_EQ(wakes.seen.size(), woken + 1) << c.what;
    const Json left = hub->take("main", 5);
    EXPECT_EQ(left.size(), c.left) << c.what << ": " << left.dump();
    EXPECT_EQ(left.back(), (Json{{"m", "later"}})) << c.what;
  }
}

// A hub built without a wake sink still queues and closes channels.
TEST(Channel, DroppingTheLastReferenceClosesIt) {
  auto hub = ChannelHub::create(nullptr);
  {
    auto channel = hub->open("main", 1);
    EXPECT_TRUE(channel->is_open());
    // Opening a channel queues nothing; only its close, when the last reference goes at the end of
    // the block, adds an item.
    EXPECT_EQ(hub->waiting_items("main"), 0u) << "probing queues nothing";
  }
  EXPECT_EQ(hub->take("main", 1), (Json{{{"e", true}}}));
}

TEST(Channel, APageThatGoesTakesItsChannelsAndBytesAlong) {
  auto hub = ChannelHub::create(nullptr);
  auto old_page = hub->open("main", 1);
  ASSERT_TRUE(old_page->send_bytes(RawBytes(1000, 9)));
  Json items = hub->take("main", 1);
  // forget drops every channel and byte run of webview "main", so the token taken above no longer
  // leads anywhere.
  hub->forget("main");
  EXPECT_FALSE(hub->take_bytes("main", items[0]["b"].get<std::string>()));
  EXPECT_FALSE(old_page->send("late"));
  EXPECT_FALSE(old_page->is_open());
  EXPECT_EQ(old_page->pending_bytes(), 0u);
  // The next page's channel with the same id is a different channel.
  auto new_page = hub->open("main", 1);
  EXPECT_TRUE(new_page->send("fresh"));
  EXPECT_FALSE(old_page->send("late"));
  EXPECT_EQ(hub->take("main", 1), (Json{{{"m", "fresh"}}}));
  // A hub that is gone fails every send.
  hub.reset();
  EXPECT_FALSE(new_page->send("after"));
}

// Four threads each send 500 messages, 2000 in all. The owner polls take until it has them all and
// checks that each sender's i climbs by exactly one.
TEST(Channel, SendersOnManyThreadsLoseNothing) {
  std::atomic<int> wakes = 0;
  auto hub = ChannelHub::create([&](const std::string&, std::uint64_t) { ++wakes; });
  auto channel = hub->open("main", 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) channel->send(Json{{"t", t}, {"i", i}});
    });
  }
  std::vector<int> last(4, -1);
  std::size_t received = 0;
  // Polls without waiting; take may come back empty while the senders are still running.
  while (received < 2000) {
    for (const auto& item : hub->take("main", 3)) {
      const int t = item["m"]["t"];
      const int i = item["m"]["i"];
      EXPECT_EQ(i, last[t] + 1) << "each sender's order holds";
      last[t] = i;
      ++received;
    }
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GE(wakes.load(), 1);
}

// The three refusals: no key, a value that is not an object, and a mark whose id is negative.
TEST(Channel, ArgumentErrors) {
  auto hub = ChannelHub::create(nullptr);
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object(),
       "invalid args `onBody` for command `plugin:http|fetch_read_body`: command "
       "plugin:http|fetch_read_body missing required key onBody"},
      {Json{{"onBody", 5}},
       "invalid args `onBody` for command `plugin:http|fetch_read_body`: invalid type: integer "
       "`5`, expected a channel"},
      {Json{{"onBody", {{"kwenloChannel", -1}}}},
       "invalid args `onBody` for command `plugin:http|fetch_read_body`: invalid type: map, "
       "expected a channel"},
  };
  for (const auto& c : cases) {
    auto channel = channel_arg(call_with(c.args, hub), "onBody");
    ASSERT_FALSE(channel) << c.args.dump();
    EXPECT_EQ(channel.error(), c.error);
  }
  // A call that carries no hub cannot name a channel, even if its mark is well formed.
  auto no_hub = channel_arg(call_with(Json{{"onBody", {{"kwenloChannel", 1}}}}, nullptr), "onBody");
  ASSERT_FALSE(no_hub);
  EXPECT_EQ(no_hub.error(),
            "invalid args `onBody` for command `plugin:http|fetch_read_body`: no response channel "
            "reaches this caller");
}

// answer_take reads the "channel" argument and answers through the call's resolver. "unanswered"
// stays in seen unless the resolver is called, so a missing answer fails the comparison.
TEST(Channel, TakeCommandReadsItsChannelArgument) {
  auto hub = ChannelHub::create(nullptr);
  auto channel = hub->open("main", 2);
  channel->send("x");
  // The first two entries are alike. The first take gets "x", so the second finds an empty queue.
  for (auto [args, expected] : std::vector<std::pair<Json, Result<Json>>>{
           {Json{{"channel", 2}}, Json{{{"m", "x"}}}},
           {Json{{"channel", 2}}, Json::array()},
           {Json::object(),
            fail("invalid args `channel` for command `plugin:channel|take`: command "
                 "plugin:channel|take missing required key channel")},
       }) {
    auto call = call_with(args, hub);
    call.name = std::string(kChannelTakeCommand);
    Result<Json> seen = fail("unanswered");
    call.resolver = Resolver([&](Result<Json> answer) { seen = std::move(answer); });
    hub->answer_take(call);
    EXPECT_EQ(seen, expected);
  }
}

// Through the rule on the test shell: a granted service opens the channel from its call; the
// page's take passes without a grant, from a local page only.
TEST(Channel, ServiceStreamsAndThePageTakesWithoutAGrant) {
  // Only connect is granted, to local pages in every window and webview; take has no entry, so the
  // page's take below relies on passing without a grant.
  CapabilityTable table;
  table.allowed_commands["plugin:ws|connect"] = {
      CommandGrant{.local = true, .windows = {{"*"}}, .webviews = {{"*"}}}};
  AppContext context;
  context.access_guard = std::make_unique<AccessGuard>(build_access_guard({}, std::move(table)));
  testing::TestApp app(std::move(context));
  HostBuilder description;
  description.host_add_plugin(
      Plugin{.name = "ws", .commands = {"connect"}, .handler = [](ServiceCall call) {
               auto channel = call.channel_arg("onMessage");
               if (!channel) return call.respond(fail(channel.error()));
               (*channel)->send("hello");
               call.respond(nullptr);
             }});
  const Json ref{{"kwenloChannel", 4}};
  EXPECT_EQ(testing::call_command(description, app, "plugin:ws|connect", Json{{"onMessage", ref}}),
            Json(nullptr));
  // The page's take finds the service's message followed by the close.
  EXPECT_EQ(testing::call_command(description, app, std::string(kChannelTakeCommand),
                                  Json{{"channel", 4}}),
            (Json{{{"m", "hello"}}, {{"e", true}}}))
      << "the service dropped its end, which closes it";
  // The same take from a remote origin is refused by the access check.
  EXPECT_EQ(testing::call_command(description, app, std::string(kChannelTakeCommand),
                                  Json{{"channel", 4}},
                                  {.window = "main",
                                   .webview = "main",
                                   .origin = {.local = false, .url = "https://x.test/"}}),
            Result<Json>(fail("Command plugin:channel|take not allowed by ACL")));
}

}  // namespace
}  // namespace kwenlo::shell
