#include "lib/bundle/hot_bundle_protocol.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "lib/bundle/hot_bundle_path.hpp"
#include "lib/bundle/media_types.hpp"
#include "platform/fs/fs.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::bundle {
namespace {

class HotBundle : public ::testing::Test {
 protected:
  HotBundle() {
    app.app_data_dir = data.path();
    // The names probe path handling and media types: a literal %20 in a name, an empty file, an
    // upper-case extension, no extension, a trailing dot and an unknown extension.
    kwenlo::testing::write_file(active() / "index.html", "<p>start</p>");
    kwenlo::testing::write_file(active() / "assets" / "app.js", "app();");
    kwenlo::testing::write_file(active() / ".bundle-version", "2.1.0");
    kwenlo::testing::write_file(active() / "a%20b.png", "percent");
    kwenlo::testing::write_file(active() / "empty.css", "");
    kwenlo::testing::write_file(active() / "UPPER.HTML", "upper");
    kwenlo::testing::write_file(active() / "noext", "n");
    kwenlo::testing::write_file(active() / "dot.", "d");
    kwenlo::testing::write_file(active() / "x.unknownext", "u");
    // secret.txt sits beside active, so any path that escapes the bundle would find it.
    kwenlo::testing::write_file(data.path() / "hot-bundle" / "secret.txt", "outside");
  }
  std::filesystem::path active() const { return data.path() / "hot-bundle" / "active"; }

  shell::SchemeResponse get(const std::string& path) {
    return answer_hot_bundle_request(app, "hotbundle://localhost" + path);
  }

  kwenlo::testing::TempDir data;
  kwenlo::testing::TestApp app{shell::AppContext{}};
};

// The body as the engine reads it: from the open file, a piece at a time, up to the length the
// answer announced.
std::string body_of(const shell::SchemeResponse& r) {
  // Answers without a file carry their bytes in body.
  if (!r.file) return std::string(r.body.begin(), r.body.end());
  std::string bytes;
  // A 3-byte buffer forces several reads per file; for example, "app();" is read as two pieces, at
  // offsets 0 and 3.
  std::uint8_t piece[3];
  // The loop stops at the size the file announced, so bytes appended after the answer are never
  // read.
  for (std::uint64_t at = 0; at < r.file->size();) {
    auto got =
        r.file->read_at(at, std::span(piece, std::min<std::uint64_t>(3, r.file->size() - at)));
    // A read error or a zero-byte read ends the body early with whatever was read so far.
    if (!got || *got == 0) break;
    bytes.append(reinterpret_cast<const char*>(piece), *got);
    at += *got;
  }
  return bytes;
}

TEST_F(HotBundle, ServesFilesOpenWithTheirMediaType) {
  struct Case {
    const char* path;
    const char* body;
    const char* type;
  };
  // An empty path, runs of slashes, a query or a fragment all reach index.html. Backslashes act as
  // separators, a trailing slash is dropped, %20 is not decoded, and .bundle-version itself is
  // served as an octet stream.
  const Case cases[] = {
      {"/index.html", "<p>start</p>", "text/html"},
      {"", "<p>start</p>", "text/html"},
      {"/", "<p>start</p>", "text/html"},
      {"///", "<p>start</p>", "text/html"},
      {"/?x=1", "<p>start</p>", "text/html"},
      {"#top", "<p>start</p>", "text/html"},
      {"/assets/app.js?v=2#top", "app();", "text/javascript"},
      {"/assets//app.js", "app();", "text/javascript"},
      {"/assets/./app.js", "app();", "text/javascript"},
      {"//assets\\app.js", "app();", "text/javascript"},
      {"/assets/app.js/", "app();", "text/javascript"},
      {"/a%20b.png", "percent", "image/png"},
      {"/.bundle-version", "2.1.0", "application/octet-stream"},
      {"/empty.css", "", "text/css"},
      {"/UPPER.HTML", "upper", "text/html"},
      {"/noext", "n", "application/octet-stream"},
      {"/dot.", "d", "application/octet-stream"},
      {"/x.unknownext", "u", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    auto r = get(c.path);
    ASSERT_EQ(r.status, 200) << c.path;
    // The content comes from the open file, so the inline body stays empty.
    EXPECT_TRUE(r.body.empty()) << c.path;
    EXPECT_EQ(body_of(r), c.body) << c.path;
    EXPECT_EQ(r.headers, (shell::ResponseHeaders{{"content-type", c.type}})) << c.path;
  }
}

TEST_F(HotBundle, RefusesPathsThatCouldLeaveTheBundleBeforeLookingAtDisk) {
  // With no local data folder every answer would be 404; here a 403 must come from the
  // path alone, so the checks run on a tree whose files would otherwise be found.
  for (const char* path : {"/./index.html", "/.", "/.\\index.html", "/assets/../index.html", "/..",
                           "/../secret.txt", "/C:/Windows/win.ini", "/assets/C:/x", "/assets/c:x",
                           "/\\index.html", "///\\x", "/a\\..\\index.html", "/z:"}) {
    auto r = get(path);
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_TRUE(r.headers.empty()) << path;
    EXPECT_EQ(body_of(r), "") << path;
  }
}

TEST_F(HotBundle, AnswersNotFoundAndReadFailures) {
  // Each path pairs with the status it must get; no path is percent-decoded.
  const std::pair<const char*, int> cases[] = {
      {"/a b.png", 404},   // only a%20b.png exists
      {"/%2e%2e/x", 404},  // a plain name, not decoded
      {"/missing.js", 404},
      {"/assets", 500},  // a folder passes the existence test and fails the read
      {"/assets/", 500},
      {"/index.html/x", 404},
  };
  for (const auto& [path, status] : cases) {
    auto r = get(path);
    EXPECT_EQ(r.status, status) << path;
    EXPECT_TRUE(r.headers.empty()) << path;
    EXPECT_EQ(body_of(r), "") << path;
  }
}

TEST_F(HotBundle, AFileChangedAfterItsAnswerIsReadNoFurtherThanAnnounced) {
  auto r = get("/assets/app.js");
  // The file grows only after its answer has been made.
  kwenlo::testing::write_file(active() / "assets" / "app.js", "app(); and more");
  EXPECT_EQ(body_of(r), "app();");
}

TEST_F(HotBundle, APipeOrDeviceIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((active() / "pipe.js").c_str(), 0600), 0);
  // The symlink makes a regular-looking name resolve to a device.
  std::filesystem::create_symlink("/dev/zero", active() / "zero.bin");
  EXPECT_EQ(get("/pipe.js").status, 500);
  EXPECT_EQ(get("/zero.bin").status, 500);
}

TEST_F(HotBundle, WithoutABundleOrLocalFolderEverythingIsNotFound) {
  // Without active, even the start page is a 404.
  std::filesystem::remove_all(active());
  EXPECT_EQ(get("/index.html").status, 404);
  EXPECT_EQ(get("/").status, 404);
  kwenlo::testing::write_file(active() / "index.html", "x");
  // With no data folder, an existing file is not found either.
  app.app_data_dir.reset();
  EXPECT_EQ(get("/index.html").status, 404);
}

TEST_F(HotBundle, TheHandlerAnswersOnceOffItsThreadWhateverTheRequest) {
  // The method does not matter, and the range header and request body are ignored: each answer is
  // the whole file with status 200.
  for (const char* method : {"GET", "HEAD", "POST", "OPTIONS"}) {
    std::optional<shell::SchemeResponse> answer;
    std::thread::id answered_on;
    shell::SchemeRequest request{.method = method,
                                 .uri = "hotbundle://localhost/assets/app.js",
                                 .headers = {{"range", "bytes=0-1"}},
                                 .body = {1, 2, 3},
                                 .webview_label = "main"};
    serve_hot_bundle_request(app, std::move(request),
                             shell::SchemeResponder([&](shell::SchemeResponse r) {
                               // The thread that answered is recorded, so the test can check it is
                               // not the calling thread.
                               answered_on = std::this_thread::get_id();
                               answer = std::move(r);
                             }));
    // The answer arrives from a background task, so the test waits for it before checking.
    app.wait_for_tasks();
    ASSERT_TRUE(answer) << method;
    EXPECT_NE(answered_on, std::this_thread::get_id()) << method;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(body_of(*answer), "app();") << method;
  }
}

TEST(HotBundlePath, TakesThePathAfterTheAuthorityUndecoded) {
  // The path after the authority is kept undecoded. The query and fragment are cut, a missing path
  // becomes "/", the host name is ignored, and a URI without an authority keeps its whole path.
  const std::pair<const char*, const char*> cases[] = {
      {"hotbundle://localhost/index.html", "/index.html"},
      {"hotbundle://localhost", "/"},
      {"hotbundle://localhost?x#y", "/"},
      {"hotbundle://other.host/a/b?c", "/a/b"},
      {"hotbundle://localhost/a%2Fb#c?d", "/a%2Fb"},
      {"hotbundle:/x/y", "/x/y"},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(request_path(uri), path) << uri;
  using Names = std::vector<std::string_view>;
  // The root maps to index.html; empty and dot segments are dropped from other paths.
  EXPECT_EQ(bundle_file_names("/"), Names{"index.html"});
  EXPECT_EQ(bundle_file_names("/a/./b//c/"), (Names{"a", "b", "c"}));
  // Only a letter and ":" at a name's start is a drive; other colons stay in the name.
  EXPECT_EQ(bundle_file_names("/ab:c/1:x/x.c:d"), (Names{"ab:c", "1:x", "x.c:d"}));
  EXPECT_EQ(bundle_file_names("/a:b"), std::nullopt);
}

TEST(MediaTypes, OwnRowsWinAndTheCommonTableFillsIn) {
  // Extensions match regardless of letter case. A dot in a folder name, a name that starts with a
  // dot, or a trailing dot gives the octet-stream default.
  const std::pair<const char*, const char*> cases[] = {
      {"a.js", "text/javascript"},
      {"a.mjs", "application/javascript"},
      {"a.ico", "image/x-icon"},
      {"a.woff", "application/font-woff"},
      {"a.ttf", "font/ttf"},
      {"a.map", "text/plain"},
      {"a.Json", "application/json"},
      {"a.pdf", "application/pdf"},
      {"a.CSV", "text/csv"},
      {"dir.d/a", "application/octet-stream"},
      {".hidden", "application/octet-stream"},
      {"a.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for_path(path), type) << path;
}

}  // namespace
}  // namespace kwenlo::bundle
