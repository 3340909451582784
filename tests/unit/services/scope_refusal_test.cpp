// The file service's and the opener's scopes through the shell's rule with the program's
// scope values: every path is made safe first, so escapes out of the cache folder are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "lib/context/app_config.hpp"
#include "lib/startup/host_services.hpp"
#include "platform/text/base64.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::services {
namespace {

class ScopeRefusals : public ::testing::Test {
 protected:
  ScopeRefusals() {
    // The folders are read when the scope values are first converted: set them first.
    ::setenv("HOME", (root.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    std::filesystem::create_directories(root.path() / "home");
    shell::AppContext context;
    context.config = app::make_app_config();
    cache = root.path() / "data" / context.config.identifier;
    std::filesystem::create_directories(cache / "hot-bundle");
    std::filesystem::create_directories(root.path() / "outside");
    std::filesystem::create_directory_symlink(root.path() / "outside", cache / "way-out");

    shell::CapabilityTable table;
    const shell::CommandGrant common{.local = true, .windows = {{"*"}}, .webviews = {{"*"}}};
    for (std::string command : {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
                                "read_text_file_lines", "write_file"}) {
      table.allowed_commands["plugin:fs|" + command] = {common};
    }
    table.allowed_commands["plugin:opener|open_url"] = {common};
    shell::CommandGrant scoped = common;
    scoped.scope_id = 6;
    table.allowed_commands["plugin:opener|open_path"] = {scoped};
    table.command_scopes[6] = {.allow = {Json{{"path", "$APPCACHE/**"}}}, .deny = {}};
    table.global_scopes["fs"] = {.allow = {Json{{"path", "$APPCACHE/**"}}}, .deny = {}};
    table.global_scopes["opener"] = {.allow = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                               Json{{"url", "http://*"}}, Json{{"url", "https://*"}}},
                                     .deny = {}};
    context.access_guard =
        std::make_unique<shell::AccessGuard>(shell::build_access_guard({}, std::move(table)));
    app_ = std::make_unique<testing::TestApp>(std::move(context));
    for (auto& plugin : app::host_services()) description_.host_add_plugin(std::move(plugin));
  }

  Result<Json> call(const std::string& name, Json args) {
    return testing::call_command(description_, *app_, name, std::move(args), testing::Caller{});
  }

  testing::TempDir root;
  std::filesystem::path cache;
  shell::HostBuilder description_;
  std::unique_ptr<testing::TestApp> app_;
};

TEST_F(ScopeRefusals, PathsOutsideTheCacheFolderAreRefused) {
  const std::string c = cache.string();
  const std::string nul = c + std::string("/a\0b", 4);
  const std::string outside = (root.path() / "outside" / "x.txt").string();
  const std::vector<std::pair<std::string, Json>> refused = {
      {"/etc/hostname", Json::object()},
      {c + "/../outside/x.txt", Json::object()},
      {c + "/hot-bundle/../../outside/x.txt", Json::object()},
      {c + "/way-out/x.txt", Json::object()},  // a link inside pointing out
      {outside, Json::object()},
      {"hot-bundle/x.txt", Json::object()},  // relative, no base: against the working folder
      {"../outside/x.txt", {{"baseDir", "$APPCACHE"}}},
      {"x.txt", {{"baseDir", "$HOME"}}},
      {nul, Json::object()},
  };
  for (const auto& [path, options] : refused) {
    for (std::string command : {"read_file", "write_file", "exists", "mkdir"}) {
      Json args = {{"path", path}, {"options", options}, {"data", ""}};
      EXPECT_EQ(call("plugin:fs|" + command, args), fail("forbidden path: " + path))
          << command << " " << path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() / "outside" / "x.txt"));
}

TEST_F(ScopeRefusals, PathsInTheBundleFolderPass) {
  const std::string zip = (cache / "hot-bundle" / "bundle-2.0.0.zip").string();
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", zip}, {"data", "UEsFBg=="}}), Json(nullptr));
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", zip}}), Json("UEsFBg=="));
  EXPECT_EQ(call("plugin:fs|exists",
                 {{"path", "hot-bundle/bundle-2.0.0.zip"}, {"options", {{"baseDir", "$APPCACHE"}}}}),
            Json(true));
  // A very long name inside the folder reaches the system, which refuses it; nothing breaks.
  const std::string long_name = (cache / std::string(5000, 'a')).string();
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", long_name}, {"data", ""}}),
            fail("File name too long (os error 36)"));
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "x"}, {"options", {{"baseDir", "$NOWHERE"}}}}),
            fail("unknown base folder: $NOWHERE"));
}

TEST_F(ScopeRefusals, OpenerRefusesAddressesAndPathsOutsideItsScopes) {
  for (std::string url : {"file:///etc/hostname", "javascript:alert(1)", "smb://host/share",
                          "ftp://kwenlo.example/", "not an address"}) {
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", url}}), fail("Not allowed to open url " + url));
  }
  for (std::string path : {std::string("/etc/hostname"), cache.string() + "/../outside/x.txt",
                           cache.string() + "/way-out/x.txt"}) {
    EXPECT_EQ(call("plugin:opener|open_path", {{"path", path}}),
              fail("Not allowed to open path " + path));
  }
}

}  // namespace
}  // namespace kwenlo::services
