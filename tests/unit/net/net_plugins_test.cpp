// The network services as the program registers them, behind the program's own capability
// table and rule for one call: a fetch outside the HTTP scope is refused with its URL before any
// traffic, a WebSocket outside its scope is refused, and one to 127.0.0.1 (inside the scope)
// echoes text and binary frames through the page's response channel to the page that opened it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lib/context/build_settings.hpp"
#include "lib/context/context_builder.hpp"
#include "lib/startup/host_services.hpp"
#include "support/net/test_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::services {
namespace {

class ProgramNetServices : public ::testing::Test {
 protected:
  ProgramNetServices() {
    app_ = std::make_unique<testing::TestApp>(app::build_context(app::embedded_assets()));
    for (auto& plugin : app::host_services()) description_.host_add_plugin(std::move(plugin));
    server_.handle("/", [this](SoupServerMessage* message) {
      ++requests_;
      soup_server_message_set_status(message, 200, nullptr);
    });
    server_.websocket_echo("/echo");
  }

  Result<Json> call(const std::string& name, Json args, const std::string& webview = "main") {
    return testing::call_command(description_, *app_, name, std::move(args),
                                 testing::Caller{.window = "main", .webview = webview});
  }

  // What waits on channel `id` of the page in `main`, once something does (10 s at most).
  Json next_items(std::uint64_t id) {
    for (int i = 0; i < 1000; ++i) {
      Json items = app_->channels->take("main", id);
      if (!items.empty()) return items;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Json::array();
  }

  testing::TempDir data_;
  testing::ScopedEnv data_env_{"XDG_DATA_HOME", data_.path().string()};
  testing::TestServer server_;
  std::atomic<int> requests_ = 0;
  shell::HostBuilder description_;
  std::unique_ptr<testing::TestApp> app_;
};

TEST_F(ProgramNetServices, FetchOutsideTheScopeIsRefusedWithTheUrl) {
  const std::string api = settings::kApiHost;
  for (const std::string& url : std::vector<std::string>{
           "http://" + api + "/api/v1/config",             // plain http to the API host
           server_.url("/local"),                          // 127.0.0.1 is no host of the scope
           "https://" + api + ".elsewhere.test/",          // the API host as a prefix only
           "https://" + api + "@127.0.0.1/api/v1/config",  // the API host as user name
           "wss://" + api + "/ws",                         // another scheme
           "not a url",
       }) {
    EXPECT_EQ(call("plugin:http|fetch", {{"url", url}}),
              fail("url not allowed on the configured scope: " + url));
  }
  EXPECT_EQ(requests_, 0);
  // Nothing was admitted, so there is nothing to read.
  EXPECT_EQ(call("plugin:http|fetch_send", {{"rid", 1}}), fail("unknown request id 1"));
}

TEST_F(ProgramNetServices, WebSocketOutsideTheScopeIsRefused) {
  for (const std::string& url :
       std::vector<std::string>{fmt::format("ws://[::1]:{}/echo", server_.port()),
                                "wss://elsewhere.test/ws", server_.url("/echo")}) {
    EXPECT_EQ(
        call("plugin:websocket|connect", {{"url", url}, {"onMessage", {{"kwenloChannel", 1}}}}),
        fail("websocket url not allowed on the configured scope: " + url));
  }
}

TEST_F(ProgramNetServices, WebSocketToTheLoopbackEchoesThroughTheChannel) {
  auto opened = call("plugin:websocket|connect",
                     {{"url", server_.websocket_url("/echo")}, {"onMessage", {{"kwenloChannel", 4}}}});
  ASSERT_TRUE(opened) << opened.error();
  const Result<Json> id = (*opened)["id"];
  auto send = [&](Json message, const std::string& webview = "main") {
    return call("plugin:websocket|send", {{"id", *id}, {"message", std::move(message)}}, webview);
  };
  // Another page cannot use the connection.
  EXPECT_EQ(send({{"type", "Text"}, {"data", "x"}}, "other"),
            fail(fmt::format("unknown connection id {}", id->get<std::uint64_t>())));

  EXPECT_EQ(send({{"type", "Text"}, {"data", "héllo"}}), Json(nullptr));
  EXPECT_EQ(next_items(4), Json::array({{{"m", {{"type", "Text"}, {"data", "héllo"}}}}}));

  EXPECT_EQ(send({{"type", "Binary"}, {"data", {0, 1, 254, 255}}}), Json(nullptr));
  const Json items = next_items(4);
  ASSERT_EQ(items.size(), 1u) << items.dump();
  ASSERT_TRUE(items[0].contains("b")) << items.dump();
  EXPECT_EQ(items[0]["n"], 4);
  EXPECT_EQ(app_->channels->take_bytes("main", items[0]["b"].get<std::string>()),
            (shell::RawBytes{0, 1, 254, 255}));

  EXPECT_EQ(send({{"type", "Close"}, {"data", {{"code", 1000}, {"reason", "done"}}}}),
            Json(nullptr));
  EXPECT_EQ(
      next_items(4),
      Json::array({{{"m", {{"type", "Close"}, {"data", {{"code", 1000}, {"reason", "done"}}}}}},
                   {{"e", true}}}));
}

}  // namespace
}  // namespace kwenlo::services
