#pragma once
// Shared pieces of the GUI harnesses: a context for a test application, a loopback HTTP
// server, and the time since the process was started.
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/gtk/gtk_backend.hpp"
#include "platform/shell/context.hpp"
#include "platform/shell/host.hpp"

namespace kwenlo::guitest {

shell::AppContext make_context(std::vector<shell::WindowConfig> windows,
                               shell::CapabilityTable table);

// Grants the local page of every window `commands` of `service` ("plugin:<service>|<command>"),
// with the command scope `scope_id` when one is given.
void grant(shell::CapabilityTable& table, const std::string& service,
           std::initializer_list<const char*> commands,
           std::optional<std::uint64_t> scope_id = std::nullopt);

// Asks `pred` every 50 ms until it holds or `limit` is up, and once more at the end: for what
// another thread or process makes true.
template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

// Milliseconds from the exec of this process until now.
double ms_since_exec();

// Whether the harness was asked to run without the program's engine extension
// (--no-extension), so that every call takes the bridge world.
bool without_extension(int argc, char** argv);

// Builds the application on the GTK shell and runs its loop. A harness that has not ended its
// loop after `timeout_seconds` ends with status 3; a failed build returns 2. `on_built` sees
// the running application before the loop starts.
int build_and_run(int argc, char** argv, shell::HostBuilder description, shell::AppContext context,
                  gtk::GtkOptions options = {}, unsigned timeout_seconds = 60,
                  const std::function<void(shell::App&)>& on_built = {});

// An HTTP server on 127.0.0.1 (a free port) on the UI thread's main context.
class LoopbackServer {
 public:
  using Handler = std::function<std::string(const std::string& body)>;  // answers text/html
  LoopbackServer();
  ~LoopbackServer();
  void add(const std::string& path, Handler handler);
  std::string origin() const;  // "http://127.0.0.1:<port>"

 private:
  SoupServer* server_;
  std::map<std::string, std::unique_ptr<Handler>> handlers_;
};

// Serves the remote documents of a harness: "/frame.html", which posts its findings to its
// parent, and "/top.html", which posts them to "/result", where `on_result` receives them (on
// the UI thread). `page(send)` makes such a document with `send` as its way out.
void serve_remote_pages(LoopbackServer& server, std::function<std::string(const std::string&)> page,
                        std::function<void(const std::string&)> on_result);

}  // namespace kwenlo::guitest
