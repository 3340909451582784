/*
 * Builds and runs test applications on the GTK shell, and serves local HTTP pages to them. A
 * harness fills a capability table with grant, then hands it to make_context, which moves it into
 * the access guard, so grants made after that call never take effect. build_and_run takes the
 * context and a HostBuilder, builds the application on the GTK backend, arms a timer that ends the
 * loop with status 3, and runs the loop. LoopbackServer keeps each handler in its map because
 * libsoup's callback is given only a raw pointer to it, and serve_remote_pages registers three
 * paths on such a server.
 */
#include "harness_support.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kwenlo::guitest {
namespace {

// An asset provider with nothing in it: every lookup is empty, iteration visits nothing, and no
// page has hashes. A harness that needs assets replaces context.assets after make_context.
class NoAssets final : public shell::AssetProvider {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override {
    return std::nullopt;
  }
  void iterate(
      const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
  std::vector<shell::CspHash> page_hashes(std::string_view) const override { return {}; }
};

}  // namespace

shell::AppContext make_context(std::vector<shell::WindowConfig> windows,
                               shell::CapabilityTable table) {
  shell::AppContext context;
  context.config.product_name = "Kwenlo harness";
  context.config.version = "0.0.1";
  context.config.identifier = "io.kwenlo.guitest";
  context.config.app.windows = std::move(windows);
  context.access_guard =
      std::make_unique<shell::AccessGuard>(shell::build_access_guard({}, std::move(table)));
  context.assets = std::make_unique<NoAssets>();
  return context;
}

void grant(shell::CapabilityTable& table, const std::string& service,
           std::initializer_list<const char*> commands, std::optional<std::uint64_t> scope_id) {
  for (const char* command : commands) {
    // For example, grant(table, "http", {"fetch"}, 1) sets "plugin:http|fetch" to a single grant
    // for the local page of any window and webview, with scope 1. Assigning replaces any earlier
    // grant for the same key.
    table.allowed_commands["plugin:" + service + "|" + command] = {shell::CommandGrant{
        .local = true, .windows = {{"*"}}, .webviews = {{"*"}}, .scope_id = scope_id}};
  }
}

double ms_since_exec() {
  // Field 22 of /proc/self/stat: start time in clock ticks after boot.
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name (field 2) is in parentheses and may itself hold spaces or ')', so parsing
  // starts after the last ')'; the +2 skips ") " and leaves the stream at field 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  // Twenty reads, fields 3 to 22, leave field 22 in `field`.
  for (int i = 3; i <= 22; ++i) fields >> field;
  // Converts clock ticks to seconds after boot; for example, 250000 ticks at 100 ticks per second
  // give 2500 s.
  const double started = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started) * 1000.0;
}

bool without_extension(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-extension") == 0) return true;
  }
  return false;
}

int build_and_run(int argc, char** argv, shell::HostBuilder description, shell::AppContext context,
                  gtk::GtkOptions options, unsigned timeout_seconds,
                  const std::function<void(shell::App&)>& on_built) {
  if (!options.web_extensions_dir) options.web_extensions_dir = KWENLO_WEB_EXTENSIONS_BUILD_DIR;
  auto backend = gtk::make_gtk_backend(argc, argv, std::move(options));
  auto application = backend->host_build(std::move(description), std::move(context));
  // A failed build returns 2 without running any loop.
  if (!application) {
    std::fprintf(stderr, "host_build failed: %s\n", application.error().c_str());
    return 2;
  }
  shell::App& app = (*application)->handle();
  if (on_built) on_built(app);
  // The timer exits with 3 and returns G_SOURCE_REMOVE, so it fires once. `app` stays valid
  // because `application` lives until host_run returns.
  g_timeout_add_seconds(
      timeout_seconds,
      [](gpointer running) -> gboolean {
        static_cast<shell::App*>(running)->exit(3);
        return G_SOURCE_REMOVE;
      },
      &app);
  return (*application)->host_run();
}

LoopbackServer::LoopbackServer() : server_(soup_server_new(nullptr, nullptr)) {
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("loopback server: " + text);
  }
}

LoopbackServer::~LoopbackServer() {
  g_object_unref(server_);
}

void LoopbackServer::add(const std::string& path, Handler handler) {
  // The handler lives on the heap so the pointer handed to soup stays stable. soup gets no destroy
  // function, so the map owns the handler for as long as the server exists.
  auto owned = std::make_unique<Handler>(std::move(handler));
  soup_server_add_handler(
      server_, path.c_str(),
      [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        // A request without a body reaches the handler as an empty string.
        std::string request = body != nullptr && body->data != nullptr
                                  ? std::string(body->data, static_cast<std::size_t>(body->length))
                                  : std::string();
        std::string answer = (*static_cast<Handler*>(data))(request);
        // Every answer is status 200 and text/html. The answer is a local string, so soup copies
        // it.
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                         answer.data(), answer.size());
      },
      owned.get(), nullptr);
  handlers_[path] = std::move(owned);
}

void serve_remote_pages(LoopbackServer& server, std::function<std::string(const std::string&)> page,
                        std::function<void(const std::string&)> on_result) {
  // `page` gets the snippet that sends the page's result object `r`. Here it posts `r` to the
  // parent frame; for "/top.html" it POSTs `r` as JSON to "/result".
  server.add("/frame.html",
             [page](const std::string&) { return page("parent.postMessage(r, '*');"); });
  server.add("/top.html", [page](const std::string&) {
    return page("await fetch('/result', { method: 'POST', body: JSON.stringify(r) });");
  });
  // The POST body goes to on_result, and the response body is empty.
  server.add("/result", [on_result](const std::string& body) {
    on_result(body);
    return std::string();
  });
}

std::string LoopbackServer::origin() const {
  GSList* uris = soup_server_get_uris(server_);
  // The port comes from the first listening URI, or 0 when there is none. The list is freed
  // together with each of its GUri elements.
  int port = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return fmt::format("http://127.0.0.1:{}", port);
}

}  // namespace kwenlo::guitest
