// The page's file service on real files: commands, open files and line readers owned by their
// page, whole-file writes that never leave half a file, and argument errors.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/stat.h>
#include <csignal>

#include <fstream>

#include "lib/services/fs/fs_service.hpp"
#include "platform/scope/placement.hpp"
#include "platform/scope/scope_kinds.hpp"
#include "platform/text/base64.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kwenlo::services::fs {
namespace {

using kwenlo::testing::TempDir;

// The bytes are taken as they are, so NULs and invalid UTF-8 reach the service intact inside the
// base64 text.
std::string b64(std::string_view text) {
  return text::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

class FsServiceTest : public ::testing::Test {
 protected:
  // These tests are about the commands; the scope gate has tests of its own. This one places
  // paths below the test's folder as given (or, with the base folder "$TEST", the folder and a
  // relative path).
  FsService service;
  // The Access argument is ignored. With the base "$TEST" the given path is kept as the relative
  // part. The folder itself gives an empty relative part. A path under "folder/" keeps what
  // follows, so "<dir>/sub/t.txt" gives "sub/t.txt". Anything else fails with the same text the
  // service reports.
  PathGate gate = [this](const std::string& path, const std::optional<std::string>& base,
                         Access) -> Result<kwenlo::fs::BeneathPath> {
    const std::string folder = dir.path().string();
    kwenlo::fs::BeneathPath placed{dir.path(), path, "forbidden path: " + path};
    if (base) {
      if (*base != "$TEST") return fail("unknown base folder");
    } else if (path == folder) {
      placed.relative.clear();
    } else if (path.starts_with(folder + "/")) {
      placed.relative = path.substr(folder.size() + 1);
    } else {
      return fail("forbidden path: " + path);
    }
    return placed;
  };
  // The gate only captures this and reads dir when called, so dir being declared after it is
  // harmless.
  TempDir dir;
  std::string at(std::string_view name) const { return (dir.path() / name).string(); }
  // The owner defaults to "main", the page the single-page tests use.
  Result<Json> run(std::string_view command, Json args, const std::string& owner = "main") {
    return service.run(command, args, owner, gate);
  }
};

TEST_F(FsServiceTest, OpenWriteThenReadLinesRoundTrip) {
  auto rid = run("open", {{"path", at("notes.txt")},
                          {"options", {{"write", true}, {"create", true}, {"truncate", true}}}});
  ASSERT_TRUE(rid) << rid.error();
  ASSERT_TRUE(rid->is_number_unsigned());
  // 5 + 2 + 6 + 1 = 14 bytes. In the next write, "caf", the two-byte "é", the newline, 0xFF and "
  // last" give 3 + 2 + 1 + 1 + 5 = 12.
  EXPECT_EQ(*run("write", {{"rid", *rid}, {"data", b64("first\r\nsecond\n")}}), 14);
  EXPECT_EQ(*run("write", {{"rid", *rid}, {"data", b64("caf\xC3\xA9\n\xFF last")}}), 12);

  auto reader = run("read_text_file_lines", {{"path", at("notes.txt")}});
  ASSERT_TRUE(reader) << reader.error();
  std::vector<Json> lines;
  for (int i = 0; i < 6; ++i) {
    auto line = run("read_text_file_lines_next", {{"rid", *reader}});
    if (i < 5) {
      ASSERT_TRUE(line) << line.error();
      lines.push_back(*line);
    } else {
      // The reader closed itself at the end of the file.
      ASSERT_FALSE(line);
      EXPECT_EQ(line.error(), "unknown resource id " + reader->dump());
    }
  }
  // "\r\n" ends a line like "\n". The invalid 0xFF becomes U+FFFD, and null marks the end of the
  // file. The reader reads the file while it is still open for writing and still sees both writes.
  EXPECT_EQ(lines, (std::vector<Json>{"first", "second", "caf\xC3\xA9", "\xEF\xBF\xBD last",
                                      nullptr}));
  // The reader removed itself at the end, so only the file opened for writing is counted.
  EXPECT_EQ(service.open_resources("main"), 1);  // the written file is still open
}

TEST_F(FsServiceTest, ResourcesBelongToTheirPage) {
  kwenlo::testing::write_file(dir.path() / "a.txt", "a\nb\n");
  auto reader = run("read_text_file_lines", {{"path", at("a.txt")}}, "page-1");
  ASSERT_TRUE(reader);
  // Another page cannot use it, and an id never given out is unknown; neither crashes.
  for (const auto& [owner, id] : std::vector<std::pair<std::string, Json>>{
           {"page-2", *reader}, {"page-1", 999999}, {"page-1", 0}}) {
    // A resource id is looked up within its owner, so "page-2" fails with the same text as an id
    // never given out.
    auto line = run("read_text_file_lines_next", {{"rid", id}}, owner);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), "unknown resource id " + id.dump());
  }
  // The failed lookups by others left page-1's reader and its place in the file as they were.
  EXPECT_EQ(*run("read_text_file_lines_next", {{"rid", *reader}}, "page-1"), "a");
  // A reader is no open file, and the other way round.
  EXPECT_EQ(run("write", {{"rid", *reader}, {"data", b64("x")}}, "page-1").error(),
            "resource " + reader->dump() + " is not an open file");
  // Releasing an owner drops all its resources at once, so the reader is gone afterwards.
  service.release("page-1");
  EXPECT_EQ(service.open_resources("page-1"), 0);
  EXPECT_FALSE(run("read_text_file_lines_next", {{"rid", *reader}}, "page-1"));
}

TEST_F(FsServiceTest, APageHoldsABoundedNumberOfFiles) {
  kwenlo::testing::write_file(dir.path() / "a.txt", "a");
  // The limit is counted per owner: one open past it fails, while another page can still open.
  for (std::size_t i = 0; i < ResourceTable::kPerOwner; ++i) {
    ASSERT_TRUE(run("open", {{"path", at("a.txt")}}));
  }
  auto more = run("open", {{"path", at("a.txt")}});
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), "too many open files: a page may hold 256 at once");
  EXPECT_TRUE(run("open", {{"path", at("a.txt")}}, "other page"));
}

TEST_F(FsServiceTest, WholeFileCommands) {
  // Relative path plus the base "$TEST", so the fixture gate keeps "sub/deeper" below the folder.
  // "recursive" also creates "sub".
  ASSERT_TRUE(run("mkdir", {{"path", "sub/deeper"}, {"options", {{"baseDir", "$TEST"}, {"recursive", true}}}}));
  EXPECT_EQ(*run("exists", {{"path", at("sub/deeper")}}), true);
  EXPECT_EQ(*run("exists", {{"path", at("nothing")}}), false);
  ASSERT_TRUE(run("write_file", {{"path", at("sub/data.bin")}, {"data", b64(std::string("\0\1\2", 3))}}));
  EXPECT_EQ(*run("read_file", {{"path", at("sub/data.bin")}}), b64(std::string("\0\1\2", 3)));
  ASSERT_TRUE(run("write_file", {{"path", "sub/t.txt"}, {"data", b64("text")}, {"options", {{"baseDir", "$TEST"}}}}));
  EXPECT_EQ(*run("read_text_file", {{"path", at("sub/t.txt")}}), "text");
  // The listing is compared as one array, so the entries must come back ordered by name.
  EXPECT_EQ(*run("read_dir", {{"path", at("sub")}}),
            (Json{{{"name", "data.bin"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}},
                  {{"name", "deeper"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}},
                  {{"name", "t.txt"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}}}));
}

TEST_F(FsServiceTest, FailuresAnswerTheSystemsText) {
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // Errors from the system read as its message plus "(os error N)". Opening for read with create
  // gives EINVAL. "relative" is refused by the fixture gate because it is not below the folder.
  const std::vector<Case> cases = {
      // write_file does not create missing folders.
      {"write_file", {{"path", at("missing/a.zip")}, {"data", ""}}, "No such file or directory (os error 2)"},
      {"write_file", {{"path", at("new.txt")}, {"data", ""}, {"options", {{"create", false}}}},
       "No such file or directory (os error 2)"},
      {"mkdir", {{"path", at("a/b")}}, "No such file or directory (os error 2)"},
      {"read_file", {{"path", at("nothing")}}, "No such file or directory (os error 2)"},
      {"read_dir", {{"path", at("nothing")}}, "No such file or directory (os error 2)"},
      {"open", {{"path", dir.path().string()}}, "Is a directory (os error 21)"},
      {"open", {{"path", at("x")}, {"options", {{"read", true}, {"create", true}}}}, "Invalid argument (os error 22)"},
      {"write_file", {{"path", dir.path().string()}, {"data", ""}}, "Is a directory (os error 21)"},
      // Argument errors.
      {"read_file", Json::object(), "invalid args `path` for command `read_file`: command read_file missing required key path"},
      {"read_file", {{"path", 5}}, "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
      {"write_file", {{"path", at("a")}, {"data", "not base64!"}}, "invalid args `data` for command `write_file`: invalid base64: its length is not a multiple of 4"},
      {"mkdir", {{"path", at("a")}, {"options", {{"recursive", "yes"}}}}, "invalid args `options.recursive` for command `mkdir`: invalid type: string \"yes\", expected a boolean"},
      {"read_text_file_lines_next", {{"rid", -1}}, "invalid args `rid` for command `read_text_file_lines_next`: invalid value: integer `-1`, expected u32"},
      {"read_file", {{"path", "relative"}}, "forbidden path: relative"},
      {"stat", {{"path", at("a")}}, "Command stat not found"},
      {"scope-app-index", Json::object(), "Command scope-app-index not found"},
  };
  for (const auto& c : cases) {
    auto answer = run(c.command, c.args);
    // Every case must fail, and with exactly this text.
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error(), c.error) << c.command << " " << c.args.dump();
  }
}

TEST_F(FsServiceTest, NonUtf8TextFileIsRefused) {
  kwenlo::testing::write_file(dir.path() / "bad.txt", "\xFF\xFE");
  EXPECT_EQ(run("read_text_file", {{"path", at("bad.txt")}}).error(),
            "stream did not contain valid UTF-8");
}

TEST_F(FsServiceTest, AWriteThatFailsPartWayLeavesTheOldFile) {
  kwenlo::testing::write_file(dir.path() / "bundle.zip", "old content");
  std::filesystem::permissions(dir.path() / "bundle.zip", std::filesystem::perms(0640));
  // A file-size limit binds root too; its signal is ignored so that write() fails.
  struct rlimit old {};
  // The soft limit of 1000 bytes makes the 5000-byte write fail with EFBIG. Limit and handler are
  // restored right after the call, before any assertion, so a failing check cannot leave them in
  // place.
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  auto written = run("write_file", {{"path", at("bundle.zip")}, {"data", b64(std::string(5000, 'z'))}});
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  EXPECT_EQ(kwenlo::testing::read_file(dir.path() / "bundle.zip"), "old content");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A write that succeeds replaces the content and keeps the file's mode.
  ASSERT_TRUE(run("write_file", {{"path", at("bundle.zip")}, {"data", b64("new")}}));
  EXPECT_EQ(kwenlo::testing::read_file(dir.path() / "bundle.zip"), "new");
  // The replacement keeps 0640, not a mode of its own.
  EXPECT_EQ(std::filesystem::status(dir.path() / "bundle.zip").permissions(),
            std::filesystem::perms(0640));
}

TEST_F(FsServiceTest, SpecialPermissionBitsAreNeverGiven) {
  // The umask is set to 022 for the test and restored when the struct goes out of scope.
  struct Umask {
    mode_t old = ::umask(022);
    ~Umask() { ::umask(old); }
  } umask;
  std::filesystem::create_directory(dir.path() / "d");
  const struct {
    std::string command;
    Json args;
    std::string made;
    // Special bits are dropped and the umask then clears group and other write: 07777 gives 0777 &
    // ~022 = 0755, and 02770 gives 0750. With "recursive" only the last folder, "f", is checked
    // against the mode.
    std::filesystem::perms mode;
  } cases[] = {
      {"write_file",
       {{"path", at("suid")}, {"data", b64("x")}, {"options", {{"mode", 04755}}}},
       "suid",
       std::filesystem::perms(0755)},
      {"write_file",
       {{"path", at("all")}, {"data", b64("x")}, {"options", {{"mode", 07777}}}},
       "all",
       std::filesystem::perms(0755)},
      {"open",
       {{"path", at("sgid")}, {"options", {{"write", true}, {"create", true}, {"mode", 02770}}}},
       "sgid",
       std::filesystem::perms(0750)},
      {"mkdir",
       {{"path", at("sticky")}, {"options", {{"mode", 01777}}}},
       "sticky",
       std::filesystem::perms(0755)},
      {"mkdir",
       {{"path", at("d/e/f")}, {"options", {{"recursive", true}, {"mode", 06711}}}},
       "d/e/f",
       std::filesystem::perms(0711)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(run(c.command, c.args)) << c.command << " " << c.args.dump();
    EXPECT_EQ(std::filesystem::status(dir.path() / c.made).permissions(), c.mode) << c.made;
  }
  // A file replaced keeps its permission bits, not special ones it had.
  std::filesystem::permissions(dir.path() / "suid", std::filesystem::perms(04750));
  // The setuid bit set by hand is dropped on replacement, while the 0750 part is kept.
  ASSERT_TRUE(run("write_file", {{"path", at("suid")}, {"data", b64("y")}}));
  EXPECT_EQ(std::filesystem::status(dir.path() / "suid").permissions(),
            std::filesystem::perms(0750));
}

// The real gate of a scope over the test's folder, and a hook that runs between its test and
// the act: a folder the test passed is swapped for a link to a folder outside.
class SwappedLink : public FsServiceTest {
 protected:
  // XDG_DATA_HOME points at the test's folder, so "$APPCACHE" is cache(). The ScopedEnv member is
  // already in effect when this body builds the real scope. "mine" is the page's file; "secret"
  // lies outside, where the swapped link will lead.
  SwappedLink() {
    kwenlo::testing::write_file(cache() / "sub" / "notes.txt", "mine");
    kwenlo::testing::write_file(dir.path() / "outside" / "notes.txt", "secret");
    shell::ConvertedScope<scope::PathPattern> values;
    values.allow.push_back(scope::PathScope{"io.test.app"}.convert(Json{{"path", "$APPCACHE/**"}}));
    view.add(std::make_shared<shell::ConvertedScope<scope::PathPattern>>(std::move(values)));
  }
  std::filesystem::path cache() const { return dir.path() / "io.test.app"; }
  // It places the path while "sub" is still a real folder, then swaps it for a link before
  // returning. So the placement is valid by text, and only the walk can meet the link.
  PathGate hooked_gate() {
    return [this](const std::string& path, const std::optional<std::string>&,
                  Access) -> Result<kwenlo::fs::BeneathPath> {
      auto placed = scope::place_path(view, path, scope::forbidden_path_text(path));
      std::filesystem::rename(cache() / "sub", cache() / "sub.old");
      std::filesystem::create_directory_symlink(dir.path() / "outside", cache() / "sub");
      return placed;
    };
  }
  // It undoes the swap, so every case starts from the real "sub" folder.
  void swap_back() {
    std::filesystem::remove(cache() / "sub");
    std::filesystem::rename(cache() / "sub.old", cache() / "sub");
  }

  testing::ScopedEnv data{"XDG_DATA_HOME", dir.path().string()};
  shell::ScopeView<scope::PathPattern> view;
};

TEST_F(SwappedLink, IsNeverFollowed) {
  const std::string notes = (cache() / "sub" / "notes.txt").string();
  const std::string fresh = (cache() / "sub" / "new.txt").string();
  const std::string sub = (cache() / "sub").string();
  const std::vector<std::pair<std::string, Json>> cases = {
      {"read_file", {{"path", notes}}},
      {"read_text_file", {{"path", notes}}},
      {"read_text_file_lines", {{"path", notes}}},
      {"open", {{"path", notes}, {"options", {{"read", true}}}}},
      {"open", {{"path", notes}, {"options", {{"write", true}, {"truncate", true}}}}},
      {"open", {{"path", fresh}, {"options", {{"write", true}, {"create", true}}}}},
      {"write_file", {{"path", notes}, {"data", b64("overwritten")}}},
      {"write_file", {{"path", fresh}, {"data", b64("new")}}},
      {"exists", {{"path", notes}}},
      {"read_dir", {{"path", sub}}},
      {"mkdir", {{"path", fresh}}},
      {"mkdir", {{"path", fresh + "/deeper"}, {"options", {{"recursive", true}}}}},
  };
  for (const auto& [command, args] : cases) {
    auto answer = service.run(command, args, "main", hooked_gate());
    // A link met on the way is reported with the placement's forbidden-path text, the same as a
    // refusal by the gate.
    EXPECT_EQ(answer, fail("forbidden path: " + args["path"].get<std::string>()))
        << command << " " << args.dump();
    swap_back();
  }
  EXPECT_EQ(kwenlo::testing::read_file(dir.path() / "outside" / "notes.txt"), "secret");
  // Outside still holds only "notes.txt", so no create, write or mkdir reached it through the
  // link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "outside"), {}), 1);
  // Without the swap the same gate lets the page's own file through.
  auto own =
      service.run("read_text_file", {{"path", notes}}, "main",
                  [this](const std::string& path, const std::optional<std::string>&, Access) {
                    return scope::place_path(view, path, scope::forbidden_path_text(path));
                  });
  // The same placement without the swap reads the page's own file, so the failures above come from
  // the link alone.
  EXPECT_EQ(own, Json("mine"));
}

}  // namespace
}  // namespace kwenlo::services::fs
