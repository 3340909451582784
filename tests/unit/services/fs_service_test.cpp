// The page's file service on real files: commands, open files and line readers owned by their
// page, whole-file writes that never leave half a file, and argument errors.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "lib/services/fs/fs_service.hpp"
#include "platform/text/base64.hpp"
#include "support/temp_dir.hpp"

namespace kwenlo::services::fs {
namespace {

using kwenlo::testing::TempDir;

std::string b64(std::string_view text) {
  return text::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class FsServiceTest : public ::testing::Test {
 protected:
  // These tests are about the commands; the scope gate has tests of its own. This one lets
  // through absolute paths and resolves "$TEST" as a base folder.
  FsService service;
  PathGate gate = [this](const std::string& path, const std::optional<std::string>& base)
      -> Result<std::filesystem::path> {
    if (base) {
      if (*base != "$TEST") return fail("unknown base folder");
      return dir.path() / path;
    }
    if (!path.starts_with("/")) return fail("forbidden path: " + path);
    return std::filesystem::path(path);
  };
  TempDir dir;
  std::string at(std::string_view name) const { return (dir.path() / name).string(); }
  Result<Json> run(std::string_view command, Json args, const std::string& owner = "main") {
    return service.run(command, args, owner, gate);
  }
};

TEST_F(FsServiceTest, OpenWriteThenReadLinesRoundTrip) {
  auto rid = run("open", {{"path", at("notes.txt")},
                          {"options", {{"write", true}, {"create", true}, {"truncate", true}}}});
  ASSERT_TRUE(rid) << rid.error();
  ASSERT_TRUE(rid->is_number_unsigned());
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
  EXPECT_EQ(lines, (std::vector<Json>{"first", "second", "caf\xC3\xA9", "\xEF\xBF\xBD last",
                                      nullptr}));
  EXPECT_EQ(service.open_resources("main"), 1);  // the written file is still open
}

TEST_F(FsServiceTest, ResourcesBelongToTheirPage) {
  kwenlo::testing::write_file(dir.path() / "a.txt", "a\nb\n");
  auto reader = run("read_text_file_lines", {{"path", at("a.txt")}}, "page-1");
  ASSERT_TRUE(reader);
  // Another page cannot use it, and an id never given out is unknown; neither crashes.
  for (const auto& [owner, id] : std::vector<std::pair<std::string, Json>>{
           {"page-2", *reader}, {"page-1", 999999}, {"page-1", 0}}) {
    auto line = run("read_text_file_lines_next", {{"rid", id}}, owner);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), "unknown resource id " + id.dump());
  }
  EXPECT_EQ(*run("read_text_file_lines_next", {{"rid", *reader}}, "page-1"), "a");
  // A reader is no open file, and the other way round.
  EXPECT_EQ(run("write", {{"rid", *reader}, {"data", b64("x")}}, "page-1").error(),
            "resource " + reader->dump() + " is not an open file");
  service.release("page-1");
  EXPECT_EQ(service.open_resources("page-1"), 0);
  EXPECT_FALSE(run("read_text_file_lines_next", {{"rid", *reader}}, "page-1"));
}

TEST_F(FsServiceTest, APageHoldsABoundedNumberOfFiles) {
  kwenlo::testing::write_file(dir.path() / "a.txt", "a");
  for (std::size_t i = 0; i < ResourceTable::kPerOwner; ++i) {
    ASSERT_TRUE(run("open", {{"path", at("a.txt")}}));
  }
  auto more = run("open", {{"path", at("a.txt")}});
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), "too many open files: a page may hold 256 at once");
  EXPECT_TRUE(run("open", {{"path", at("a.txt")}}, "other page"));
}

TEST_F(FsServiceTest, WholeFileCommands) {
  ASSERT_TRUE(run("mkdir", {{"path", "sub/deeper"}, {"options", {{"baseDir", "$TEST"}, {"recursive", true}}}}));
  EXPECT_EQ(*run("exists", {{"path", at("sub/deeper")}}), true);
  EXPECT_EQ(*run("exists", {{"path", at("nothing")}}), false);
  ASSERT_TRUE(run("write_file", {{"path", at("sub/data.bin")}, {"data", b64(std::string("\0\1\2", 3))}}));
  EXPECT_EQ(*run("read_file", {{"path", at("sub/data.bin")}}), b64(std::string("\0\1\2", 3)));
  ASSERT_TRUE(run("write_file", {{"path", "sub/t.txt"}, {"data", b64("text")}, {"options", {{"baseDir", "$TEST"}}}}));
  EXPECT_EQ(*run("read_text_file", {{"path", at("sub/t.txt")}}), "text");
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
  EXPECT_EQ(slurp(dir.path() / "bundle.zip"), "old content");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A write that succeeds replaces the content and keeps the file's mode.
  ASSERT_TRUE(run("write_file", {{"path", at("bundle.zip")}, {"data", b64("new")}}));
  EXPECT_EQ(slurp(dir.path() / "bundle.zip"), "new");
  EXPECT_EQ(std::filesystem::status(dir.path() / "bundle.zip").permissions(),
            std::filesystem::perms(0640));
}

}  // namespace
}  // namespace kwenlo::services::fs
