// The file service's and the opener's scopes through the shell's rule with the program's
// scope values: every path is made safe first, so escapes out of the cache folder are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <tuple>

#include "lib/context/app_config.hpp"
#include "lib/startup/host_services.hpp"
#include "platform/text/base64.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::services {
namespace {

// Fixture that points HOME and XDG_DATA_HOME into a temporary root, builds the cache folder at
// data/<identifier> with a hot-bundle folder inside, and places a `way-out` link inside the cache
// that leads to a folder outside it.
class ScopeRefusals : public ::testing::Test {
 protected:
  ScopeRefusals() {
    // The folders are read when the scope values are first converted: set them first.
    ::setenv("HOME", (root.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    std::filesystem::create_directories(root.path() / "home");
    shell::AppContext context;
    context.config = app::make_app_config();
    // Built by hand as data/<identifier>; the tests expect $APPCACHE to name this same folder, as
    // the exists call with baseDir $APPCACHE shows.
    cache = root.path() / "data" / context.config.identifier;
    std::filesystem::create_directories(cache / "hot-bundle");
    std::filesystem::create_directories(root.path() / "outside");
    // Its spelling lies under the cache folder while its target does not, so a call made through
    // it must still be refused.
    std::filesystem::create_directory_symlink(root.path() / "outside", cache / "way-out");

    shell::CapabilityTable table;
    // Every fs command listed below and open_url share this grant: local pages from any window or
    // webview, with no scope id of their own.
    const shell::CommandGrant common{.local = true, .windows = {{"*"}}, .webviews = {{"*"}}};
    for (std::string command : {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
                                "read_text_file_lines", "write_file"}) {
      table.allowed_commands["plugin:fs|" + command] = {common};
    }
    table.allowed_commands["plugin:opener|open_url"] = {common};
    shell::CommandGrant scoped = common;
    scoped.scope_id = 6;
    // open_path alone carries scope id 6, which points at the command scope set on the next line;
    // the other commands rely on the global scopes.
    table.allowed_commands["plugin:opener|open_path"] = {scoped};
    // Both the command scope and the fs global scope allow only paths beneath $APPCACHE, and
    // neither has deny entries.
    table.command_scopes[6] = {.allow = {Json{{"path", "$APPCACHE/**"}}}, .deny = {}};
    table.global_scopes["fs"] = {.allow = {Json{{"path", "$APPCACHE/**"}}}, .deny = {}};
    // Only these four address patterns are allowed, so file, javascript, smb, ftp and plain text
    // are refused in the last test.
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
  // The explicit length of 4 keeps the NUL byte in the middle; built from the literal alone, the
  // string would stop at it.
  const std::string nul = c + std::string("/a\0b", 4);
  const std::string outside = (root.path() / "outside" / "x.txt").string();
  // Every entry must be refused with the path echoed exactly as given, whether it leaves the cache
  // by `..`, by the link, or by being absolute, relative or placed against another base.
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
      // A single argument object serves all four commands, with an empty `data` so that write_file
      // has content to write.
      Json args = {{"path", path}, {"options", options}, {"data", ""}};
      EXPECT_EQ(call("plugin:fs|" + command, args), fail("forbidden path: " + path))
          << command << " " << path;
    }
  }
  // None of the refused writes, whether through `..` or through way-out, created the file outside.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "outside" / "x.txt"));
}

TEST_F(ScopeRefusals, PathsInTheBundleFolderPass) {
  // An absolute path inside hot-bundle but outside its four bundle folders, so it may be written.
  const std::string zip = (cache / "hot-bundle" / "bundle-2.0.0.zip").string();
  // fs file data travels as base64 text, and read_file returns it in the same form.
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", zip}, {"data", "UEsFBg=="}}), Json(nullptr));
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", zip}}), Json("UEsFBg=="));
  // The same file, named relative to $APPCACHE, exists, which ties the base folder to the
  // fixture's cache path.
  EXPECT_EQ(call("plugin:fs|exists",
                 {{"path", "hot-bundle/bundle-2.0.0.zip"}, {"options", {{"baseDir", "$APPCACHE"}}}}),
            Json(true));
  // A name too long for the system (but not the path) reaches it, which refuses it.
  const std::string long_name = (cache / std::string(300, 'a')).string();
  // A 300-byte name fits in the whole-path limit but not in Linux's 255-byte limit for a single
  // name, so the system answers ENAMETOOLONG, error 36.
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", long_name}, {"data", ""}}),
            fail("File name too long (os error 36)"));
  // An unknown base folder is refused with its name as given.
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "x"}, {"options", {{"baseDir", "$NOWHERE"}}}}),
            fail("unknown base folder: $NOWHERE"));
}

TEST_F(ScopeRefusals, PathsPastTheSystemsLimitAreRefusedBeforeAnyWork) {
  // Missing folders of 200 characters up to exactly the longest path the system takes.
  std::string longest = cache.string();
  while (longest.size() + 201 <= PATH_MAX - 1) longest += "/" + std::string(200, 'n');
  // The folders of 201 bytes stop once another would pass 4095; the last piece then fills the path
  // exactly, e.g. at 3990 bytes it adds "/" and 104 letters, giving 4095.
  longest += "/" + std::string(PATH_MAX - 2 - longest.size(), 'n');
  ASSERT_EQ(longest.size(), PATH_MAX - 1);
  std::string forty_thousand = cache.string();
  // 40000 pieces of "/a" add 80000 bytes, far beyond the limit; the final check shows that not
  // even the first folder `a` was made.
  for (int i = 0; i < 40000; ++i) forty_thousand += "/a";
  // 4095 is PATH_MAX - 1, the length of `longest`, so a path of that size passes this check and
  // one byte more does not.
  const Result<Json> too_long = fail("path too long: a path may hold at most 4095 bytes");
  const struct {
    std::string command;
    Json args;
    Result<Json> answer;
  } cases[] = {
      {"plugin:fs|exists", {{"path", longest}}, Json(false)},
      {"plugin:fs|read_file", {{"path", longest}}, fail("No such file or directory (os error 2)")},
      {"plugin:fs|exists", {{"path", longest + "n"}}, too_long},
      {"plugin:fs|exists", {{"path", forty_thousand}}, too_long},
      {"plugin:fs|mkdir", {{"path", forty_thousand}, {"options", {{"recursive", true}}}}, too_long},
      {"plugin:fs|write_file", {{"path", forty_thousand}, {"data", ""}}, too_long},
      {"plugin:fs|read_text_file", {{"path", std::string(5000, 'x')}}, too_long},
      // Short alone, too long once joined with its base folder.
      {"plugin:fs|exists",
       {{"path", longest.substr(cache.string().size() - 2)},
        {"options", {{"baseDir", "$APPCACHE"}}}},
       too_long},
      {"plugin:opener|open_path", {{"path", forty_thousand}}, too_long},
  };
  // A 4095-byte path reaches the system, which reports it missing; for a cache path of L bytes the
  // relative case keeps 4097 - L bytes, and joined to $APPCACHE with a separator that is L + 1 +
  // 4097 - L = 4098 bytes, too long.
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args), c.answer)
        << c.command << " " << c.args.dump().substr(0, 120);
  }
  // No case created the first folder of forty_thousand, not even mkdir with recursive set.
  EXPECT_FALSE(std::filesystem::exists(cache / "a"));
}

TEST_F(ScopeRefusals, BundleFoldersAreReadOnlyToThePage) {
  const auto bundle = cache / "hot-bundle";
  // An index.html is placed in each bundle folder so the later checks can show that no refused
  // call changed it.
  for (const char* folder : {"active", "staging", "previous", "retired"}) {
    kwenlo::testing::write_file(bundle / folder / "index.html", "<p>signed</p>");
  }
  const std::string b = bundle.string();
  const Json data = "PHA+bWluZTwvcD4=";  // "<p>mine</p>"
  // The reason follows the path exactly as given, so a spelling with `..` and `.` appears
  // unchanged in its refusal.
  const std::string why = " (the program's bundle folders are read-only to the page)";
  // Writes by write_file, mkdir and open with write, append or createNew are all refused,
  // including a path that comes back in through `..`, one relative to $APPCACHE, and the folder
  // `active` itself.
  const std::vector<std::pair<std::string, Json>> refused = {
      {"write_file", {{"path", b + "/active/index.html"}, {"data", data}}},
      {"write_file", {{"path", b + "/active/.bundle-version"}, {"data", data}}},
      {"write_file", {{"path", b + "/staging/index.html"}, {"data", data}}},
      {"write_file", {{"path", b + "/previous/new.js"}, {"data", data}}},
      {"write_file", {{"path", b + "/retired/index.html"}, {"data", data}}},
      {"write_file", {{"path", b + "/../hot-bundle/./active/index.html"}, {"data", data}}},
      {"write_file",
       {{"path", "hot-bundle/active/index.html"},
        {"data", data},
        {"options", {{"baseDir", "$APPCACHE"}}}}},
      {"write_file", {{"path", b + "/active"}, {"data", data}}},
      {"mkdir", {{"path", b + "/active/assets"}}},
      {"mkdir", {{"path", b + "/staging/x/y"}, {"options", {{"recursive", true}}}}},
      {"open", {{"path", b + "/active/index.html"}, {"options", {{"write", true}}}}},
      {"open", {{"path", b + "/active/index.html"}, {"options", {{"append", true}}}}},
      {"open",
       {{"path", b + "/active/new.js"}, {"options", {{"write", true}, {"createNew", true}}}}},
  };
  for (const auto& [command, args] : refused) {
    EXPECT_EQ(call("plugin:fs|" + command, args),
              fail("forbidden path: " + args["path"].get<std::string>() + why))
        << command << " " << args.dump();
  }
  // Each seeded file still holds its original text after every refused write.
  for (const char* folder : {"active", "staging", "previous", "retired"}) {
    EXPECT_EQ(kwenlo::testing::read_file(bundle / folder / "index.html"), "<p>signed</p>")
        << folder;
  }
  // The refused mkdir left no assets folder behind.
  EXPECT_FALSE(std::filesystem::exists(bundle / "active" / "assets"));
  // Reading stays allowed, and so does writing beside the folders.
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", b + "/active/index.html"}}),
            Json("<p>signed</p>"));
  EXPECT_EQ(call("plugin:fs|exists", {{"path", b + "/staging/index.html"}}), Json(true));
  // Opening for reading only is still allowed inside a bundle folder.
  EXPECT_TRUE(
      call("plugin:fs|open", {{"path", b + "/active/index.html"}, {"options", {{"read", true}}}}));
  // "/activex" starts with the same letters as "active" but is another name, so the read-only rule
  // compares whole folder names and not text prefixes.
  for (const char* beside : {"/bundle-2.0.0.zip", "/activex", "/results.txt"}) {
    EXPECT_EQ(call("plugin:fs|write_file", {{"path", b + beside}, {"data", data}}), Json(nullptr))
        << beside;
  }
}

TEST_F(ScopeRefusals, TheCacheFolderMayLieBehindTheUsersOwnLink) {
  // As when the home folder is a link: the spelling through it and the one it leads to both
  // read and write; a link below the cache folder is still refused.
  std::filesystem::create_directory_symlink(root.path() / "data", root.path() / "linked");
  ::setenv("XDG_DATA_HOME", (root.path() / "linked").c_str(), 1);
  // The same folder as `cache`, reached through the link.
  const std::string spelled = (root.path() / "linked" / cache.filename()).string();
  EXPECT_EQ(
      call("plugin:fs|write_file", {{"path", spelled + "/hot-bundle/a.zip"}, {"data", "UEsFBg=="}}),
      Json(nullptr));
  // The file written through the link spelling reads back through the real path.
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", cache.string() + "/hot-bundle/a.zip"}}),
            Json("UEsFBg=="));
  EXPECT_EQ(call("plugin:fs|exists",
                 {{"path", "hot-bundle/a.zip"}, {"options", {{"baseDir", "$APPCACHE"}}}}),
            Json(true));
  // Through the link spelling, way-out still leads outside the cache and is refused with the path
  // as given.
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", spelled + "/way-out/x.txt"}}),
            fail("forbidden path: " + spelled + "/way-out/x.txt"));
}

TEST_F(ScopeRefusals, ATrailingSeparatorNamesAFolder) {
  const std::string c = cache.string();
  kwenlo::testing::write_file(cache / "x.txt", "x");
  // A separator or "/." after a file name asks for a folder: reading gives ENOTDIR (20), exists
  // answers false, and writing gives EISDIR (21) for both an existing and a new name; on the empty
  // hot-bundle folder, exists is true and read_dir lists nothing.
  const std::vector<std::tuple<std::string, std::string, Result<Json>>> cases = {
      {"read_file", c + "/x.txt/", fail("Not a directory (os error 20)")},
      {"read_text_file", c + "/x.txt/.", fail("Not a directory (os error 20)")},
      {"exists", c + "/x.txt/", Json(false)},
      {"write_file", c + "/x.txt/", fail("Is a directory (os error 21)")},
      {"write_file", c + "/new.txt/", fail("Is a directory (os error 21)")},
      {"read_dir", c + "/hot-bundle/", Json::array()},
      {"exists", c + "/hot-bundle/", Json(true)},
  };
  for (const auto& [command, path, answer] : cases) {
    EXPECT_EQ(call("plugin:fs|" + command, {{"path", path}, {"data", ""}}), answer)
        << command << " " << path;
  }
  // The refused write left x.txt's content unchanged.
  EXPECT_EQ(kwenlo::testing::read_file(cache / "x.txt"), "x");
  // The write to "new.txt/" did not create a file named new.txt.
  EXPECT_FALSE(std::filesystem::exists(cache / "new.txt"));
}

TEST_F(ScopeRefusals, OpenerRefusesAddressesAndPathsOutsideItsScopes) {
  for (std::string url : {"file:///etc/hostname", "javascript:alert(1)", "smb://host/share",
                          "ftp://kwenlo.example/", "not an address"}) {
    // The refusal quotes the address and adds no reason after it.
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", url}}), fail("Not allowed to open url " + url));
  }
  // Outside $APPCACHE by an absolute path, by `..` or by the way-out link: all three fail
  // open_path's scope 6.
  for (std::string path : {std::string("/etc/hostname"), cache.string() + "/../outside/x.txt",
                           cache.string() + "/way-out/x.txt"}) {
    EXPECT_EQ(call("plugin:opener|open_path", {{"path", path}}),
              fail("Not allowed to open path " + path));
  }
}

}  // namespace
}  // namespace kwenlo::services
