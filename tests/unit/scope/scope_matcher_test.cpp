// The scope matchers as tables: URL patterns of the HTTP, WebSocket and opener scopes, path
// patterns with directory variables, paths placed in their scope, and the attempts to step out
// of a folder by spelling, by length or by symbolic links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <filesystem>

#include "platform/paths/directories.hpp"
#include "platform/scope/glob.hpp"
#include "platform/scope/placement.hpp"
#include "platform/scope/scope_kinds.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kwenlo::scope {
namespace {

namespace fsys = std::filesystem;
using testing::ScopedEnv;

struct UrlCase {
  const char* pattern;
  const char* url;
  bool matches;
};

TEST(UrlPattern, Table) {
  const UrlCase cases[] = {
      {"https://api.kwenlo.io/**", "https://api.kwenlo.io", true},
      {"https://api.kwenlo.io/**", "https://api.kwenlo.io/", true},
      {"https://api.kwenlo.io/**", "https://api.kwenlo.io/v1/x?q=1#f", true},
      {"https://api.kwenlo.io/**", "HTTPS://API.Kwenlo.IO/x", true},
      {"https://api.kwenlo.io/**", "https://api.kwenlo.io:8443/x", true},
      {"https://api.kwenlo.io/**", "http://api.kwenlo.io/x", false},
      {"https://api.kwenlo.io/**", "https://api.kwenlo.io.evil.test/", false},
      {"https://api.kwenlo.io/**", "https://evil.test/api.kwenlo.io/", false},
      {"https://api.kwenlo.io/**", "https://api.kwenlo.io@evil.test/", false},
      {"https://api.kwenlo.io/**", "https://xapi.kwenlo.io/", false},
      {"https://api.kwenlo.io/**", "https://api.kwenlo.io./", false},
      {"https://api.kwenlo.io/**", "not a url", false},
      {"https://api.kwenlo.io/**", "", false},
      {"https://*.kwenlo.io/**", "https://cdn.kwenlo.io/a.png", true},
      {"https://*.kwenlo.io/**", "https://kwenlo.io/", false},
      {"https://*.kwenlo.io/**", "https://a.b.kwenlo.io/", false},
      {"https://*.kwenlo.io/**", "https://evilkwenlo.io/", false},
      {"https://*.kwenlo.io/**", "https://a.kwenlo.io.evil.test/", false},
      {"https://*.s3.*.amazonaws.com/**", "https://b.s3.us-east-1.amazonaws.com/k", true},
      {"https://*.s3.*.amazonaws.com/**", "https://b.s3.amazonaws.com/k", false},
      {"https://*.s3.*.amazonaws.com/**", "https://b.s3.x.amazonaws.com.evil.test/", false},
      {"wss://127.0.0.1/**", "wss://127.0.0.1:9000/socket", true},
      {"wss://127.0.0.1/**", "wss://127.0.0.2/", false},
      {"wss://127.0.0.1/**", "ws://127.0.0.1/", false},
      {"ws://localhost/**", "ws://LOCALHOST:5210/", true},
      {"ws://localhost/**", "ws://localhost.evil.test/", false},
      {"https://api.kwenlo.io:443/**", "https://api.kwenlo.io/x", true},
      {"https://api.kwenlo.io:443/**", "https://api.kwenlo.io:8443/x", false},
      {"https://api.kwenlo.io:*/**", "https://api.kwenlo.io:8443/x", true},
      {"https://h.test/v1/*", "https://h.test/v1/a", true},
      {"https://h.test/v1/*", "https://h.test/v1/a/b", false},
      {"https://h.test/v1/*", "https://h.test/v1/../admin", false},
      {"https://h.test/v1/**", "https://h.test/v1/%2e%2e/admin", false},
      {"https://h.test", "https://h.test/", true},
      {"https://h.test", "https://h.test/x", false},
      {"mailto:*", "mailto:a@b.test", true},
      {"mailto:*", "MAILTO:a@b.test", true},
      {"mailto:*", "mailtox:a", false},
      {"mailto:*", "javascript:alert(1)", false},
      {"tel:*", "tel:+123", true},
      {"http://*", "http://anything.test/x", true},
      {"http://*", "https://anything.test/x", false},
      {"http://*", "file:///etc/passwd", false},
      {"https://*", "https://a.test:1/b?c", true},
      // Patterns that cannot be read match nothing.
      {"", "https://a.test/", false},
      {"no-colon", "https://a.test/", false},
      {"https://", "https://a.test/", false},
      {"https://a.test:99999/**", "https://a.test:99999/", false},
      {"https://u@a.test/**", "https://u@a.test/", false},
  };
  // The message names the pattern and the URL, so a failing row can be found in the table.
  for (const auto& c : cases) {
    EXPECT_EQ(UrlPattern(c.pattern).matches(c.url), c.matches) << c.pattern << " ~ " << c.url;
  }
}

TEST(Glob, Table) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"/a/**", "/a", true},
      {"/a/**", "/a/", true},
      {"/a/**", "/a/b/c", true},
      {"/a/**", "/ab", false},
      {"/a/*", "/a/b", true},
      {"/a/*", "/a/b/c", false},
      {"/a/*", "/a", false},
      {"/a/**/z", "/a/z", true},
      {"/a/**/z", "/a/b/c/z", true},
      {"/a/**/z", "/a/bz", false},
      {"**/*", "/x", true},
      {"**/*", "x", true},
      {"/a/?", "/a/b", true},
      {"/a/?", "/a/", false},
      {"/a/*.png", "/a/x.png", true},
      {"/a/*.png", "/a/b/x.png", false},
      {"/a/**.png", "/a/b/x.png", true},
      {"", "", true},
      {"/a", "/A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Glob(c.pattern).matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
  // The flat form (window labels) has no components: "/**/", "/**" and "**/" need their "/".
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } flat_cases[] = {
      {"a/**/b", "a/b", false},   {"a/**/b", "a/x/y/b", true}, {"a/**", "a", false},
      {"a/**", "a/x/y", true},    {"**/b", "b", false},        {"**/b", "x/y/b", true},
      {"main-?", "main-/", true}, {"*", "x/y", true},
  };
  for (const auto& c : flat_cases) {
    EXPECT_EQ(Glob::flat(c.pattern).matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
  // A folder taken literally: its "*" stands for itself.
  EXPECT_TRUE(Glob("/we*rd", "/**").matches("/we*rd/x"));
  // Only the "*" of the second argument is a wildcard, so the "X" in place of the folder's "*"
  // fails.
  EXPECT_FALSE(Glob("/we*rd", "/**").matches("/weXrd/x"));
  // Linear time: a long text against a pattern of many stars ends at once.
  const std::string text(20000, 'a');
  // The text holds no "b", so the answer must be false. A backtracking matcher would try the stars
  // at every split of the 20000 characters and would not end in any useful time.
  EXPECT_FALSE(Glob("*a*a*a*a*a*a*a*a*a*a*a*a*b").matches(text));
}

// A home and XDG folders in a temporary folder, with the application folder of "io.test.app".
class PathScopes : public ::testing::Test {
 protected:
  // Under the application folder it builds a file, a subfolder and four links. "out" points
  // absolutely at the outside folder. "dangling" points at a file there that never exists. "inner"
  // points relatively at "sub". "loop" points at itself. Together they give the Link rows in the
  // tables below a case each.
  PathScopes() {
    fsys::create_directories(data() / kId / "sub");
    fsys::create_directories(root.path() / "outside");
    std::ofstream(data() / kId / "a.txt") << "a";
    fsys::create_symlink(root.path() / "outside", data() / kId / "out");
    fsys::create_symlink(root.path() / "outside" / "new.txt", data() / kId / "dangling");
    fsys::create_symlink("sub", data() / kId / "inner");
    fsys::create_symlink("loop", data() / kId / "loop");
  }
  fsys::path home() const { return root.path() / "home"; }
  fsys::path data() const { return root.path() / "data"; }
  // The application folder, where "$APPCACHE" and "$APPLOCALDATA" resolve, as DirectoryVariables
  // shows: the data folder plus the id.
  std::string app() const { return (data() / kId).string(); }

  // This must equal the id that view_of passes to PathScope, or the variables would resolve to
  // another folder.
  static constexpr const char* kId = "io.test.app";
  // root must come before the ScopedEnv members, because their initializers call root.path() and
  // members are built in the order they are declared.
  testing::TempDir root;
  ScopedEnv home_env{"HOME", (root.path() / "home").string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (root.path() / "data").string()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", (root.path() / "config").string()};
  ScopedEnv runtime_env{"XDG_RUNTIME_DIR", std::nullopt};
};

// What becomes of a path: placed below its scope's folder (and whether the walk there meets a
// link, which it never follows), or refused by its text.
enum class Outcome { In, Link, Outside, TooLong };

// It places the path by text first. A refusal is TooLong only for the length refusal, and Outside
// for every other reason. Otherwise it walks below the folder with O_PATH. ELOOP or EXDEV means a
// link stood in the way. Any other result, including a missing target, counts as In, which is why
// "hot-bundle/current/index.html" is In without existing.
Outcome outcome_of(const shell::ScopeView<PathPattern>& view, const std::string& path,
                   std::string* relative = nullptr) {
  auto placed = place_path(view, path);
  if (!placed) return placed.error() == PathRefusal::TooLong ? Outcome::TooLong : Outcome::Outside;
  // The relative part is only reported for a placed path, so a refused row leaves the caller's
  // string untouched.
  if (relative != nullptr) *relative = placed->relative;
  auto walked = fs::open_beneath_code(*placed, O_PATH);
  return !walked && (walked.error() == ELOOP || walked.error() == EXDEV) ? Outcome::Link
                                                                         : Outcome::In;
}

// Each text is converted with the fixture's application id into one allow or deny entry. All of
// them go into a single converted scope, so one view holds both lists.
shell::ScopeView<PathPattern> view_of(std::vector<std::string> allow,
                                      std::vector<std::string> deny = {}) {
  shell::ConvertedScope<PathPattern> values;
  for (const auto& text : allow)
    values.allow.push_back(PathScope{"io.test.app"}.convert(Json{{"path", text}}));
  for (const auto& text : deny)
    values.deny.push_back(PathScope{"io.test.app"}.convert(Json{{"path", text}}));
  shell::ScopeView<PathPattern> view;
  view.add(std::make_shared<shell::ConvertedScope<PathPattern>>(std::move(values)));
  return view;
}

TEST_F(PathScopes, PatternsSpellingsAndLinks) {
  const std::string outside = (root.path() / "outside").string();
  // Exactly the longest path the system takes, and one byte more.
  std::string longest = app();
  while (longest.size() + 201 <= PATH_MAX - 1) longest += "/" + std::string(200, 'n');
  longest += "/" + std::string(PATH_MAX - 2 - longest.size(), 'n');
  std::string forty_thousand = app();
  // Each "/a" adds two bytes, giving 80000 bytes past the folder, far beyond PATH_MAX, so it fails
  // on length whatever the walk would meet.
  for (int i = 0; i < 40000; ++i) forty_thousand += "/a";
  using enum Outcome;
  const struct {
    const char* pattern;
    std::string path;
    Outcome outcome;
    std::string relative = {};
  } cases[] = {
      {"$APPCACHE/**", app(), In, ""},
      {"$APPCACHE/**", app() + "/a.txt", In, "a.txt"},
      {"$APPCACHE/**", app() + "/hot-bundle/current/index.html", In,
       "hot-bundle/current/index.html"},
      {"$APPCACHE/**", app() + "/./a.txt", In, "a.txt"},
      {"$APPCACHE/**", app() + "//sub//x", In, "sub/x"},
      {"$APPCACHE/**", app() + "/missing/../a.txt", In, "a.txt"},
      {"$APPCACHE/**", app() + "/out/../../" + kId + "/a.txt", In, "a.txt"},
      // A trailing separator, "." or "..": the target must be a folder.
      {"$APPCACHE/**", app() + "/sub/", In, "sub/"},
      {"$APPCACHE/**", app() + "/a.txt/.", In, "a.txt/"},
      {"$APPCACHE/**", app() + "/sub/x/..", In, "sub/"},
      // Links below the folder are never followed, wherever they point.
      {"$APPCACHE/**", app() + "/inner/x", Link},
      {"$APPCACHE/**", app() + "/out/secret", Link},
      {"$APPCACHE/**", app() + "/dangling", Link},
      {"$APPCACHE/**", app() + "/loop", Link},
      {"$APPCACHE/**", app() + "/../x", Outside},
      {"$APPCACHE/**", app() + "/sub/../../x", Outside},
      {"$APPCACHE/**", app() + "x/a", Outside},
      {"$APPCACHE/**", outside, Outside},
      {"$APPCACHE/**", "", Outside},
      {"$APPCACHE/**", app() + std::string("/a\0b", 4), Outside},
      {"$APPCACHE/**", longest, In, longest.substr(app().size() + 1)},
      {"$APPCACHE/**", longest + "n", TooLong},
      {"$APPCACHE/**", forty_thousand, TooLong},
      {"$APPCACHE/*", app() + "/a.txt", In, "a.txt"},
      {"$APPCACHE/*", app() + "/sub/x", Outside},
      {"$APPCACHE", app(), In, ""},
      {"$APPCACHE", app() + "/a.txt", Outside},
      {"$APPLOCALDATA/**", app() + "/a.txt", In, "a.txt"},
      {"$APPDATA/**", app() + "/a.txt", Outside},
      {"$LOG/**", app() + "/a.txt", Outside},
      {"$RUNTIME/**", "/", Outside},
      {"$appcache/**", app() + "/a.txt", Outside},
      {"**/*", outside, In, outside.substr(1)},
  };
  ASSERT_EQ(longest.size(), PATH_MAX - 1);
  for (const auto& c : cases) {
    std::string relative;
    // Each row builds its own view from its one pattern. The message cuts the path to 200
    // characters because some paths run to tens of thousands of bytes.
    EXPECT_EQ(outcome_of(view_of({c.pattern}), c.path, &relative), c.outcome)
        << c.pattern << " ~ " << c.path.substr(0, 200);
    if (c.outcome == In) {
      EXPECT_EQ(relative, c.relative) << c.pattern << " ~ " << c.path.substr(0, 200);
    }
  }
}

// safe_path, unlike the placement, follows links. "inner/x" becomes "sub/x", and "out/secret"
// becomes the outside folder although "secret" does not exist there. A self-link and an over-long
// path give no answer.
TEST_F(PathScopes, TheSafeFormResolvesLinksWithinTheLimit) {
  std::string forty_thousand = app();
  for (int i = 0; i < 40000; ++i) forty_thousand += "/a";
  const std::string outside = (root.path() / "outside").string();
  const struct {
    std::string path;
    std::optional<std::string> safe;
  } cases[] = {
      {app() + "/inner/x", app() + "/sub/x"},
      {app() + "/out/secret", outside + "/secret"},
      {app() + "/dangling", outside + "/new.txt"},
      {app() + "/missing/../inner/../a.txt", app() + "/a.txt"},
      {app() + "/a.txt/../sub", app() + "/sub"},
      {app() + "/loop", std::nullopt},
      {forty_thousand, std::nullopt},
  };
  for (const auto& c : cases) {
    auto safe = safe_path(c.path);
    // Both sides are turned into optional strings, so "no safe path" compares equal to a nullopt
    // expectation.
    EXPECT_EQ(safe ? std::optional(safe->string()) : std::nullopt, c.safe) << c.path.substr(0, 200);
  }
}

TEST_F(PathScopes, TheFolderMayBeReachedThroughTheUsersOwnLink) {
  // The data folder as a link elsewhere, as a home folder often is: both spellings place the
  // path below the folder the link leads to; a link below the folder still is never followed.
  fsys::create_directory_symlink(data(), root.path() / "linked-data");
  // The override lives until the test ends, when it is undone before the fixture's own data_env
  // restores the original.
  ScopedEnv linked("XDG_DATA_HOME", (root.path() / "linked-data").string());
  const auto view = view_of({"$APPCACHE/**"});
  const std::string spelled = (root.path() / "linked-data" / kId).string();
  for (const auto& path : {spelled + "/a.txt", app() + "/a.txt"}) {
    auto placed = place_path(view, path);
    ASSERT_TRUE(placed) << path;
    // The folder is the link's target in both spellings, so what follows is checked against one
    // real folder.
    EXPECT_EQ(placed->folder, fsys::path(app())) << path;
    EXPECT_EQ(placed->relative, "a.txt") << path;
    EXPECT_TRUE(fs::open_beneath_code(*placed, O_RDONLY)) << path;
  }
  EXPECT_EQ(outcome_of(view, spelled + "/out/secret"), Outcome::Link);
  // A ".." out of the folder stays refused by text, whichever spelling of the folder it starts
  // from.
  EXPECT_EQ(outcome_of(view, spelled + "/../x"), Outcome::Outside);
}

TEST_F(PathScopes, ARelativePathIsTakenFromTheWorkingFolderAndDenyWins) {
  const auto before = fsys::current_path();
  // The working folder is put back on the next-but-two line, before any assertion, so a failing
  // ASSERT cannot leave the process inside the temporary folder.
  fsys::current_path(app());
  const auto view = view_of({"$APPCACHE/**"}, {"$APPCACHE/sub/**"});
  const auto placed = place_path(view, "a.txt");
  fsys::current_path(before);
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(placed->path(), fsys::path(app()) / "a.txt");
  // "sub/x" matches the allow pattern too, but the deny entry wins.
  EXPECT_EQ(outcome_of(view, app() + "/sub/x"), Outcome::Outside);
  EXPECT_EQ(outcome_of(view, app() + "/inner/x"), Outcome::Link);  // a link into the denied folder
}

TEST_F(PathScopes, DirectoryVariables) {
  fsys::create_directories(root.path() / "config");
  // The file sets some folders from "$HOME" and one absolutely. The rows below expect the rest to
  // fall back to a default under home (Desktop) or to nothing (Public, Templates, Videos).
  std::ofstream(root.path() / "config" / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\n"
      << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
      << "XDG_MUSIC_DIR=\"$HOME/\"\n"
      << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
  // With these unset, the rows expect the defaults: "$CACHE" under home's ".cache", "$EXE" under
  // home's ".local/bin" and "$TEMP" as "/tmp".
  ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  ScopedEnv bin("XDG_BIN_HOME", std::nullopt);
  ScopedEnv tmp("TMPDIR", std::nullopt);
  char self[4096] = {};
  // readlink writes no terminating NUL. The zeroed buffer, read with one byte to spare, keeps a
  // NUL after the path. "$RESOURCE" is expected to be the folder of the running test binary.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string h = home().string();
  const std::string d = data().string();
  const std::string c = (root.path() / "config").string();
  const struct {
    const char* variable;
    std::optional<std::string> folder;
  } cases[] = {
      {"$APPCACHE", d + "/io.test.app"},
      {"$APPCONFIG", c + "/io.test.app"},
      {"$APPDATA", c + "/io.test.app"},
      {"$APPLOCALDATA", d + "/io.test.app"},
      {"$APPLOG", d + "/io.test.app/logs"},
      {"$AUDIO", std::nullopt},  // set to the home folder: switched off
      {"$CACHE", h + "/.cache"},
      {"$CONFIG", c},
      {"$DATA", d},
      {"$DESKTOP", h + "/Desktop"},
      {"$DOCUMENT", "/srv/docs"},
      {"$DOWNLOAD", h + "/Downloads"},
      {"$EXE", h + "/.local/bin"},
      {"$FONT", d + "/fonts"},
      {"$HOME", h},
      {"$LOCALDATA", d},
      {"$PICTURE", h + "/Pictures"},
      {"$PUBLIC", std::nullopt},
      {"$RESOURCE", fsys::path(self).parent_path().string()},
      {"$RUNTIME", std::nullopt},
      {"$TEMP", "/tmp"},
      {"$TEMPLATE", std::nullopt},
      {"$VIDEO", std::nullopt},
  };
  for (const auto& c : cases) {
    auto variable = paths::directory_variable(c.variable);
    ASSERT_TRUE(variable) << c.variable;
    auto folder = paths::resolve_directory(*variable, kId);
    EXPECT_EQ(folder ? std::optional(folder->string()) : std::nullopt, c.folder) << c.variable;
  }
  // Only exact, upper-case names with a "$" are variables. "$LOG" is refused although "$APPLOG"
  // exists, and a name with a path after it is refused too.
  for (const char* literal : {"$LOG", "$appcache", "APPCACHE", "$APPCACHE/x", ""}) {
    EXPECT_FALSE(paths::directory_variable(literal)) << literal;
  }
}

}  // namespace
}  // namespace kwenlo::scope
