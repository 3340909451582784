// The application updater: endpoint placeholders, 204 / newer / older answers, download with
// progress, and minisign verification with a key made by the test.
#include "lib/services/updater/updater_service.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <thread>

#include "support/net/minisign_signer.hpp"
#include "support/net/test_cert.hpp"
#include "support/net/test_server.hpp"
#include "support/net/tls_trust.hpp"
#include "support/temp_dir.hpp"
#include "unit/net/page_stream_probe.hpp"
#include "unit/net/resident_memory.hpp"

namespace kwenlo::services {
namespace {

using testing::Inbox;
using testing::StreamEnd;
using testing::StreamProbe;

// Each of the four placeholders is replaced whether it is written literally or percent-encoded
// with upper- or lower-case hex. An unknown name such as {{other}}, or an unclosed {{target}, is
// left as written.
TEST(UpdateEndpoint, PlaceholdersAsWrittenOrPercentEncoded) {
  const UpdateTarget values{"linux", "x86_64", "1.2.16", "deb"};
  EXPECT_EQ(
      fill_endpoint("https://h/api/v1/app-update/{{target}}/{{arch}}/{{current_version}}", values),
      "https://h/api/v1/app-update/linux/x86_64/1.2.16");
  EXPECT_EQ(fill_endpoint("https://h/u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d?v=%7B%7Bcurrent_version"
                          "%7D%7D&b={{bundle_type}}",
                          values),
            "https://h/u/linux/x86_64?v=1.2.16&b=deb");
  EXPECT_EQ(fill_endpoint("https://h/{{other}}/{{target}", values),
            "https://h/{{other}}/{{target}");
  // The test requires this_platform to report the target "linux" for the given version.
  EXPECT_EQ(this_platform("1.2.16").target, "linux");
}

struct UpdaterFixture : ::testing::Test {
  testing::TempDir dir;
  // Members are built in declaration order. dir must precede cert, cert must precede both servers,
  // and signer and package must precede signature.
  testing::TestCertificate cert = testing::make_test_certificate(dir.path());
  testing::TestServer server{cert.cert_pem, cert.key_pem};
  // Another origin, where a package may lie too.
  testing::TestServer elsewhere{cert.cert_pem, cert.key_pem};
  testing::MinisignSigner signer;
  net::NetLoop loop;
  std::string package_url = server.url("/package");
  std::vector<std::string> package_tokens;  // the X-Token header of each package request
  Inbox<Result<Json>> answers;
  // The package is 700 KiB of a single byte value. Its signature is computed once at construction,
  // so a test that serves other contents must sign them itself.
  std::vector<std::uint8_t> package = std::vector<std::uint8_t>(700 * 1024, 0x5a);
  std::string offered = "1.3.0";
  std::string signature = signer.sign_base64(package);
  std::string seen_path;
  unsigned status = 200;

  // "1.2.16" is the current version that offered versions are compared against. The signer's
  // public key is the only key a download is verified with.
  std::shared_ptr<UpdaterService> make(std::vector<std::string> endpoints) {
    UpdaterSettings settings{
        std::move(endpoints), signer.public_key_base64(), {"linux", "x86_64", "1.2.16", "deb"}};
    return std::make_shared<UpdaterService>(loop, settings);
  }

  void SetUp() override {
    // Trust is installed before any service issues a request on this loop.
    test_only::TlsTrustForTests::trust_only(loop, cert.cert_pem);
    server.handle("/update", [this](SoupServerMessage* m) {
      seen_path = g_uri_get_path(soup_server_message_get_uri(m));
      soup_server_message_set_status(m, status, nullptr);
      // With 204 or another non-200 status, no body is sent.
      if (status != 200) return;
      const std::string body = Json{
          {"version", offered},
          {"notes", "fixes"},
          {"date", "2026-12-01T00:00:00Z"},
          {"url", package_url},
          {"signature", signature}}.dump();
      soup_server_message_set_response(m, "application/json", SOUP_MEMORY_COPY, body.data(),
                                       body.size());
    });
    // One handler serves both origins, so package_tokens records requests from both servers in the
    // order they arrive.
    auto serve_package = [this](SoupServerMessage* m) {
      const char* token =
          soup_message_headers_get_one(soup_server_message_get_request_headers(m), "X-Token");
      package_tokens.push_back(token != nullptr ? token : "none");
      soup_server_message_set_status(m, 200, nullptr);
      soup_server_message_set_response(m, "application/octet-stream", SOUP_MEMORY_COPY,
                                       reinterpret_cast<const char*>(package.data()),
                                       package.size());
    };
    server.handle("/package", serve_package);
    elsewhere.handle("/package", serve_package);
  }

  // check blocks on answers.take (default 10 s) until the service resolves the page call.
  Result<Json> check(UpdaterService& service) {
    service.check(testing::page_call("main", "check", Json::object(), answers));
    return answers.take();
  }
};

TEST_F(UpdaterFixture, NoUpdateOn204OrWhenNotNewer) {
  auto service = make({server.url("/update/{{target}}/{{arch}}/{{current_version}}")});
  status = 204;
  auto none = check(*service);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->is_null());
  EXPECT_EQ(seen_path, "/update/linux/x86_64/1.2.16");
  status = 200;
  // An equal or older version gives null. "1.2.9" shows that the comparison is numeric: 9 < 16,
  // although '9' sorts after '1' as text.
  for (const char* version : {"1.2.16", "1.2.9", "0.9.0"}) {
    offered = version;
    auto older = check(*service);
    ASSERT_TRUE(older) << older.error();
    EXPECT_TRUE(older->is_null()) << version;
  }
  // 1.2.17-beta counts as newer because its patch 17 exceeds 16, pre-release tag notwithstanding.
  offered = "1.2.17-beta";
  auto newer = check(*service);
  ASSERT_TRUE(newer);
  EXPECT_EQ((*newer)["version"], "1.2.17-beta");
  EXPECT_EQ((*newer)["currentVersion"], "1.2.16");
  EXPECT_EQ((*newer)["notes"], "fixes");
}

TEST_F(UpdaterFixture, FailingEndpointPassesToTheNextAndBadAnswersAreNamed) {
  // The first endpoint gives no answer, so the check moves on to the second, which succeeds.
  auto service = make({"https://127.0.0.1:1/nothing", server.url("/update")});
  auto found = check(*service);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)["version"], "1.3.0");
  // A malformed answer yields a named error rather than null.
  offered = "soon";
  EXPECT_EQ(check(*service).error(),
            "invalid update answer: version `soon` is not a semantic version");
}

// Plain HTTP is refused as the endpoint, as the target of a 302, or as the package URL. For the
// redirect, the error names the plain target, not the https endpoint.
TEST_F(UpdaterFixture, HttpsOnlyAndThePagesHeadersStayWithTheEndpoint) {
  // A plain address, as the endpoint, as a redirect target of the check, or as the package.
  testing::TestServer plain;
  plain.handle("/update",
               [](SoupServerMessage* m) { soup_server_message_set_status(m, 204, nullptr); });
  const std::string plain_update = plain.url("/update");
  server.handle("/to-plain", [plain_update](SoupServerMessage* m) {
    soup_server_message_set_redirect(m, 302, plain_update.c_str());
  });
  EXPECT_EQ(check(*make({plain_update})).error(),
            "could not check for an update: the updater uses HTTPS only: " + plain_update);
  EXPECT_EQ(check(*make({server.url("/to-plain")})).error(),
            "could not check for an update: the updater uses HTTPS only: " + plain_update);
  package_url = plain.url("/package");
  EXPECT_EQ(check(*make({server.url("/update")})).error(),
            "invalid update answer: `url` is not an https address");

  // The page's headers reach a package on the endpoint's origin, not one elsewhere.
  auto service = make({server.url("/update")});
  // The same service makes two checks and two downloads, each passing an X-Token header. Only the
  // request on the endpoint's origin carries it, so the tokens read {"t", "none"}.
  for (const std::string& url : {server.url("/package"), elsewhere.url("/package")}) {
    package_url = url;
    signature = signer.sign_base64(package);
    auto update = check(*service);
    ASSERT_TRUE(update) << update.error();
    service->download(
        testing::page_call(
            "main", "download",
            {{"id", (*update)["id"]}, {"headers", Json::array({Json::array({"X-Token", "t"})})}},
            answers),
        std::make_shared<StreamProbe>());
    EXPECT_TRUE(answers.take());
  }
  EXPECT_EQ(package_tokens, (std::vector<std::string>{"t", "none"}));
}

// Expected events: Started with contentLength 716800 (700 * 1024), then Progress chunks whose
// chunkLength values sum to 716800, then Finished, then the stream's end. The probe queues events,
// so they are read after the answer.
TEST_F(UpdaterFixture, DownloadReportsProgressAndVerifiesTheSignature) {
  auto service = make({server.url("/update")});
  auto update = check(*service);
  ASSERT_TRUE(update);
  auto progress = std::make_shared<StreamProbe>();
  service->download(testing::page_call("main", "download", {{"id", (*update)["id"]}}, answers),
                    progress);
  auto done = answers.take();
  ASSERT_TRUE(done) << done.error();
  auto started = std::get<Json>(progress->items.take());
  EXPECT_EQ(started, (Json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  std::size_t total = 0;
  for (;;) {
    auto event = std::get<Json>(progress->items.take());
    if (event["event"] == "Finished") break;
    ASSERT_EQ(event["event"], "Progress");
    total += event["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, package.size());
  EXPECT_TRUE(std::holds_alternative<StreamEnd>(progress->items.take()));

  // Installing cannot happen here; the text says why.
  service->install(testing::page_call("main", "install", {{"id", (*update)["id"]}}, answers));
  EXPECT_EQ(answers.take().error(), kInstallUnsupported);
  service->install(testing::page_call("other", "install", {{"id", (*update)["id"]}}, answers));
  EXPECT_EQ(answers.take().error(),
            fmt::format("unknown update id {}", (*update)["id"].get<std::uint64_t>()));
}

TEST_F(UpdaterFixture, ALargePackageIsNeverHeldWholeInMemory) {
  // The 64 MiB body varies byte by byte. SOUP_MEMORY_STATIC serves it from this vector without a
  // second copy.
  std::vector<std::uint8_t> large(64u << 20);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 >> 3);
  server.handle("/large", [&large](SoupServerMessage* m) {
    soup_server_message_set_status(m, 200, nullptr);
    soup_server_message_set_response(m, "application/octet-stream", SOUP_MEMORY_STATIC,
                                     reinterpret_cast<const char*>(large.data()), large.size());
  });
  package_url = server.url("/large");
  signature = signer.sign_base64(large);
  auto service = make({server.url("/update")});
  auto update = check(*service);
  ASSERT_TRUE(update) << update.error();
  // Freed heap is handed back to the system before the baseline is taken.
  malloc_trim(0);
  // The package is checked through a map of its file: those pages are the system's to drop.
  const std::size_t before = testing::anonymous_resident_bytes();
  // The sampler records the peak of anonymous resident memory every 2 ms. The 24 MiB allowance is
  // well below the 64 MiB package.
  std::atomic<std::size_t> most = before;
  std::atomic<bool> sampling = true;
  std::thread sampler([&] {
    while (sampling) {
      most = std::max(most.load(), testing::anonymous_resident_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  service->download(testing::page_call("main", "download", {{"id", (*update)["id"]}}, answers),
                    std::make_shared<StreamProbe>());
  // The timeout is 60 s rather than the default 10 s, for the larger transfer.
  auto done = answers.take(std::chrono::seconds(60));
  // The sampler is stopped and joined before any ASSERT can return, since destroying a joinable
  // std::thread terminates.
  sampling = false;
  sampler.join();
  ASSERT_TRUE(done) << done.error();
  EXPECT_LE(most.load(), before + (24u << 20)) << "the package was gathered in memory";
}

// Cases: the last byte flipped, another signer's key, and an empty signature. After each failure,
// install reports nothing downloaded and verified, so a failed verification leaves no usable
// package.
TEST_F(UpdaterFixture, BadOrForeignSignaturesAreClearErrors) {
  testing::MinisignSigner stranger;
  auto tampered = package;
  tampered.back() ^= 1;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {signer.sign_base64(tampered), "the update package's signature does not verify"},
      {stranger.sign_base64(package),
       "the update was signed with another key than the configured public key"},
      {"", "invalid update signature: not a minisign signature file"},
  };
  auto service = make({server.url("/update")});
  for (const auto& [bad, text] : cases) {
    signature = bad;
    // Each check makes a fresh update carrying the current signature.
    auto update = check(*service);
    ASSERT_TRUE(update) << update.error();
    auto progress = std::make_shared<StreamProbe>();
    service->download_and_install(
        testing::page_call("main", "download_and_install", {{"id", (*update)["id"]}}, answers),
        progress);
    EXPECT_EQ(answers.take().error(), text);
    service->install(testing::page_call("main", "install", {{"id", (*update)["id"]}}, answers));
    EXPECT_EQ(answers.take().error(), "the update has not been downloaded and verified");
  }
  // With a valid signature, download_and_install passes verification and stops only at
  // kInstallUnsupported.
  signature = signer.sign_base64(package);
  auto update = check(*service);
  auto progress = std::make_shared<StreamProbe>();
  service->download_and_install(
      testing::page_call("main", "download_and_install", {{"id", (*update)["id"]}}, answers),
      progress);
  EXPECT_EQ(answers.take().error(), kInstallUnsupported);
}

}  // namespace
}  // namespace kwenlo::services
