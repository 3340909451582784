#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "command_fixture.hpp"

namespace kwenlo::app {
namespace {

class BundleCommands : public CommandTest {
 protected:
  std::filesystem::path bundle_root() const { return data.path() / "hot-bundle"; }
};

TEST_F(BundleCommands, BundleInfoAnswersTheVersionOrNull) {
  EXPECT_EQ(call("get_bundle_info"), Json(nullptr));
  testing::write_file(bundle_root() / "active" / ".bundle-version", "1.4.0\n");
  EXPECT_EQ(call("get_bundle_info"), Json("1.4.0\n"));
  // Whatever comes with the call plays no part.
  EXPECT_EQ(call("get_bundle_info", Json::parse(R"({"version": 5})")), Json("1.4.0\n"));
  EXPECT_EQ(call("get_bundle_info", shell::RawBytes{1, 2}), Json("1.4.0\n"));
  testing::write_file(bundle_root() / "active" / ".bundle-version", "");
  EXPECT_EQ(call("get_bundle_info"), Json(""));
  app.app_data_dir.reset();
  EXPECT_EQ(call("get_bundle_info"), Json(nullptr));
}

TEST_F(BundleCommands, CacheDirAnswersTheBundleFolder) {
  EXPECT_EQ(call("get_bundle_cache_dir"), Json(bundle_root().string()));
  EXPECT_EQ(call("get_bundle_cache_dir", shell::RawBytes{}), Json(bundle_root().string()));
  EXPECT_FALSE(std::filesystem::exists(bundle_root()));
  app.app_data_dir.reset();
  auto answer = call("get_bundle_cache_dir");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the local application-data folder cannot be resolved");
}

TEST_F(BundleCommands, ActivationArgumentsAreReadByTheTask) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}",
       "invalid args `zipPath` for command `activate_bundle`: command activate_bundle missing "
       "required key zipPath"},
      {R"({"zipPath": "/tmp/b.zip"})",
       "invalid args `version` for command `activate_bundle`: command activate_bundle missing "
       "required key version"},
      {R"({"zippath": "/tmp/b.zip", "version": "1"})",
       "invalid args `zipPath` for command `activate_bundle`: command activate_bundle missing "
       "required key zipPath"},
      {R"(["/tmp/b.zip", "1", ""])",
       "invalid args `zipPath` for command `activate_bundle`: command activate_bundle missing "
       "required key zipPath"},
      {R"({"zipPath": 5, "version": "1"})",
       "invalid args `zipPath` for command `activate_bundle`: invalid type: integer `5`, expected "
       "a string"},
      {R"({"zipPath": "/tmp/b.zip", "version": null})",
       "invalid args `version` for command `activate_bundle`: invalid type: null, expected a "
       "string"},
      {R"({"zipPath": "/tmp/b.zip", "version": "1", "checksum": 12})",
       "invalid args `checksum` for command `activate_bundle`: invalid type: integer `12`, "
       "expected a string"},
  };
  for (const auto& [args, error] : cases) {
    auto answer = call("activate_bundle", Json::parse(args));
    ASSERT_FALSE(answer.has_value()) << args;
    EXPECT_EQ(answer.error(), error);
  }
  auto bytes = call("activate_bundle", shell::RawBytes{'{', '}'});
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(),
            "invalid args `zipPath` for command `activate_bundle`: command activate_bundle "
            "expected a value for key zipPath but the IPC call used a bytes payload");
  EXPECT_FALSE(std::filesystem::exists(bundle_root()));
}

TEST_F(BundleCommands, WellFormedCallsGetOnePlainAnswer) {
  for (const char* checksum : {R"(, "checksum": "ab")", R"(, "checksum": null)", ""}) {
    auto answer = call("activate_bundle", Json::parse(std::string(R"({"zipPath": "/tmp/b.zip",
                                                      "version": "1")") +
                                                      checksum + "}"));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "bundle activation is not available in this build");
  }
  for (std::variant<Json, shell::RawBytes> args :
       {std::variant<Json, shell::RawBytes>(Json::object()),
        std::variant<Json, shell::RawBytes>(Json::parse(R"({"any": [1]})")),
        std::variant<Json, shell::RawBytes>(shell::RawBytes{9})}) {
    auto answer = call("rollback_bundle", std::move(args));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "bundle rollback is not available in this build");
  }
  EXPECT_FALSE(std::filesystem::exists(bundle_root()));
}

TEST_F(BundleCommands, TheLongCommandsAnswerFromATask) {
  for (const char* name : {"activate_bundle", "rollback_bundle"}) {
    std::promise<std::thread::id> answered_on;
    auto future = answered_on.get_future();
    shell::CommandCall call{.name = name,
                            .window_label = "main",
                            .webview_label = "main",
                            .origin = shell::Origin{},
                            .args = Json::object(),
                            .resolver = shell::Resolver([&answered_on](Result<Json>) {
                              answered_on.set_value(std::this_thread::get_id());
                            })};
    EXPECT_TRUE(dispatch_command(app, call));
    EXPECT_NE(future.get(), std::this_thread::get_id()) << name;
    app.wait_for_tasks();
  }
}

}  // namespace
}  // namespace kwenlo::app
