// The asset protocol as a table of requests: who gets a local file, with which headers, and what
// a missing file, a path outside the scope or a remote asker gets instead.
#include "platform/shell/asset_protocol.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kwenlo::shell {
namespace {

std::string asset_url(const std::string& path) {
  char* escaped = g_uri_escape_string(path.c_str(), nullptr, FALSE);
  std::string url = std::string("asset://localhost/") + escaped;
  g_free(escaped);
  return url;
}

TEST(AssetProtocol, Requests) {
  testing::TempDir dir;
  const std::string inside = (dir.path() / "in").string();
  std::filesystem::create_directories(inside);
  testing::write_file(dir.path() / "in" / "pic.png", "\x89PNG\r\n\x1a\nrest");
  testing::write_file(dir.path() / "secret.txt", "secret");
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
      {"path written plainly", wide, "GET", "asset://localhost" + pic, "", true, 200, ""},
      {"remote frame in a local page", wide, "GET", asset_url(pic), "http://127.0.0.1:8000", true,
       403, ""},
      {"origin null", wide, "GET", asset_url(pic), "null", true, 403, ""},
      {"remote page", wide, "GET", asset_url(pic), "", false, 403, ""},
      {"missing file", wide, "GET", asset_url(inside + "/none.png"), "", true, 404, ""},
      {"missing file, fetch", wide, "GET", asset_url(inside + "/none.png"), "kwenlo://localhost",
       true, 404, "kwenlo://localhost"},
      {"a folder", wide, "GET", asset_url(inside), "", true, 404, ""},
      {"outside the scope", narrow, "GET", asset_url((dir.path() / "secret.txt").string()), "",
       true, 403, ""},
      {"stepping out by ..", narrow, "GET", asset_url(inside + "/../secret.txt"), "", true, 403,
       ""},
      {"escaped NUL", wide, "GET", "asset://localhost/%2Ftmp%00x", "", true, 404, ""},
      {"other host", wide, "GET", "asset://elsewhere/" + pic, "", true, 404, ""},
      {"a write", wide, "POST", asset_url(pic), "", true, 405, ""},
  };
  for (const auto& c : cases) {
    SchemeRequest request{
        .method = c.method, .uri = c.uri, .headers = {}, .body = {}, .webview_label = "main"};
    if (!c.origin.empty()) request.headers.emplace_back("Origin", c.origin);
    const SchemeResponse response = c.protocol.answer(request, c.page_is_local);
    EXPECT_EQ(response.status, c.status) << c.name;
    std::string allow_origin;
    std::string type;
    for (const auto& [key, value] : response.headers) {
      if (key == "Access-Control-Allow-Origin") allow_origin = value.str();
      if (key == "Content-Type") type = value.str();
    }
    EXPECT_EQ(allow_origin, c.allow_origin) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(type, "image/png") << c.name;
      EXPECT_EQ(response.body.size(), 12u) << c.name;
    } else {
      EXPECT_TRUE(response.body.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace kwenlo::shell
