/*
 * Drives the bundle commands through the program's dispatcher on the test shell, using the
 * fixture's data folder and its hot-bundle subfolder. get_bundle_info and get_bundle_cache_dir
 * answer directly. activate_bundle and rollback_bundle read their arguments inside tasks that run
 * off the calling thread, one at a time in call order. OverlappingCalls records the order in which
 * resolvers fire, so that serialization can be checked after wait_for_tasks.
 */
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "command_fixture.hpp"
#include "platform/hash/sha256.hpp"
#include "unit/bundle/activate_support.hpp"
#include "unit/zip/zip_builder.hpp"

namespace kwenlo::app {
namespace {

using zip::testing::build_zip;
using zip::testing::Bytes;

class BundleCommands : public CommandTest {
 protected:
  // The folder the tests expect the program to derive from app_data_dir. Tests write into it
  // directly to set up state.
  std::filesystem::path bundle_root() const { return data.path() / "hot-bundle"; }
};

TEST_F(BundleCommands, BundleInfoAnswersTheVersionOrNull) {
  EXPECT_EQ(call("get_bundle_info"), Json(nullptr));
  // The version is the raw content of active/.bundle-version, trailing newline included, so this
  // file answers "1.4.0\n" exactly.
  testing::write_file(bundle_root() / "active" / ".bundle-version", "1.4.0\n");
  EXPECT_EQ(call("get_bundle_info"), Json("1.4.0\n"));
  // Whatever comes with the call plays no part.
  EXPECT_EQ(call("get_bundle_info", Json::parse(R"({"version": 5})")), Json("1.4.0\n"));
  EXPECT_EQ(call("get_bundle_info", shell::RawBytes{1, 2}), Json("1.4.0\n"));
  // An empty version file still answers an empty string, not null; only a missing file or a
  // missing data folder gives null.
  testing::write_file(bundle_root() / "active" / ".bundle-version", "");
  EXPECT_EQ(call("get_bundle_info"), Json(""));
  // Without a data folder the info command answers null instead of failing, unlike
  // get_bundle_cache_dir below.
  app.app_data_dir.reset();
  EXPECT_EQ(call("get_bundle_info"), Json(nullptr));
}

TEST_F(BundleCommands, CacheDirAnswersTheBundleFolderAndLeavesItExisting) {
  // The answer is the hot-bundle path as a string, and the call also creates the folder when it is
  // absent.
  EXPECT_EQ(call("get_bundle_cache_dir"), Json(bundle_root().string()));
  // The page writes its first download there at once.
  EXPECT_TRUE(std::filesystem::is_directory(bundle_root()));
  EXPECT_EQ(call("get_bundle_cache_dir", shell::RawBytes{}), Json(bundle_root().string()));
  // Here a missing data folder is an error with this fixed text.
  app.app_data_dir.reset();
  auto answer = call("get_bundle_cache_dir");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the local application-data folder cannot be resolved");
}

TEST_F(BundleCommands, ActivationArgumentsAreReadByTheTask) {
  // Each case is raw JSON arguments and the expected error. Keys match case-sensitively, so
  // zippath does not count, and a positional array is treated as having no zipPath. zipPath is
  // checked before version, and checksum may be absent but must be a string when present.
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
  // A bytes payload is not parsed as JSON even when its bytes spell {}, so the first required key
  // reports the bytes-payload error.
  auto bytes = call("activate_bundle", shell::RawBytes{'{', '}'});
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(),
            "invalid args `zipPath` for command `activate_bundle`: command activate_bundle "
            "expected a value for key zipPath but the IPC call used a bytes payload");
  // Every refusal above happens before any file work, so hot-bundle is never created.
  EXPECT_FALSE(std::filesystem::exists(bundle_root()));
}

TEST_F(BundleCommands, TheTasksRunTheirBodiesAndAnswerPlainTexts) {
  // A one-entry deflate (method 8) archive written inside hot-bundle. The checksum is the hex
  // SHA-256 of exactly these archive bytes.
  Bytes archive = build_zip({{.name = "index.html", .content = "<p>new</p>", .method = 8}});
  std::filesystem::create_directories(bundle_root());
  zip::testing::write_file(bundle_root() / "bundle-2.0.zip", archive);
  Json args = {{"zipPath", (bundle_root() / "bundle-2.0.zip").string()},
               {"version", "2.0"},
               {"checksum", hash::sha256_hex(archive)}};
  EXPECT_EQ(call("activate_bundle", args), Json("Bundle 2.0 已激活"));
  // The version stored by activation has no trailing newline, so info answers "2.0" exactly.
  EXPECT_EQ(call("get_bundle_info"), Json("2.0"));

  // A wrong checksum is refused with both the expected and the actual digest in the text, and the
  // bundle activated just before remains active.
  args["checksum"] = "00";
  auto refused = call("activate_bundle", args);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Bundle 校验失败: expected 00, actual " + hash::sha256_hex(archive));
  EXPECT_EQ(call("get_bundle_info"), Json("2.0")) << "a bad checksum leaves the bundle alone";

  // Arguments of any kind play no part in a rollback.
  EXPECT_EQ(call("rollback_bundle", shell::RawBytes{9}), Json("已回退到内置 Bundle"));
  // The previous rollback removed active, so this one answers that it is already the built-in
  // bundle.
  EXPECT_EQ(call("rollback_bundle", Json::parse(R"({"any": [1]})")), Json("已是内置 Bundle"));
  EXPECT_EQ(call("get_bundle_info"), Json(nullptr));
  // Rollback removes only active; the downloaded zip stays.
  EXPECT_TRUE(std::filesystem::exists(bundle_root() / "bundle-2.0.zip"));
}

TEST_F(BundleCommands, WithoutALocalDataFolderTheTasksAnswerBeforeAnyFileWork) {
  // Both tasks fail on the missing data folder before reading the zip path or touching files, so
  // the fixture's data folder stays empty.
  app.app_data_dir.reset();
  for (const char* name : {"activate_bundle", "rollback_bundle"}) {
    auto answer = call(name, Json::parse(R"({"zipPath": "/nonexistent/b.zip", "version": "1"})"));
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), "the local application-data folder cannot be resolved") << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

// Calls dispatched back to back, without waiting: their answers in the order they arrive.
class OverlappingCalls {
 public:
  // Dispatches one call without waiting. The slot index is taken before the slot is appended, so
  // the resolver, which may run on a worker thread, writes only its own slot. The mutex guards
  // both order_ and that write. ASSERT_TRUE inside this void helper fails the test and returns
  // from the helper.
  void start(shell::HostBuilder& description, testing::TestApp& app, std::string name, Json args) {
    std::size_t index = answers_.size();
    answers_.emplace_back();
    shell::CommandCall call{.name = name,
                            .window_label = "main",
                            .webview_label = "main",
                            .origin = shell::Origin{},
                            .args = std::move(args),
                            .resolver = shell::Resolver([this, index](Result<Json> answer) {
                              std::lock_guard guard(lock_);
                              order_.push_back(index);
                              answers_[index] = std::move(answer);
                            })};
    ASSERT_TRUE(description.command_dispatcher(app, call));
  }
  // Returns a copy; the test reads it only after wait_for_tasks.
  std::vector<std::size_t> order() const { return order_; }
  const Result<Json>& answer(std::size_t i) const { return answers_.at(i); }

 private:
  std::mutex lock_;
  std::vector<std::size_t> order_;
  std::deque<Result<Json>> answers_;  // stable addresses while calls are added
};

TEST_F(BundleCommands, BundleTasksRunOneAtATimeInCallOrder) {
  // Archives large enough that overlapping tasks would interleave on the worker threads.
  std::vector<Json> activations;
  std::filesystem::create_directories(bundle_root());
  // Four archives, each with index.html "v<n>" and 150 files of 2000 copies of the letter 'a'+n.
  // Version 3 therefore fills every file with 'd', and any mix of two activations would show files
  // of different letters.
  for (int v = 0; v < 4; ++v) {
    std::vector<zip::testing::TestEntry> entries = {
        {.name = "index.html", .content = "v" + std::to_string(v), .method = 8}};
    for (int i = 0; i < 150; ++i) {
      entries.push_back({.name = "f/" + std::to_string(i) + ".js",
                         .content = std::string(2000, static_cast<char>('a' + v)),
                         .method = 8});
    }
    Bytes archive = build_zip(entries);
    auto path = bundle_root() / ("bundle-" + std::to_string(v) + ".zip");
    zip::testing::write_file(path, archive);
    activations.push_back({{"zipPath", path.string()},
                           {"version", std::to_string(v)},
                           {"checksum", hash::sha256_hex(archive)}});
  }
  // Six calls started back to back: two activations, a rollback, another activation, one with
  // empty arguments that its task refuses, and a last activation.
  OverlappingCalls calls;
  calls.start(description, app, "activate_bundle", activations[0]);
  calls.start(description, app, "activate_bundle", activations[1]);
  calls.start(description, app, "rollback_bundle", Json::object());
  calls.start(description, app, "activate_bundle", activations[2]);
  calls.start(description, app, "activate_bundle", Json::object());  // refused arguments
  calls.start(description, app, "activate_bundle", activations[3]);
  app.wait_for_tasks();

  // Resolvers fired exactly in call order, including the refused call at index 4, which is
  // answered in its own turn.
  EXPECT_EQ(calls.order(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(calls.answer(0), Json("Bundle 0 已激活"));
  EXPECT_EQ(calls.answer(1), Json("Bundle 1 已激活"));
  EXPECT_EQ(calls.answer(2), Json("已回退到内置 Bundle"));
  EXPECT_EQ(calls.answer(3), Json("Bundle 2 已激活"));
  EXPECT_FALSE(calls.answer(4).has_value());
  EXPECT_EQ(calls.answer(5), Json("Bundle 3 已激活"));
  // The last activation alone, whole.
  auto active = bundle::testing::tree(bundle_root() / "active");
  EXPECT_EQ(active.at("index.html"), "v3");
  EXPECT_EQ(active.at(".bundle-version"), "3");
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(active.at("f/" + std::to_string(i) + ".js"), std::string(2000, 'd'));
  }
  EXPECT_FALSE(std::filesystem::exists(bundle_root() / "staging"));
  EXPECT_FALSE(std::filesystem::exists(bundle_root() / "previous"));
}

TEST_F(BundleCommands, TheLongCommandsAnswerFromATask) {
  // For each long command, the resolver records the thread it runs on. That thread must differ
  // from the test thread, so the answer comes from a task even when the empty arguments make it
  // fail.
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
    // Dispatch returns true at once, and future.get blocks until the task resolves.
    EXPECT_TRUE(description.command_dispatcher(app, call));
    EXPECT_NE(future.get(), std::this_thread::get_id()) << name;
    // Lets the task finish before the next iteration, since the resolver holds answered_on by
    // reference.
    app.wait_for_tasks();
  }
}

}  // namespace
}  // namespace kwenlo::app
