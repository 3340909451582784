// Drives the real GTK shell with the page modules http.js and updater.js (served from dist/host
// beside tests/fixtures/net_modules) and the real http and updater services, against servers on
// 127.0.0.1: a body's default Content-Type as a browser's fetch gives it, a DOMException named
// "AbortError" however the request is aborted, and an update download that resolves only once
// its last event has reached the page. The program's own scope admits only its configured HTTPS
// hosts, so the harness grants 127.0.0.1 instead.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "harness_support.hpp"
#include "lib/services/net_common/net_plugins.hpp"
#include "support/net/minisign_signer.hpp"
#include "support/net/test_cert.hpp"
#include "support/net/test_server.hpp"
#include "support/net/tls_trust.hpp"
#include "support/temp_dir.hpp"

namespace kwenlo::guitest {
namespace {

// The dispatcher writes `page` under the lock. The tests read it only after the loop has ended.
struct Outcome {
  std::mutex lock;
  int exit_code = -1;
  Json page;  // what the page reported
} outcome;

// Reads the whole file as bytes. A missing file gives an empty string, which the scheme handler
// turns into a 404.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers what it got: the request's Content-Type (null without one) and body.
void echo(SoupServerMessage* message) {
  // A missing header becomes JSON null, which the "none" case of the Content-Type test expects.
  const char* type = soup_message_headers_get_one(soup_server_message_get_request_headers(message),
                                                  "Content-Type");
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  // An empty request body may have null data with length 0, so an empty string stands in for it.
  const Json seen{{"type", type != nullptr ? Json(type) : Json()},
                  {"body", std::string(body->data != nullptr ? body->data : "",
                                       static_cast<std::size_t>(body->length))}};
  const std::string text = seen.dump();
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(),
                                   text.size());
}

// "/stall" never answers; "/slow" sends the first chunk of a body and nothing more.
void hold(int fd) {
  // Runs for each connection to the plain server. "/slow" gets a chunked head and one 5-byte chunk
  // with no terminating chunk, so the client waits inside the body. Any other request, such as
  // "/stall", gets nothing.
  const std::string head = testing::read_request_head(fd);
  if (head.starts_with("GET /slow")) {
    testing::write_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
  }
  // Reads until the client closes the connection, so the request stays pending until the page
  // aborts it.
  char c;
  while (::read(fd, &c, 1) > 0) {
  }
}

int run_application(int argc, char** argv) {
  testing::TempDir dir;
  const auto cert = testing::make_test_certificate(dir.path());
  testing::TestServer server(cert.cert_pem, cert.key_pem);
  testing::RawServer holding(hold);
  testing::MinisignSigner signer;
  // Small chunks, so that the download's progress events are many.
  const std::vector<std::uint8_t> package(256 * 1024, 0x42);
  server.handle("/echo", echo);
  // The update manifest names the package URL and a signature over the package bytes. The signer's
  // public key is configured for the updater below, so the signature verifies.
  server.handle("/update", [&](SoupServerMessage* message) {
    const std::string body = Json{{"version", "1.0.0"},
                                  {"url", server.url("/package")},
                                  {"signature", signer.sign_base64(package)}}
                                 .dump();
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
  });
  server.handle("/package", [&](SoupServerMessage* message) {
    soup_server_message_set_status(message, 200, nullptr);
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(message),
                                      SOUP_ENCODING_CHUNKED);
    // 256 KiB in 4096-byte steps gives 64 chunks. The size is an exact multiple, so the last chunk
    // is full.
    for (std::size_t at = 0; at < package.size(); at += 4096) {
      soup_message_body_append(body, SOUP_MEMORY_COPY, package.data() + at, 4096);
    }
    soup_message_body_complete(body);
  });

  auto loop = std::make_shared<net::NetLoop>();
  // The loop is shared by both plugins, and TLS on it accepts only the test certificate.
  test_only::TlsTrustForTests::trust_only(*loop, cert.cert_pem);
  const auto plugins = services::net_plugins(loop);
  shell::HostBuilder description;
  description.host_add_plugin(plugins.http);
  description.host_add_plugin(plugins.updater);
  // Only "report" is handled here; any other command returns false. The report is stored and the
  // loop exits with 0, so the tests see exit code 0.
  description.host_set_command_dispatcher([](shell::App& app, shell::CommandCall& call) {
    if (call.name != "report") return false;
    {
      std::lock_guard guard(outcome.lock);
      outcome.page = std::get<Json>(call.args);
    }
    command_respond(call, nullptr);
    app.exit(0);
    return true;
  });
  // config.js is a module that gives the page both origins: `tls` is the HTTPS test server, and
  // `plain` is the holding server.
  const std::string config = "export const tls = '" + server.url("") +
                             "';\nexport const plain = '" + holding.url("") + "';\n";
  description.host_register_async_scheme(
      "hotbundle",
      [config](shell::App&, shell::SchemeRequest request, shell::SchemeResponder responder) {
        const std::string root = "hotbundle://localhost/";
        // The path after the root. min keeps substr from throwing on a shorter URI, which then
        // yields an empty path and a 404.
        const std::string path = request.uri.substr(std::min(root.size(), request.uri.size()));
        std::string text;
        if (path == "config.js") {
          text = config;
        } else if (path.starts_with("host/") && path.find("..") == std::string::npos) {
          text = read_file(std::string(KWENLO_SOURCE_DIR) + "/dist/" + path);
        } else if (path == "index.html" || path == "main.js") {
          text = read_file(std::string(KWENLO_SOURCE_DIR) + "/tests/fixtures/net_modules/" + path);
        }
        // The Content-Type follows the extension. An empty text, whether missing or empty on disk,
        // is answered with 404.
        const bool script = path.ends_with(".js");
        responder.respond(
            {.status = text.empty() ? 404 : 200,
             .headers = {{"Content-Type", script ? "text/javascript" : "text/html; charset=utf-8"}},
             .body = {text.begin(), text.end()}});
      });

  shell::CapabilityTable table;
  // The http commands carry scope 1, which is defined below. The updater commands carry no scope.
  grant(table, "http",
        {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}, 1);
  grant(table, "updater", {"check", "download"});
  table.command_scopes[1] = {
      .allow = {Json{{"url", "https://127.0.0.1/**"}}, Json{{"url", "http://127.0.0.1/**"}}},
      .deny = {}};
  shell::WindowConfig window;
  window.title = "Page modules";
  window.url = "hotbundle://localhost/index.html";
  auto context = make_context({window}, std::move(table));
  context.config.plugins["updater"] =
      Json{{"endpoints", {server.url("/update")}}, {"pubkey", signer.public_key_base64()}};
  // Ends with status 3 if no report arrives within 90 s.
  return build_and_run(argc, argv, std::move(description), std::move(context), {}, 90);
}

// What the page must report for each aborted request: a rejection whose error is a DOMException
// named "AbortError".
Json rejected_as_abort() {
  return Json{{"ok", false}, {"name", "AbortError"}, {"isDOMException", true}};
}

TEST(NetModules, RunEndsWithThePagesReport) {
  EXPECT_EQ(outcome.exit_code, 0);
}

// Each key is a body kind the page sent to "/echo". "none" expects no Content-Type (null) and an
// empty body.
TEST(NetModules, ABodyGetsTheContentTypeABrowserGivesIt) {
  const struct {
    const char* key;
    Json type;
    std::string body;
  } cases[] = {
      {"text", "text/plain;charset=UTF-8", "héllo"},
      {"form", "application/x-www-form-urlencoded;charset=UTF-8", "a=1&b=x+y"},
      {"own", "application/json", "{}"},
      {"none", Json(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome.page[c.key],
              (Json{{"ok", true}, {"value", {{"type", c.type}, {"body", c.body}}}}))
        << c.key;
  }
}

TEST(NetModules, EveryAbortRejectsWithAnAbortError) {
  for (const char* key :
       {"abortedBefore", "abortedAtOnce", "abortedWaitingForTheHead", "abortedInTheBody"}) {
    EXPECT_EQ(outcome.page[key], rejected_as_abort()) << key;
  }
}

// The download must resolve only after its events have run from "Started" to "Finished", with at
// least one progress event between them.
TEST(NetModules, ADownloadResolvesAfterItsLastEvent) {
  const Json& seen = outcome.page["download"];
  ASSERT_EQ(seen["ok"], true) << seen.dump();
  EXPECT_EQ(seen["value"]["version"], "1.0.0");
  EXPECT_EQ(seen["value"]["first"], "Started");
  EXPECT_EQ(seen["value"]["last"], "Finished");
  EXPECT_GE(seen["value"]["progress"], 1);
}

}  // namespace
}  // namespace kwenlo::guitest

int main(int argc, char** argv) {
  using namespace kwenlo::guitest;
  // The whole application runs before gtest starts, so every test reads the finished outcome.
  outcome.exit_code = run_application(argc, argv);
  std::printf("page: %s\n", outcome.page.dump().c_str());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
