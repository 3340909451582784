// The asset protocol as a table of requests: who gets a local file, with which headers, and what
// a missing file, a path outside the scope, a wrong key or a remote asker gets instead.
#include "platform/shell/asset_protocol.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/fs/fs.hpp"
#include "support/temp_dir.hpp"

namespace kwenlo::shell {
namespace {

// One key made once and shared by every case: asset_url puts it in the address by default and
// answer is called with it, so only the cases that build a different key into the address test a
// mismatch.
const std::string kKey = AssetProtocol::new_key();

// Escapes the whole path with no reserved characters let through, so its slashes become %2F as
// well; the GLib buffer is copied into a std::string and then freed.
std::string escaped(const std::string& path) {
  char* text = g_uri_escape_string(path.c_str(), nullptr, FALSE);
  std::string owned = text;
  g_free(text);
  return owned;
}

std::string asset_url(const std::string& path, const std::string& key = kKey) {
  return AssetProtocol::address_base(key) + escaped(path);
}

// The first header whose name matches exactly, compared case by case; an absent header reads as an
// empty string, which is how the table writes "no such header".
std::string header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value.str();
  }
  return {};
}

// The answer either carries bytes inline or a file to stream. A file is read from offset 0 up to
// its size, and a failed read reads as no bytes at all.
std::string body_of(const SchemeResponse& response) {
  if (!response.file) return std::string(response.body.begin(), response.body.end());
  std::string bytes(response.file->size(), '\0');
  auto got = response.file->read_at(
      0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  return bytes.substr(0, got.value_or(0));
}

// 64 keys from new_key must all differ, and each must be 32 lowercase hex characters.
TEST(AssetProtocol, KeysAreUnguessableAndMakeTheAddress) {
  std::set<std::string> keys;
  for (int i = 0; i < 64; ++i) keys.insert(AssetProtocol::new_key());
  EXPECT_EQ(keys.size(), 64u);
  for (const auto& key : keys) {
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  }
  EXPECT_EQ(AssetProtocol::address_base("k1"), "asset://localhost/k1/");
}

TEST(AssetProtocol, Requests) {
  testing::TempDir dir;
  const std::string inside = (dir.path() / "in").string();
  std::filesystem::create_directories(inside);
  const std::string png = "\x89PNG\r\n\x1a\nrest";
  testing::write_file(dir.path() / "in" / "pic.png", png);
  testing::write_file(dir.path() / "secret.txt", "secret");
  // wide takes any path and lets two origins read across origins; narrow takes only paths under
  // "in" and lets only one origin through, so the secret file next to "in" is outside its scope.
  const AssetProtocol wide({"**/*"}, "io.test.app",
                           {"kwenlo://localhost", "hotbundle://localhost"});
  const AssetProtocol narrow({inside + "/**"}, "io.test.app", {"kwenlo://localhost"});
  const std::string pic = inside + "/pic.png";
  const struct {
    const char* name;
    const AssetProtocol& protocol;
    std::string method;
    std::string uri;
    std::string origin;
    bool page_is_local;
    int status;
    std::string allow_origin;
  } cases[] = {
      {"local page, same-origin image", wide, "GET", asset_url(pic), "", true, 200, ""},
      {"local page, fetch", wide, "GET", asset_url(pic), "hotbundle://localhost", true, 200,
       "hotbundle://localhost"},
      {"path written plainly", wide, "GET", AssetProtocol::address_base(kKey) + pic, "", true, 200,
       ""},
      {"a query and a fragment", wide, "GET", asset_url(pic) + "?v=1#x", "", true, 200, ""},
      {"a head request", wide, "HEAD", asset_url(pic), "", true, 200, ""},
      {"no key", wide, "GET", "asset://localhost/" + escaped(pic), "", true, 403, ""},
      {"another webview's key", wide, "GET", asset_url(pic, AssetProtocol::new_key()), "", true,
       403, ""},
      {"the key's first half", wide, "GET", asset_url(pic, kKey.substr(0, 16)), "", true, 403, ""},
      {"the key without its separator", wide, "GET", "asset://localhost/" + kKey + escaped(pic), "",
       true, 403, ""},
      {"remote frame in a local page", wide, "GET", asset_url(pic), "http://127.0.0.1:8000", true,
       403, ""},
      {"sandboxed frame (origin null)", wide, "GET", asset_url(pic), "null", true, 403, ""},
      {"remote page", wide, "GET", asset_url(pic), "", false, 403, ""},
      {"missing file", wide, "GET", asset_url(inside + "/none.png"), "", true, 404, ""},
      {"missing file, fetch", wide, "GET", asset_url(inside + "/none.png"), "kwenlo://localhost",
       true, 404, "kwenlo://localhost"},
      {"a folder", wide, "GET", asset_url(inside), "", true, 404, ""},
      {"a device", wide, "GET", asset_url("/dev/zero"), "", true, 404, ""},
      {"outside the scope", narrow, "GET", asset_url((dir.path() / "secret.txt").string()), "",
       true, 403, ""},
      {"stepping out by ..", narrow, "GET", asset_url(inside + "/../secret.txt"), "", true, 403,
       ""},
      {"escaped NUL", wide, "GET", AssetProtocol::address_base(kKey) + "%2Ftmp%00x", "", true, 404,
       ""},
      {"other host", wide, "GET", "asset://elsewhere/" + kKey + "/" + pic, "", true, 403, ""},
      {"a write", wide, "POST", asset_url(pic), "", true, 405, ""},
  };
  // Every case is asked of its own protocol as webview "main", with the same kKey as the webview's
  // key.
  for (const auto& c : cases) {
    SchemeRequest request{
        .method = c.method, .uri = c.uri, .headers = {}, .body = {}, .webview_label = "main"};
    // An empty origin in the table means the request carries no Origin header at all, as a
    // same-origin image load does.
    if (!c.origin.empty()) request.headers.emplace_back("Origin", c.origin);
    // page_is_local is the only thing that tells "remote page" apart from the first case;
    // everything else in the request is the same.
    const SchemeResponse response = c.protocol.answer(request, c.page_is_local, kKey);
    EXPECT_EQ(response.status, c.status) << c.name;
    // The allowed origin is echoed only when the request named one that the protocol lists, and on
    // a 404 as well as on a 200. A listed origin on a 403 gets no echo, and neither does a request
    // without an Origin header.
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), c.allow_origin) << c.name;
    // Inert whatever the answer: a document made of it runs nothing and loads nothing.
    EXPECT_EQ(header(response, "Content-Security-Policy"), "sandbox; default-src 'none'") << c.name;
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_EQ(header(response, "Referrer-Policy"), "no-referrer") << c.name;
    // Only a 200 names a content type; refusals and misses carry none.
    EXPECT_EQ(header(response, "Content-Type"), c.status == 200 ? "image/png" : "") << c.name;
    // The inline body stays empty in every case: file contents arrive only through response.file,
    // which body_of reads.
    EXPECT_TRUE(response.body.empty()) << c.name;
    // A HEAD request gets a 200 with headers but nothing to stream, so only a GET that succeeds
    // yields the file's bytes.
    const bool streamed = c.status == 200 && c.method == "GET";
    EXPECT_EQ(body_of(response), streamed ? png : "") << c.name;
  }
}

TEST(AssetProtocol, AnEmptyKeyOpensNothing) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "a.txt", "a");
  const AssetProtocol wide({"**/*"}, "io.test.app", {"kwenlo://localhost"});
  SchemeRequest request{.method = "GET",
                        .uri = AssetProtocol::address_base("") + (dir.path() / "a.txt").string(),
                        .headers = {},
                        .body = {},
                        .webview_label = "main"};
  EXPECT_EQ(wide.answer(request, true, "").status, 403);
}

}  // namespace
}  // namespace kwenlo::shell
