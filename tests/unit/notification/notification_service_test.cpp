// The notification service against a real notification server (written for the tests) on a
// private session bus started by the test: what is shown (escaped for a server that reads
// markup), what the page gets back when the user chooses an action or dismisses a notification,
// the channels, a server that ends or is replaced while notifications are shown, and bounded
// answers when there is no bus, no server, or a server that does not answer.
#include <thread>

#include "unit/notification/notification_fixture.hpp"

namespace kwenlo::services::notification {
namespace {

TEST_F(NotificationTest, PermissionFollowsWhetherAServerIsThere) {
  auto without = service();
  EXPECT_EQ(without->run("is_permission_granted", Json::object()), Json(false));
  for (const char* command : {"request_permission", "permission_state", "check_permissions"}) {
    EXPECT_EQ(without->run(command, Json::object()), Json("denied")) << command;
  }
  for (const char* command : {"notify", "cancel"}) {
    auto answer =
        without->run(command, Json{{"options", {{"title", "t"}}}, {"notifications", {1}}});
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), "no notification server is running on the session bus") << command;
  }

  start_server();
  auto with = service();
  EXPECT_EQ(with->run("is_permission_granted", Json::object()), Json(true));
  for (const char* command : {"request_permission", "permission_state", "check_permissions"}) {
    EXPECT_EQ(with->run(command, Json::object()), Json("granted")) << command;
  }
}

TEST_F(NotificationTest, NoSessionBusAnswersAtOnce) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  auto s = service();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s->run("permission_state", Json::object()), Json("denied"));
  auto shown = s->run("show", Json{{"options", {{"title", "t"}}}});
  ASSERT_FALSE(shown);
  EXPECT_TRUE(shown.error().starts_with("no session bus: ")) << shown.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(NotificationTest, AStoppedServerCostsOneTimeoutPerCommandAndLateNotificationsAreClosed) {
  start_server();
  constexpr auto kTimeout = 1000ms;
  auto s = service(kTimeout);
  auto first = s->run("notify", Json{{"options", {{"title", "first"}}}});
  ASSERT_TRUE(first) << first.error();
  ::kill(server_->pid(), SIGSTOP);
  const char* no_answer = "the notification server did not answer in time";
  const struct {
    const char* command;
    Json args;
    Result<Json> answer;
  } calls[] = {
      {"notify", Json{{"options", {{"title", "second"}}}}, fail(no_answer)},
      // The server still holds its name: that is all a permission asks.
      {"is_permission_granted", Json::object(), Json(true)},
      {"permission_state", Json::object(), Json("granted")},
      // Known not to answer: no second wait.
      {"cancel", Json{{"notifications", {*first}}}, fail(no_answer)},
      {"notify", Json{{"options", {{"title", "third"}}}}, fail(no_answer)},
  };
  auto text = [](const Result<Json>& answer) {
    return answer ? "answer " + answer->dump() : "error " + answer.error();
  };
  for (const auto& c : calls) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(text(s->run(c.command, c.args)), text(c.answer)) << c.command;
    // One timeout at most, never two in a row.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeout * 1.8) << c.command;
  }
  ::kill(server_->pid(), SIGCONT);

  // "second" reached the server after the page was told it failed: it is closed, not left on
  // screen unknown. "third" was never sent; "first" is still ours.
  auto closed = [&](const char* summary) {
    for (const auto& entry : shown()) {
      if (entry["summary"] == summary) return entry.contains("closed");
    }
    return false;
  };
  EXPECT_TRUE(eventually([&] { return closed("second"); })) << shown().dump();
  EXPECT_EQ(shown().size(), 2u);
  EXPECT_FALSE(closed("first"));
  auto active = s->run("get_active", Json::object());
  ASSERT_EQ(active->size(), 1u);
  EXPECT_EQ((*active)[0]["title"], "first");
  // Answering again, the server is asked again.
  EXPECT_EQ(s->run("cancel", Json{{"notifications", {*first}}}), Json(nullptr));
  EXPECT_TRUE(closed("first"));
}

// The summary is plain text to every server (dunst, which reads the body as markup, shows the
// summary as it comes).
TEST_F(NotificationTest, TheBodyIsEscapedOnlyForAServerThatReadsMarkup) {
  const std::string title = "Tom & Jerry <3";
  const std::string body = "if a<b and b>c then <i>x</i> & more";
  const struct {
    std::vector<const char*> server;
    std::string summary;
    std::string body;
  } cases[] = {
      {{}, title, body},
      {{"--markup"}, title, "if a&lt;b and b&gt;c then &lt;i&gt;x&lt;/i&gt; &amp; more"},
  };
  for (const auto& c : cases) {
    start_server(c.server);
    auto shown_id = service()->run("notify", Json{{"options", {{"title", title}, {"body", body}}}});
    ASSERT_TRUE(shown_id) << shown_id.error();
    Json seen = shown();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["summary"], c.summary);
    EXPECT_EQ(seen[0]["body"], c.body);
    server_.reset();
  }
}

TEST_F(NotificationTest, WhatAServerShowedGoesWithIt) {
  // The server ends and another starts; another takes the name over.
  for (const bool takes_over : {false, true}) {
    start_server();
    auto s = service();
    Inbox page;
    s->add_listener("main", page.listener());
    auto before = s->run("notify", Json{{"options", {{"title", "Before restart"}}}});
    ASSERT_TRUE(before) << before.error();
    const auto old_id = shown()[0]["id"];

    if (!takes_over) server_.reset();
    auto next = server_process(takes_over ? std::vector<const char*>{"--replace"}
                                          : std::vector<const char*>{});
    ASSERT_EQ(next->first_line(), "ready");
    EXPECT_TRUE(eventually([&] { return s->run("get_active", Json::object()) == Json::array(); }))
        << takes_over;
    // The new server numbers from the start: its id is the old one's.
    auto after = s->run("notify", Json{{"options", {{"title", "After restart X"}}}});
    ASSERT_TRUE(after) << after.error();
    Json seen = shown();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0]["id"], old_id);

    // Cancelling the old one leaves the new one alone.
    EXPECT_EQ(s->run("cancel", Json{{"notifications", {*before}}}), Json(nullptr));
    EXPECT_FALSE(shown()[0].contains("closed")) << takes_over;
    // The new one's dismissal is the new one's.
    g_variant_unref(control("Dismiss", g_variant_new("(u)", seen[0]["id"].get<std::uint32_t>())));
    ASSERT_TRUE(page.wait_for(1));
    EXPECT_EQ(page.messages[0]["type"], "dismissed");
    EXPECT_EQ(page.messages[0]["notification"]["title"], "After restart X") << takes_over;
    EXPECT_EQ(page.messages[0]["notification"]["id"], *after);
    server_ = std::move(next);
    server_.reset();
  }
}

TEST_F(NotificationTest, ShowsTitleBodyAndIconAsThisApplication) {
  start_server();
  auto s = service();
  auto id = s->run("notify", Json{{"options", {{"title", "Alice"}, {"body", "hi there"}}}});
  ASSERT_TRUE(id) << id.error();
  auto icon =
      s->run("show", Json{{"options", {{"title", "Bob"}, {"icon", "/tmp/face.png"}, {"id", 42}}}});
  ASSERT_EQ(icon, Json(42));
  Json seen = shown();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["summary"], "Alice");
  EXPECT_EQ(seen[0]["body"], "hi there");
  EXPECT_EQ(seen[0]["app_name"], "Kwenlo");
  EXPECT_EQ(seen[0]["app_icon"], "io.kwenlo.test");
  EXPECT_EQ(seen[0]["hints"]["desktop-entry"], "io.kwenlo.test");
  EXPECT_EQ(seen[1]["app_icon"], "/tmp/face.png");
  EXPECT_EQ(seen[1]["body"], "");

  // Showing an id again replaces the notification on screen.
  ASSERT_TRUE(s->run("notify", Json{{"options", {{"title", "Bob again"}, {"id", 42}}}}));
  EXPECT_EQ(shown()[2]["replaces_id"], seen[1]["id"]);
}

TEST_F(NotificationTest, ActiveNotificationsAreOnlyOursAndCanBeClosed) {
  start_server();
  auto s = service();
  auto ids = s->run(
      "batch", Json{{"notifications", {{{"title", "a"}}, {{"title", "b"}}, {{"title", "c"}}}}});
  ASSERT_TRUE(ids) << ids.error();
  ASSERT_EQ(ids->size(), 3u);
  auto active = s->run("get_active", Json::object());
  ASSERT_EQ(active->size(), 3u);
  EXPECT_EQ((*active)[1]["title"], "b");
  EXPECT_EQ((*active)[1]["id"], (*ids)[1]);

  EXPECT_EQ(s->run("cancel", Json{{"notifications", {(*ids)[0], 999}}}), Json(nullptr));
  EXPECT_EQ(s->run("remove_active", Json{{"notifications", {(*active)[1]}}}), Json(nullptr));
  active = s->run("get_active", Json::object());
  ASSERT_EQ(active->size(), 1u);
  EXPECT_EQ((*active)[0]["title"], "c");
  Json seen = shown();
  EXPECT_EQ(seen[0]["closed"], 3);
  EXPECT_EQ(seen[1]["closed"], 3);
  EXPECT_FALSE(seen[2].contains("closed"));
  EXPECT_EQ(s->run("get_pending", Json::object()), Json::array());
}

TEST_F(NotificationTest, ActionClicksAndDismissalsReachTheListeners) {
  start_server();
  auto s = service();
  Inbox page;
  s->add_listener("main", page.listener());
  ASSERT_EQ(s->run("register_action_types", Json{{"types",
                                                  {{{"id", "message"},
                                                    {"actions",
                                                     {{{"id", "reply"}, {"title", "Reply"}},
                                                      {{"id", "mute"}, {"title", "Mute"}}}}}}}}),
            Json(nullptr));
  auto id = s->run("notify", Json{{"options", {{"title", "Carol"}, {"actionTypeId", "message"}}}});
  ASSERT_TRUE(id) << id.error();
  Json seen = shown();
  EXPECT_EQ(seen[0]["actions"], (Json{"default", "", "reply", "Reply", "mute", "Mute"}));
  const auto server_id = seen[0]["id"].get<std::uint32_t>();

  g_variant_unref(control("Invoke", g_variant_new("(us)", server_id, "reply")));
  ASSERT_TRUE(page.wait_for(1));
  EXPECT_EQ(page.messages[0]["type"], "action");
  EXPECT_EQ(page.messages[0]["actionId"], "reply");
  EXPECT_EQ(page.messages[0]["notification"]["title"], "Carol");
  EXPECT_EQ(page.messages[0]["notification"]["id"], *id);

  g_variant_unref(control("Dismiss", g_variant_new("(u)", server_id)));
  ASSERT_TRUE(page.wait_for(2));
  EXPECT_EQ(page.messages[1]["type"], "dismissed");
  EXPECT_EQ(s->run("get_active", Json::object()), Json::array());

  // A page that went away hears nothing more.
  s->page_gone("main");
  ASSERT_TRUE(s->run("notify", Json{{"options", {{"title", "Dave"}}}}));
  g_variant_unref(
      control("Invoke", g_variant_new("(us)", shown()[1]["id"].get<std::uint32_t>(), "default")));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(page.messages.size(), 2u);

  EXPECT_FALSE(s->run("notify", Json{{"options", {{"title", "x"}, {"actionTypeId", "nope"}}}}));
}

TEST_F(NotificationTest, ChannelsAreKeptAsNamedSettings) {
  start_server();
  auto s = service();
  EXPECT_EQ(s->run("list_channels", Json::object()), Json::array());
  const Json messages{{"id", "messages"}, {"name", "Messages"}, {"importance", 4}};
  EXPECT_EQ(s->run("create_channel", Json{{"channel", messages}}), Json(nullptr));
  EXPECT_EQ(s->run("create_channel",
                   Json{{"channel", {{"id", "quiet"}, {"name", "Quiet"}, {"sound", nullptr}}}}),
            Json(nullptr));
  // Another service on the same settings sees them: they are stored, not only remembered.
  EXPECT_EQ(service()->run("list_channels", Json::object())->at(0), messages);
  ASSERT_TRUE(s->run("notify", Json{{"options", {{"title", "q"}, {"channelId", "quiet"}}}}));
  EXPECT_EQ(shown()[0]["hints"]["suppress-sound"], "true");
  EXPECT_EQ(s->run("delete_channel", Json{{"id", "quiet"}}), Json(nullptr));
  EXPECT_EQ(s->run("delete_channel", Json{{"id", "quiet"}}).error(), "channel quiet not found");
  EXPECT_EQ(s->run("notify", Json{{"options", {{"title", "q"}, {"channelId", "quiet"}}}}).error(),
            "channel quiet not found");
  EXPECT_EQ(s->run("list_channels", Json::object())->size(), 1u);
}

TEST_F(NotificationTest, ArgumentErrors) {
  auto s = service();
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"notify", Json::object(),
       "invalid args `options` for command `notify`: command notify missing required key options"},
      {"notify", Json{{"options", "t"}},
       "invalid args `options` for command `notify`: invalid type: string \"t\", expected a map"},
      {"show", Json{{"options", {{"body", "b"}}}},
       "invalid args `options` for command `show`: missing field `title`"},
      {"cancel", Json::object(),
       "invalid args `notifications` for command `cancel`: missing field `notifications`"},
      {"create_channel", Json{{"channel", {{"id", "x"}}}},
       "invalid args `channel` for command `create_channel`: missing field `name`"},
  };
  for (const auto& c : cases) {
    auto answer = s->run(c.command, c.args);
    ASSERT_FALSE(answer) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
}

}  // namespace
}  // namespace kwenlo::services::notification
