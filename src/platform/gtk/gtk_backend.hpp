#pragma once
// The webview shell on GTK 3 and WebKitGTK 4.1.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/call_bytes.hpp"
#include "platform/shell/host.hpp"

namespace kwenlo::gtk {

struct GtkOptions {
  // The scheme word of the app address "<scheme>://localhost/…" that serves the embedded
  // web application.
  std::string app_scheme = "kwenlo";
  // Called on the UI thread whenever a webview has finished loading a page (window label,
  // address). Used by tests and measurements; the program leaves it empty.
  std::function<void(const std::string& label, const std::string& uri)> on_load_finished;
  // The folder of the web-process extension that hands bulk bytes to the page. Empty: the one
  // installed beside the program. Tests and benchmarks name the build tree's.
  std::optional<std::filesystem::path> web_extensions_dir;
  // The most bytes that one window's unanswered calls may hold. Tests lower it to reach it.
  std::size_t call_bytes_in_flight = shell::kMaxBytesInFlight;
};

std::unique_ptr<shell::ShellBackend> make_gtk_backend(int argc, char** argv,
                                                      GtkOptions options = {});

}  // namespace kwenlo::gtk
